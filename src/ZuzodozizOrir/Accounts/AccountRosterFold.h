#pragma once

#include "ZuzodozizOrir/Accounts/AccountRosterRead.h"

namespace ZuzodozizOrir::AccountRosterFold {

// The list a holder keeps after a read of the bot index: a read list replaces it; `failed` keeps it (the
// last good list is still the best guess); `signedOut` and `notSupported` empty it.
QList<AccountBot> apply(const AccountRosterReadResult &result, const QList<AccountBot> &current);

} // namespace ZuzodozizOrir::AccountRosterFold
