/*
 * Checks a display name and stores it in two places, this computer first and the account second.
 * The same rule guards both, and since the local write comes before the remote attempt, a failed
 * attempt costs only the account copy.
 */
#include "TarselMacCore/Onboarding/OnboardingName.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace {

const char *nameErrorText(OnboardingNameError::Kind kind)
{
    switch (kind) {
    case OnboardingNameError::Kind::empty:
        return "Type a name first.";
    case OnboardingNameError::Kind::tooLong:
        return "Keep the name under 60 characters.";
    case OnboardingNameError::Kind::brokenText:
        return "The text holds a character that is not valid Unicode. Remove it and try again.";
    }
    return "";
}

} // namespace

QString OnboardingNameError::description() const
{
    return QString::fromUtf8(nameErrorText(m_kind));
}

// Returns a string literal, so the pointer stays valid after the error object is gone and nothing
// is allocated in this noexcept call.
const char *OnboardingNameError::what() const noexcept
{
    return nameErrorText(m_kind);
}

namespace OnboardingName {

QString validated(const QString &text)
{
    namespace UnicodeText = ZuzodozizOrir::UnicodeText;
    const QString name = UnicodeText::trimmed(text, UnicodeText::isWhiteSpace);
    // Tested after trimming, so a text of spaces alone counts as empty.
    if (name.isEmpty())
        throw OnboardingNameError(OnboardingNameError::Kind::empty);
    // Comes before the length test: a text that is both broken and too long is reported as broken.
    if (!name.isValidUtf16())
        throw OnboardingNameError(OnboardingNameError::Kind::brokenText);
    if (UnicodeText::graphemeCount(name) > maximumLength)
        throw OnboardingNameError(OnboardingNameError::Kind::tooLong);
    return name;
}

QCoro::Task<SaveResult> save(QString text, ZerezuvAccount account, OnboardingAccountStore store,
                             SaveRemotely saveRemotely)
{
    const QString name = validated(text);
    // Here first, so the name stays on this computer whatever the server does.
    store.saveName(name, account);
    // Covers the call as well as the wait, so a `saveRemotely` that throws before it returns a
    // task also ends as `thisComputer`.
    try {
        auto remote = saveRemotely(name);
        co_await std::move(remote);
    } catch (...) {
        co_return SaveResult{name, Saved::thisComputer};
    }
    co_return SaveResult{name, Saved::account};
}

} // namespace OnboardingName

} // namespace TarselMacCore
