/*
 * Words a failed approval in two forms: description() gives the sentence for the user, what() a
 * short tag for code that handles it as a std::exception. Both switch over the same kinds, so a
 * new kind needs a case in each.
 */
#include "ZuzodozizOrir/Approvals/ApprovalError.h"

namespace ZuzodozizOrir {

QString ApprovalError::description() const
{
    switch (m_kind) {
    case Kind::upgradeRequired:
        return QStringLiteral(
            "Update Tarsel on the computer before using Always allow. No permission answer was sent.");
    case Kind::invalidReference:
        return QStringLiteral("This request changed. Check the conversation before choosing again.");
    case Kind::invalidReceipt:
        return QStringLiteral(
            "The computer did not confirm this action. Check the conversation before choosing again.");
    case Kind::unavailable:
        return QStringLiteral("The request is no longer available. This answer was not delivered.");
    }
    return {};
}

// Returns string literals, so nothing is allocated and the pointer outlives the exception.
const char *ApprovalError::what() const noexcept
{
    switch (m_kind) {
    case Kind::upgradeRequired:
        return "approval: upgrade required";
    case Kind::invalidReference:
        return "approval: invalid reference";
    case Kind::invalidReceipt:
        return "approval: invalid receipt";
    case Kind::unavailable:
        return "approval: unavailable";
    }
    return "approval";
}

} // namespace ZuzodozizOrir
