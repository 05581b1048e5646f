#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace TarselMacCore {

// One account of the local server as its owner sees it.
struct ServerSharingAccount {
    QString id;
    QString email;
    QString name;
    bool owner = false;
    bool machinePowers = false;

    static ServerSharingAccount fromJson(const nlohmann::json &json);
    bool operator==(const ServerSharingAccount &) const = default;
};

// What the local server's owner shares with the server's other accounts: the model providers (all at once)
// and this computer's powers (per account). Only the owner may read or change it.
struct ServerSharing {
    bool shareProviders = false;
    QList<ServerSharingAccount> accounts;

    static ServerSharing fromJson(const nlohmann::json &json);
    bool operator==(const ServerSharing &) const = default;
};

// The owner settings of the account's server (/api/owner-settings); each call answers the whole settings.
class ServerSharingTransport {
public:
    virtual ~ServerSharingTransport() = default;
    virtual QCoro::Task<ServerSharing> sharing() const = 0;
    virtual QCoro::Task<ServerSharing> setShareProviders(bool on) const = 0;
    virtual QCoro::Task<ServerSharing> setMachinePowers(QString accountId, bool on) const = 0;
};

} // namespace TarselMacCore
