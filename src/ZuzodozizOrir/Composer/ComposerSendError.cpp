/*
 * Gives each refusal kind a sentence for the user, which tells them the draft is kept, and a short
 * literal for what().
 */
#include "ZuzodozizOrir/Composer/ComposerSendError.h"

namespace ZuzodozizOrir {

QString ComposerSendError::description() const
{
    switch (m_kind) {
    case Kind::upgradeRequired:
        return QStringLiteral(
            "Update Tarsel on your computer before sending from this composer. Your draft is still here.");
    case Kind::tooLarge:
        return QStringLiteral(
            "This message is too large to send. Shorten it and try again. Your draft is still here.");
    }
    // Reached only when m_kind holds a value outside the enumeration.
    return {};
}

const char *ComposerSendError::what() const noexcept
{
    return m_kind == Kind::upgradeRequired ? "composer send: upgrade required" : "composer send: too large";
}

} // namespace ZuzodozizOrir
