#include "TarselMacCore/Onboarding/OnboardingName.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

QString OnboardingNameError::description() const
{
    switch (m_kind) {
    case Kind::empty:
        return QStringLiteral("Type a name first.");
    case Kind::tooLong:
        return QStringLiteral("Keep the name under 60 characters.");
    }
    return {};
}

const char *OnboardingNameError::what() const noexcept
{
    return m_kind == Kind::empty ? "Type a name first." : "Keep the name under 60 characters.";
}

namespace OnboardingName {

QString validated(const QString &text)
{
    namespace UnicodeText = ZuzodozizOrir::UnicodeText;
    const QString name = UnicodeText::trimmed(text, UnicodeText::isWhiteSpace);
    if (name.isEmpty())
        throw OnboardingNameError(OnboardingNameError::Kind::empty);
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
