#pragma once

#include "ZuzodozizOrir/Accounts/BotFileKeep.h"
#include "ZuzodozizOrir/Accounts/BotFilesStatus.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace ZuzodozizOrir {

// What the bot-file re-reader needs of the server client: the account's copies of the teammates' files
// in the user's Drive. None of the operations fails: every failure (no connection, a refused id, a status
// outside 200-299, an unreadable body, a teammate other than the one asked for) gives nothing.
//
// A sender refuses, without a request, an id that fails AccountRosterRules::isIndexableID or is a dot
// segment; it builds the paths of BotFileRoutes and reads the replies with BotFileResponse.
class BotFileTransport {
public:
    virtual ~BotFileTransport() = default;

    // GET BotFileRoutes::bot(id).
    virtual QCoro::Task<std::optional<Bot>> botFileBot(QString id) const = 0;
    // GET BotFileRoutes::status.
    virtual QCoro::Task<std::optional<BotFilesStatus>> botFilesStatus() const = 0;
    // POST BotFileRoutes::resolve(id) with {"keep": "drive" | "here"}; the status after the settling.
    virtual QCoro::Task<std::optional<BotFilesStatus>> resolveBotFile(QString id, BotFileKeep keep) const = 0;
};

} // namespace ZuzodozizOrir
