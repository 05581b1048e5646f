#pragma once

#include "ZuzodozizOrir/Accounts/AccountBot.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The reply of a read of the account's bot index: {"bots": [records]}. "bots" is required and must be an
// array; a record that does not read (strictly, as AccountBot) is dropped and the rest keep their order.
struct AccountRoster {
    QList<AccountBot> bots;

    bool operator==(const AccountRoster &) const = default;
    static AccountRoster fromJson(const nlohmann::json &value);
};

} // namespace ZuzodozizOrir
