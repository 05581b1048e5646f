#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// The open pairing invitation as the companion reports it. `expiresAt` is milliseconds since 1970.
struct CompanionPairing {
    QString code;
    QString token;
    double expiresAt = 0;
    std::optional<QString> access;
    std::optional<QString> hostId;
    std::optional<QString> challengeId;
    std::optional<QString> hostProof;

    bool operator==(const CompanionPairing &) const = default;

    static CompanionPairing fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

// One paired device. Times are the companion's own numbers, carried unchanged.
struct CompanionDevice {
    QString id;
    QString name;
    double createdAt = 0;
    double lastSeenAt = 0;
    QString access;
    std::optional<bool> cloudDesktopAccess;
    std::optional<bool> requiresRePair;

    bool operator==(const CompanionDevice &) const = default;

    static CompanionDevice fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

// What the companion reports at GET /state. Read strictly: a missing required key or a value of the wrong
// type anywhere, optional keys included, refuses the whole status (DecodingError); null reads as absent.
struct CompanionStatus {
    qint32 pid = 0;
    int port = 0;
    std::optional<QString> dir;
    std::optional<QList<QString>> addresses;
    std::optional<QString> tailscale;
    std::optional<QString> lan;
    std::optional<CompanionPairing> pairing;
    std::optional<QString> tlsFingerprint;
    QList<CompanionDevice> devices;

    bool operator==(const CompanionStatus &) const = default;

    static CompanionStatus fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;

    // The link a phone scans for the open invitation ("tarsel://pair?address=…"), or none when the
    // invitation is missing, incomplete or bound to another identity, or no address is known.
    std::optional<QUrl> pairingLink(const std::optional<QString> &computerName) const;

private:
    // Exactly 64 bytes of "0"-"9" and "a"-"f".
    static bool isFingerprint(const QString &text);
};

} // namespace TarselMacCore
