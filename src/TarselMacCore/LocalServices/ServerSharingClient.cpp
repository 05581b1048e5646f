/*
 * Reads and changes the owner settings over HTTP and turns the JSON answer into ServerSharing. The
 * read and both changes end in sendIn, so a change yields the full settings again and the caller
 * can replace its copy instead of patching it. Malformed answers surface as exceptions, not as
 * partly filled settings.
 */
#include "TarselMacCore/LocalServices/ServerSharingClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {
// More accounts than a server of one computer has are not read.
constexpr qsizetype accountLimit = 1000;
} // namespace

ServerSharingAccount ServerSharingAccount::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    ServerSharingAccount account;
    // Only the id is mandatory. An absent flag reads as false, so missing data grants neither
    // ownership nor powers.
    account.id = required<QString>(json, "id");
    account.email = optional<QString>(json, "email").value_or(QString());
    account.name = optional<QString>(json, "name").value_or(QString());
    account.owner = optional<bool>(json, "owner").value_or(false);
    account.machinePowers = optional<bool>(json, "machinePowers").value_or(false);
    return account;
}

ServerSharing ServerSharing::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    ServerSharing sharing;
    sharing.shareProviders = required<bool>(json, "shareProviders");
    // at() throws when the key is missing. 1000 accounts pass and 1001 throw; one account that
    // cannot be read fails the whole answer instead of being skipped.
    const auto &accounts = json.at("accounts");
    if (!accounts.is_array() || qsizetype(accounts.size()) > accountLimit)
        throw std::runtime_error("accounts");
    for (const auto &account : accounts)
        sharing.accounts.append(ServerSharingAccount::fromJson(account));
    return sharing;
}

QCoro::Task<ServerSharing> ServerSharingClient::sharing() const
{
    return sendIn(m_core, m_core.request("GET", QStringLiteral("/api/owner-settings")));
}

QCoro::Task<ServerSharing> ServerSharingClient::setShareProviders(bool on) const
{
    return sendIn(m_core, m_core.request("PUT", QStringLiteral("/api/owner-settings"), {},
                                         nlohmann::json{{"shareProviders", on}}));
}

QCoro::Task<ServerSharing> ServerSharingClient::setMachinePowers(QString accountId, bool on) const
{
    return machinePowersIn(m_core, std::move(accountId), on);
}

// Because the path is built inside a coroutine, an exception thrown there is kept in the task and
// reaches the caller at co_await, like a failed request.
QCoro::Task<ServerSharing> ServerSharingClient::machinePowersIn(TransportCore core, QString accountId,
                                                                bool on)
{
    // The id is checked before any request exists.
    const ApiPath path = ApiPath(u"/api/owner-settings/accounts").id(accountId, ApiPath::IdFamily::segment);
    auto sending = sendIn(core, core.request("PUT", path, {}, nlohmann::json{{"machinePowers", on}}));
    ServerSharing sharing = co_await std::move(sending);
    co_return sharing;
}

// Static, with parameters taken by value: the frame owns the core and the request, so a suspended
// call does not depend on the client object still existing.
QCoro::Task<ServerSharing> ServerSharingClient::sendIn(TransportCore core, TransportRequest request)
{
    auto sending = core.send<ServerSharing>(std::move(request));
    ServerSharing sharing = co_await std::move(sending);
    co_return sharing;
}

} // namespace TarselMacCore
