#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Accounts/AccountBot.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRead.h"
#include "ZuzodozizOrir/Accounts/BotFileKeep.h"
#include "ZuzodozizOrir/Accounts/BotFilesStatus.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <optional>

namespace TarselMacCore {

// The account's bot index ("/api/account/bots") and the teammates' files in the user's Drive
// ("/api/account/bot-files"). None of these calls throws: a request that cannot be built or sent, a
// refused id and an unexpected reply all end in the calls' own "nothing happened" answers.
//
// Every id passes AccountRosterRules::isIndexableID and ApiPath's refusals (so "." and "..", which the
// id rule admits, never reach a path) before a request is built. Bot-file ids are percent-encoded
// (":" as "%3A"); bot-index ids stand in the path as text.
class AccountRosterClient {
public:
    explicit AccountRosterClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // GET "/api/account/bots", read by AccountRosterResponse::parse; nothing sent or received: failed.
    QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> accountBots() const;
    // PUT "/api/account/bots/<botId>" with the record; true for 200-299.
    QCoro::Task<bool> putAccountBot(ZuzodozizOrir::AccountBot record) const;
    // DELETE "/api/account/bots/<id>?updatedAt=<text>"; true for 200-299 and 404.
    QCoro::Task<bool> deleteAccountBot(QString id, QString updatedAt) const;

    // GET "/api/account/bot-files/bots/<id>": the teammate as stored in the Drive.
    QCoro::Task<std::optional<ZuzodozizOrir::Bot>> botFileBot(QString id) const;
    // GET "/api/account/bot-files".
    QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> botFilesStatus() const;
    // POST "/api/account/bot-files/drive/<id>/resolve" with {"keep"}.
    QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>>
    resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep) const;

    // The paths, or nothing for a refused id.
    static std::optional<ApiPath> accountBotPath(QStringView id);
    static std::optional<ApiPath> botFilePath(QStringView id);
    static std::optional<ApiPath> resolvePath(QStringView id);

private:
    static QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> accountBotsIn(TransportCore self);
    static QCoro::Task<bool> putAccountBotIn(TransportCore self, ZuzodozizOrir::AccountBot record);
    static QCoro::Task<bool> deleteAccountBotIn(TransportCore self, QString id, QString updatedAt);
    static QCoro::Task<std::optional<ZuzodozizOrir::Bot>> botFileBotIn(TransportCore self, QString id);
    static QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> botFilesStatusIn(TransportCore self);
    static QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>>
    resolveBotFileIn(TransportCore self, QString id, ZuzodozizOrir::BotFileKeep keep);
    // The request sent, or nothing when it could not be built or no answer came.
    static QCoro::Task<std::optional<TransportCore::RawResponse>>
    exchange(TransportCore self, std::optional<TransportRequest> request);

    TransportCore m_core;
};

} // namespace TarselMacCore
