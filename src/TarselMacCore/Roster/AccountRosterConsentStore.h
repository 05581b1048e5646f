#pragma once

#include "TarselMacCore/Roster/AccountRosterConsent.h"

#include <QString>
#include <QStringView>

namespace TarselMacCore {

class AccountRosterConsentStorage;

// The per-account consent on top of a storage. An account that never answered reads as `unset`; an answer
// stays until a later one replaces it (nothing removes it, not even signing out).
namespace AccountRosterConsentStore {

inline constexpr QStringView keyPrefix = u"tarsel.account-roster.consent";

// The prefix, ":" and the account id with every character that is not a Unicode letter, mark or decimal
// digit written as "%" and two upper-case hex digits per UTF-8 byte ("user-1" -> "user%2D1"; "é" stays).
// An id that is not valid UTF-16 cannot be encoded and is used as it is.
QString key(QStringView accountID);

// Exactly "yes" or "no" as stored; anything else, or nothing, is `unset`.
AccountRosterConsent read(const AccountRosterConsentStorage &storage, QStringView accountID);
// Stores "yes" or "no"; `unset` writes nothing and leaves an earlier answer in place.
void write(AccountRosterConsentStorage &storage, QStringView accountID, AccountRosterConsent consent);

} // namespace AccountRosterConsentStore

} // namespace TarselMacCore
