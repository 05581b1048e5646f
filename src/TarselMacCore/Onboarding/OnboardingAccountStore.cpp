/*
 * Keeps two preferences for each account, a completed flag and a name, under keys that end in a
 * hash of the account's origin and user id. Reads and writes build their keys through the same
 * functions, so a change to the prefix, the trimming or the hash makes records already stored
 * unreachable.
 */
#include "TarselMacCore/Onboarding/OnboardingAccountStore.h"

#include "Platform/Preferences.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QCryptographicHash>

namespace TarselMacCore {

OnboardingAccountStore::OnboardingAccountStore(std::shared_ptr<Platform::Preferences> preferences)
    : m_preferences(std::move(preferences))
{
}

QString OnboardingAccountStore::scope(const ZerezuvAccount &account)
{
    namespace UnicodeText = ZuzodozizOrir::UnicodeText;
    // Blanks go first so that the slash loops below see the real ends: " Host// " and "host" both
    // become "host".
    QString origin = UnicodeText::trimmed(account.origin, UnicodeText::isHorizontalWhiteSpace).toLower();
    qsizetype start = 0;
    qsizetype end = origin.size();
    // The bound start < end ends both loops on an origin made only of slashes, which leaves an
    // empty text.
    while (start < end && origin.at(start) == u'/')
        ++start;
    while (end > start && origin.at(end - 1) == u'/')
        --end;
    // The line feed separates the parts, so "ab" with "c" and "a" with "bc" give different hashes.
    const QString text = origin.mid(start, end - start) + u'\n' + account.userID.value_or(QString());
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

QString OnboardingAccountStore::completedKey(const ZerezuvAccount &account)
{
    return keyPrefix + QStringLiteral("completed.") + scope(account);
}

QString OnboardingAccountStore::nameKey(const ZerezuvAccount &account)
{
    return keyPrefix + QStringLiteral("name.") + scope(account);
}

bool OnboardingAccountStore::isCompleted(const ZerezuvAccount &account) const
{
    return m_preferences->boolValue(completedKey(account)).value_or(false);
}

void OnboardingAccountStore::markCompleted(const ZerezuvAccount &account)
{
    m_preferences->setBool(completedKey(account), true);
}

std::optional<QString> OnboardingAccountStore::name(const ZerezuvAccount &account) const
{
    std::optional<QString> stored = m_preferences->stringValue(nameKey(account));
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

void OnboardingAccountStore::saveName(const QString &name, const ZerezuvAccount &account)
{
    m_preferences->setString(nameKey(account), name);
}

} // namespace TarselMacCore
