#pragma once

#include "ZuzodozizOrir/Accounts/AccountBot.h"

#include <QHashFunctions>
#include <QList>

#include <variant>

namespace ZuzodozizOrir {

// Why a read of the account's bot index gave no list.
enum class AccountRosterUnavailable {
    signedOut,    // the server no longer knows the session
    notSupported, // the server does not offer the bot index
    failed,       // anything else: the list held so far stays the best guess
};

inline size_t qHash(AccountRosterUnavailable reason, size_t seed = 0)
{
    return ::qHash(int(reason), seed);
}

// A read of the account's bot index: the records as read, or why there are none.
using AccountRosterReadResult = std::variant<QList<AccountBot>, AccountRosterUnavailable>;

} // namespace ZuzodozizOrir
