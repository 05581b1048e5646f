/*
 * Folds the outcome of one index read into the list held before it, as a pure function: the caller
 * stores what it returns.
 */
#include "ZuzodozizOrir/Accounts/AccountRosterFold.h"

namespace ZuzodozizOrir::AccountRosterFold {

QList<AccountBot> apply(const AccountRosterReadResult &result, const QList<AccountBot> &current)
{
    if (const auto *records = std::get_if<QList<AccountBot>>(&result))
        return *records;
    switch (std::get<AccountRosterUnavailable>(result)) {
    case AccountRosterUnavailable::failed:
        return current;
    case AccountRosterUnavailable::signedOut:
    case AccountRosterUnavailable::notSupported:
        break;
    }
    // Reached for signedOut and notSupported, so no earlier records stay on show.
    return {};
}

} // namespace ZuzodozizOrir::AccountRosterFold
