#pragma once

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Models/PairResponse.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace ZuzodozizOrir {

// A migration of the phone's pairing to fresh credentials made on the phone, kept in the keychain under
// `keychainAccount` until every role has acknowledged it. Staging the same journal again sends the same
// request.
struct DeviceMigrationJournal {
    QString migrationId; // a lower-case UUID
    quint64 generation = 0;
    QString phoneToken;
    std::optional<QString> watchToken; // present exactly when a watch takes part, as made here
    bool watchExpected = false;

    bool operator==(const DeviceMigrationJournal &) const = default;

    static DeviceMigrationJournal make(quint64 generation, bool watchExpected);
    // "zuv_" + 43 characters of unpadded base64url of 32 secure random bytes.
    static QString newToken();
    static QString keychainAccount(const QString &connectionId);
    // The body of POST /api/devices/migrations.
    nlohmann::json requestBody() const;

    static DeviceMigrationJournal fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The phone-made credential for its watch at one generation.
struct WatchChildHandoffJournal {
    quint64 generation = 0;
    QString token;

    bool operator==(const WatchChildHandoffJournal &) const = default;

    static WatchChildHandoffJournal make(quint64 generation);
    static QString keychainAccount(const QString &connectionId);
    static QString acknowledgedKeychainAccount(const QString &connectionId);

    static WatchChildHandoffJournal fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

struct WatchChildPairingReceipt {
    PairedDevice device;
    QString serverName;
    bool acknowledged = false; // missing reads as false

    bool operator==(const WatchChildPairingReceipt &) const = default;
    static WatchChildPairingReceipt fromJson(const nlohmann::json &value);
};

struct WatchChildHandoffAcknowledgement {
    bool acknowledged = false;
    quint64 generation = 0;

    bool operator==(const WatchChildHandoffAcknowledgement &) const = default;
    static WatchChildHandoffAcknowledgement fromJson(const nlohmann::json &value);
};

enum class DeviceMigrationAckRole { phone, watch };

template <> struct EnumText<DeviceMigrationAckRole> {
    static constexpr std::string_view typeName = "DeviceMigrationAckRole";
    static constexpr std::array names{std::pair{DeviceMigrationAckRole::phone, std::string_view("phone")},
                                      std::pair{DeviceMigrationAckRole::watch, std::string_view("watch")}};
};

struct DeviceMigrationReceipt {
    QString migrationId;
    quint64 generation = 0;
    QString status;
    bool watchExpected = false;
    bool phoneAcknowledged = false;
    bool watchAcknowledged = false;

    bool operator==(const DeviceMigrationReceipt &) const = default;
    bool isComplete() const { return status == u"complete"; }
    static DeviceMigrationReceipt fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The watch child credential and device migration routes. The device-kind guards and the id check fail
// before any traffic, as a local 403 with the sentence of who may do it (or `badURL`).
struct DeviceCredentials {
    // The computer makes the watch's token itself.
    static QCoro::Task<PairResponse> watchChildPairingIn(CompanionClient client, quint64 generation,
                                                         CancellationToken token = CancellationToken());
    // The phone registers the token it made for its watch.
    static QCoro::Task<WatchChildPairingReceipt>
    watchChildPairingIn(CompanionClient client, quint64 generation, QString candidateToken,
                        CancellationToken token = CancellationToken());
    static QCoro::Task<WatchChildHandoffAcknowledgement>
    acknowledgeWatchChildHandoffIn(CompanionClient client, quint64 generation,
                                   CancellationToken token = CancellationToken());
    static QCoro::Task<DeviceMigrationReceipt>
    stageDeviceMigrationIn(CompanionClient client, DeviceMigrationJournal journal,
                           CancellationToken token = CancellationToken());
    static QCoro::Task<DeviceMigrationReceipt>
    acknowledgeDeviceMigrationIn(CompanionClient client, QString migrationId, DeviceMigrationAckRole role,
                                 CancellationToken token = CancellationToken());
};

} // namespace ZuzodozizOrir
