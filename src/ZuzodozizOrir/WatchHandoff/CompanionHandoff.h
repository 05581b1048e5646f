#pragma once

#include "ZuzodozizOrir/CompanionLink/Connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// The pairing hand-off from phone to watch: the computer's connection and the token the watch is to use.
struct CompanionHandoff {
    Connection connection;
    QString token;
    QDateTime sentAt; // UTC; on the wire seconds since 2001-01-01 00:00:00 UTC
    std::optional<quint64> generation;
    std::optional<QString> migrationId;

    bool operator==(const CompanionHandoff &) const = default;
};

// The phone's withdrawal of a pairing; both fields absent is the bare unpair of the "__unpair__" marker.
struct CompanionHandoffTombstone {
    std::optional<QString> connectionId;
    std::optional<quint64> generation;

    bool operator==(const CompanionHandoffTombstone &) const = default;
};

// The watch's confirmation that it committed an unpair.
struct CompanionHandoffUnpairAcknowledgement {
    QString kind = QStringLiteral("unpair-committed");
    QString connectionId;
    quint64 generation = 0;

    bool operator==(const CompanionHandoffUnpairAcknowledgement &) const = default;
    static CompanionHandoffUnpairAcknowledgement make(QString connectionId, quint64 generation)
    {
        return {QStringLiteral("unpair-committed"), std::move(connectionId), generation};
    }
    // Kind "unpair-committed", a connection id, and 1 <= generation <= 2^53 - 1.
    bool isValid() const;
    // Throws DecodingError unless all three keys are there with their types.
    static CompanionHandoffUnpairAcknowledgement fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The exact bytes of the three messages (compact JSON with sorted keys, nil fields left out) and how the
// phone-watch link carries them. Nothing here throws: what does not read is no value.
namespace CompanionHandoffCodec {

inline constexpr char key[] = "companion-handoff";
inline constexpr char acknowledgementKey[] = "companion-handoff-ack";
inline constexpr char unpairMarker[] = "__unpair__";

using MessageKind = std::variant<CompanionHandoff, CompanionHandoffTombstone>;

std::optional<QByteArray> encode(const CompanionHandoff &handoff);
std::optional<QByteArray> encode(const CompanionHandoffTombstone &tombstone);
// No value for an acknowledgement that is not valid.
std::optional<QByteArray> encode(const CompanionHandoffUnpairAcknowledgement &acknowledgement);

std::optional<CompanionHandoff> decode(const QByteArray &data);
// JSON only: the bare marker is not a tombstone here.
std::optional<CompanionHandoffTombstone> decodeTombstone(const QByteArray &data);
std::optional<CompanionHandoffUnpairAcknowledgement> decodeUnpairAcknowledgement(const QByteArray &data);
std::optional<MessageKind> classify(const QByteArray &data);
bool isUnpair(const QByteArray &data);

// The bytes under "companion-handoff" (or "companion-handoff-ack"); a value that is not bytes is nothing.
std::optional<CompanionHandoff> decode(const QVariantMap &message);
// The bare marker gives a tombstone without id or generation.
std::optional<CompanionHandoffTombstone> decodeTombstone(const QVariantMap &message);
std::optional<CompanionHandoffUnpairAcknowledgement> decodeUnpairAcknowledgement(const QVariantMap &message);

// Seconds since 2001-01-01 00:00:00 UTC, both ways.
double referenceSeconds(const QDateTime &time);
QDateTime fromReferenceSeconds(double seconds);

} // namespace CompanionHandoffCodec

} // namespace ZuzodozizOrir
