/*
 * Talks to the account's bot index and its bot files without letting transport failures out as
 * exceptions. Each call takes the same path: check the id and build a path, build the request in
 * built, send it through exchange, then hand status and body to a response reader. An empty
 * optional marks failure between these stages, so a refused id, a request that can't be built and
 * a lost connection all arrive at the caller's last step as "no response". The coroutines take the
 * transport by value and so don't depend on the client object.
 */
#include "TarselMacCore/Roster/AccountRosterClient.h"

#include "ZuzodozizOrir/Accounts/AccountRosterResponse.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"
#include "ZuzodozizOrir/Accounts/BotFileResponse.h"
#include "ZuzodozizOrir/Json/EnumText.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using namespace ZuzodozizOrir;

namespace {

constexpr QStringView accountBotsPath = u"/api/account/bots";
constexpr QStringView botFilesPath = u"/api/account/bot-files";

// The request, or nothing when it cannot be built (a refused origin or cookie).
std::optional<TransportRequest> built(const std::function<TransportRequest()> &build)
{
    // The lambda runs here, inside the try, and not later. That is what turns an exception from
    // request() into an empty optional, and also why the callers' lambdas may capture their locals
    // by reference.
    try {
        return build();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Gate for the three path builders. They run outside built and its try, so an id that ApiPath
// refuses has to be stopped here, or its exception would leave the coroutine.
bool indexable(QStringView id)
{
    return AccountRosterRules::isIndexableID(id) && ApiPath::acceptable(id, ApiPath::IdFamily::segment);
}

} // namespace

// The id stays as text: "a:b" gives "/api/account/bots/a:b". It is built with the same
// IdFamily::segment that indexable checked, so check and path follow one rule.
std::optional<ApiPath> AccountRosterClient::accountBotPath(QStringView id)
{
    if (!indexable(id))
        return std::nullopt;
    return ApiPath(accountBotsPath).id(id, ApiPath::IdFamily::segment);
}

// Percent-encodes the id, unlike accountBotPath: "a:b" gives "/api/account/bot-files/bots/a%3Ab".
std::optional<ApiPath> AccountRosterClient::botFilePath(QStringView id)
{
    if (!indexable(id))
        return std::nullopt;
    return ApiPath(botFilesPath).then(u"bots").encodedId(id);
}

// The id sits in the middle here: "a:b" gives "/api/account/bot-files/drive/a%3Ab/resolve".
std::optional<ApiPath> AccountRosterClient::resolvePath(QStringView id)
{
    if (!indexable(id))
        return std::nullopt;
    return ApiPath(botFilesPath).then(u"drive").encodedId(id).then(u"resolve");
}

QCoro::Task<std::optional<TransportCore::RawResponse>>
AccountRosterClient::exchange(TransportCore self, std::optional<TransportRequest> request)
{
    // Lets callers pass on a request that was never built without testing it themselves; nothing
    // is sent.
    if (!request)
        co_return std::nullopt;
    // The await has to happen inside the try, because a failure of the sending surfaces when its
    // task is awaited.
    try {
        auto sending = self.sendRaw(std::move(*request));
        co_return co_await std::move(sending);
    } catch (const std::exception &) {
        // A redirect, a refused cookie or a broken connection: no answer to read.
        co_return std::nullopt;
    }
}

QCoro::Task<AccountRosterReadResult> AccountRosterClient::accountBots() const
{
    return accountBotsIn(m_core);
}

QCoro::Task<AccountRosterReadResult> AccountRosterClient::accountBotsIn(TransportCore self)
{
    std::optional<TransportRequest> request =
        built([&] { return self.request("GET", ApiPath(accountBotsPath)); });
    auto exchanging = exchange(self, std::move(request));
    const std::optional<TransportCore::RawResponse> response = co_await std::move(exchanging);
    // No response becomes `failed`, the one unavailable value on which AccountRosterStore keeps
    // its loaded state as it was.
    if (!response)
        co_return AccountRosterUnavailable::failed;
    co_return AccountRosterResponse::parse(response->status, response->data);
}

QCoro::Task<bool> AccountRosterClient::putAccountBot(AccountBot record) const
{
    return putAccountBotIn(m_core, std::move(record));
}

QCoro::Task<bool> AccountRosterClient::putAccountBotIn(TransportCore self, AccountBot record)
{
    // Stays empty when the id is refused; exchange then sends nothing and the call ends as false.
    std::optional<TransportRequest> request;
    if (const std::optional<ApiPath> path = accountBotPath(record.botId))
        request = built([&] { return self.request("PUT", *path, {}, record.toJson()); });
    auto exchanging = exchange(self, std::move(request));
    const std::optional<TransportCore::RawResponse> response = co_await std::move(exchanging);
    // The test of response comes first, so the status is read only when an answer came.
    co_return response &&AccountRosterWriteResponse::putSucceeded(response->status);
}

QCoro::Task<bool> AccountRosterClient::deleteAccountBot(QString id, QString updatedAt) const
{
    return deleteAccountBotIn(m_core, std::move(id), std::move(updatedAt));
}

QCoro::Task<bool> AccountRosterClient::deleteAccountBotIn(TransportCore self, QString id, QString updatedAt)
{
    std::optional<TransportRequest> request;
    // A refused id takes the same way as in putAccountBotIn: no request, no response, false. The
    // time stamp travels in the query, as this request is given no body.
    if (const std::optional<ApiPath> path = accountBotPath(id))
        request = built([&] {
            return self.request("DELETE", *path, {{QStringLiteral("updatedAt"), updatedAt}});
        });
    auto exchanging = exchange(self, std::move(request));
    const std::optional<TransportCore::RawResponse> response = co_await std::move(exchanging);
    co_return response &&AccountRosterWriteResponse::deleteSucceeded(response->status);
}

QCoro::Task<std::optional<Bot>> AccountRosterClient::botFileBot(QString id) const
{
    return botFileBotIn(m_core, std::move(id));
}

// Owns the id, because it is needed again after the await, when the response reader gets it
// together with the status and body.
QCoro::Task<std::optional<Bot>> AccountRosterClient::botFileBotIn(TransportCore self, QString id)
{
    std::optional<TransportRequest> request;
    if (const std::optional<ApiPath> path = botFilePath(id))
        request = built([&] { return self.request("GET", *path); });
    auto exchanging = exchange(self, std::move(request));
    const std::optional<TransportCore::RawResponse> response = co_await std::move(exchanging);
    if (!response)
        co_return std::nullopt;
    co_return BotFileResponse::bot(response->status, response->data, id);
}

QCoro::Task<std::optional<BotFilesStatus>> AccountRosterClient::botFilesStatus() const
{
    return botFilesStatusIn(m_core);
}

QCoro::Task<std::optional<BotFilesStatus>> AccountRosterClient::botFilesStatusIn(TransportCore self)
{
    std::optional<TransportRequest> request =
        built([&] { return self.request("GET", ApiPath(botFilesPath)); });
    auto exchanging = exchange(self, std::move(request));
    const std::optional<TransportCore::RawResponse> response = co_await std::move(exchanging);
    if (!response)
        co_return std::nullopt;
    co_return BotFileResponse::status(response->status, response->data);
}

QCoro::Task<std::optional<BotFilesStatus>> AccountRosterClient::resolveBotFile(QString id,
                                                                               BotFileKeep keep) const
{
    return resolveBotFileIn(m_core, std::move(id), keep);
}

QCoro::Task<std::optional<BotFilesStatus>> AccountRosterClient::resolveBotFileIn(TransportCore self,
                                                                                 QString id, BotFileKeep keep)
{
    std::optional<TransportRequest> request;
    // The path is checked before the body is made, so a refused id yields nothing whatever `keep`
    // says. The choice is sent as its enum text.
    if (const std::optional<ApiPath> path = resolvePath(id))
        request = built([&] {
            return self.request("POST", *path, {}, nlohmann::json{{"keep", toString(keep).toStdString()}});
        });
    auto exchanging = exchange(self, std::move(request));
    const std::optional<TransportCore::RawResponse> response = co_await std::move(exchanging);
    if (!response)
        co_return std::nullopt;
    co_return BotFileResponse::resolved(response->status, response->data);
}

} // namespace TarselMacCore
