/*
 * Maps an account's answer to the upload offer to one text value in a storage it is handed.
 * Reading and writing both go through key, so they agree on the entry for an account; the
 * functions hold no state of their own.
 */
#include "TarselMacCore/Roster/AccountRosterConsentStore.h"

#include "TarselMacCore/Roster/AccountRosterConsentStorage.h"

#include <QList>

namespace TarselMacCore::AccountRosterConsentStore {

namespace {

bool keptAsIs(char32_t scalar)
{
    return QChar::isLetter(scalar) || QChar::isMark(scalar) || QChar::isDigit(scalar);
}

QString percentEncoded(QStringView accountID)
{
    if (!accountID.isValidUtf16())
        return accountID.toString();
    QString encoded;
    // Walks code points, not UTF-16 units, so a character outside the basic plane is classified
    // and encoded as a whole and not as two surrogates.
    for (const uint unit : accountID.toUcs4()) {
        const char32_t scalar = unit;
        const QString character = QString::fromUcs4(&scalar, 1);
        if (keptAsIs(scalar)) {
            encoded += character;
            continue;
        }
        // "€" becomes "%E2%82%AC". The quint8 cast keeps bytes above 0x7F from turning negative
        // where char is signed, and the padding makes a byte such as 0x0A "0A" and not "A".
        for (const char byte : character.toUtf8())
            encoded += u'%' + QString::number(quint8(byte), 16).toUpper().rightJustified(2, u'0');
    }
    return encoded;
}

} // namespace

QString key(QStringView accountID)
{
    return keyPrefix.toString() + u':' + percentEncoded(accountID);
}

AccountRosterConsent read(const AccountRosterConsentStorage &storage, QStringView accountID)
{
    const std::optional<QString> stored = storage.rosterConsentValue(key(accountID));
    // Only the two answers count: "unset" or any other text was never an answer.
    if (stored && *stored == QLatin1String("yes"))
        return AccountRosterConsent::yes;
    if (stored && *stored == QLatin1String("no"))
        return AccountRosterConsent::no;
    return AccountRosterConsent::unset;
}

void write(AccountRosterConsentStorage &storage, QStringView accountID, AccountRosterConsent consent)
{
    // Must return before the storage is touched, or "unset" would replace an earlier yes or no.
    if (consent == AccountRosterConsent::unset)
        return;
    storage.setRosterConsentValue(ZuzodozizOrir::toString(consent), key(accountID));
}

} // namespace TarselMacCore::AccountRosterConsentStore
