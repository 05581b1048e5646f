#pragma once

#include "ZuzodozizOrir/Accounts/AccountBot.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRead.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// What the cross-device roster needs of the server client to read the account's bot index. Never fails:
// a reply is mapped by ZuzodozizOrir::AccountRosterResponse::parse, and a request that cannot be built or
// sent is `failed`.
class AccountRosterTransport {
public:
    virtual ~AccountRosterTransport() = default;

    // GET "/api/account/bots".
    virtual QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> accountBots() const = 0;
};

// The writes of the bot index; only a server client that offers them lets the live session offer the
// upload. Both refuse, without a request, an id that fails AccountRosterRules::isIndexableID or is a dot
// segment, and answer false for any failure.
class AccountRosterWriteTransport : public AccountRosterTransport {
public:
    // PUT "/api/account/bots/<botId>" with the record as its JSON body; true for 200-299.
    virtual QCoro::Task<bool> putAccountBot(ZuzodozizOrir::AccountBot record) const = 0;
    // DELETE "/api/account/bots/<id>?updatedAt=<time text>"; true for 200-299 and for 404.
    virtual QCoro::Task<bool> deleteAccountBot(QString id, QString updatedAt) const = 0;
};

} // namespace TarselMacCore
