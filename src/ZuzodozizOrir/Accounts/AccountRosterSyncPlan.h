#pragma once

#include "ZuzodozizOrir/Accounts/AccountBot.h"

#include <QList>
#include <QString>

namespace ZuzodozizOrir {

// The writes that bring the account's bot index in step with this computer's teammates.
struct AccountRosterSyncPlan {
    QList<AccountBot> puts;
    QList<QString> deletes; // bot ids

    bool isEmpty() const { return puts.isEmpty() && deletes.isEmpty(); }
    bool operator==(const AccountRosterSyncPlan &) const = default;
};

} // namespace ZuzodozizOrir
