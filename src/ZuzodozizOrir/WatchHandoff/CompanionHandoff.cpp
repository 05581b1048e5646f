/*
 * Converts the pairing, unpair and acknowledgement messages between structs and the bytes that
 * travel between phone and watch. The readers throw on a missing or mistyped field, and readBytes
 * turns that into no value for the public decoders. The overloads taking a map first pick the
 * bytes out under the channel's key, then follow the same path as bare bytes.
 */
#include "ZuzodozizOrir/WatchHandoff/CompanionHandoff.h"

#include "ZuzodozizOrir/CompanionLink/UInt64Json.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

namespace {

// Zero of the wire's time scale; it has to be UTC, or the numbers would shift with the local time
// zone.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

std::optional<quint64> optionalUInt64(const nlohmann::json &object, std::string_view key)
{
    return Json::optionalWith(object, key, readUInt64);
}

QByteArray dumpSorted(const nlohmann::json &value)
{
    // nlohmann's objects keep their keys sorted; dump() is compact.
    return QByteArray::fromStdString(value.dump());
}

CompanionHandoff readHandoff(const nlohmann::json &value)
{
    Json::expectObject(value);
    // A payload without a kind still reads as a pairing; only a kind that is present and different
    // is refused.
    if (const std::optional<QString> kind = Json::optional<QString>(value, "kind")) {
        if (*kind == u"unpair")
            throw DecodingError::dataCorrupted(QStringLiteral("not a pairing payload")).prependingKey("kind");
        if (*kind != u"pair")
            throw DecodingError::dataCorrupted(QStringLiteral("unknown kind")).prependingKey("kind");
    }
    CompanionHandoff handoff;
    handoff.connection = Json::required<Connection>(value, "connection");
    handoff.token = Json::required<QString>(value, "token");
    handoff.sentAt = CompanionHandoffCodec::fromReferenceSeconds(Json::required<double>(value, "sentAt"));
    handoff.generation = optionalUInt64(value, "generation");
    handoff.migrationId = Json::optional<QString>(value, "migrationId");
    return handoff;
}

CompanionHandoffTombstone readTombstone(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Unlike in a pairing, the kind is required here, so no payload can read as both a pairing and
    // an unpair.
    const QString kind = Json::required<QString>(value, "kind");
    if (kind == u"pair")
        throw DecodingError::dataCorrupted(QStringLiteral("not an unpair payload")).prependingKey("kind");
    if (kind != u"unpair")
        throw DecodingError::dataCorrupted(QStringLiteral("unknown kind")).prependingKey("kind");
    return {Json::optional<QString>(value, "connectionId"), optionalUInt64(value, "generation")};
}

std::optional<QByteArray> bytesUnder(const QVariantMap &message, const char *name)
{
    const auto found = message.find(QString::fromLatin1(name));
    // The type is checked before the conversion because QVariant would also turn a string into
    // bytes.
    if (found == message.end() || found->metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return found->toByteArray();
}

// The result type follows from what the reader returns. Text that does not parse and a reader that
// throws end the same way, as no value, so the caller cannot tell them apart.
template <typename Reader>
auto readBytes(const QByteArray &data, Reader reader) -> std::optional<decltype(reader(nlohmann::json()))>
{
    const std::optional<Json::Value> json = Json::parse(data);
    if (!json)
        return std::nullopt;
    try {
        return reader(*json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

// A default-constructed acknowledgement fails this test, having an empty connection id and
// generation 0.
bool CompanionHandoffUnpairAcknowledgement::isValid() const
{
    return kind == u"unpair-committed" && !connectionId.isEmpty() && generation >= 1 &&
           generation <= maximumGeneration;
}

// Checks presence and type only; the kind's wording and the generation's range are left to
// isValid, which decodeUnpairAcknowledgement calls afterwards.
CompanionHandoffUnpairAcknowledgement
CompanionHandoffUnpairAcknowledgement::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::required<QString>(value, "kind"), Json::required<QString>(value, "connectionId"),
            Json::requiredWith(value, "generation", readUInt64)};
}

nlohmann::json CompanionHandoffUnpairAcknowledgement::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "kind", kind);
    Json::put(object, "connectionId", connectionId);
    object["generation"] = generation;
    return object;
}

namespace CompanionHandoffCodec {

double referenceSeconds(const QDateTime &time)
{
    return double(referenceDate.msecsTo(time)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounds because the product can land just under a whole millisecond: 1005 ms is sent as
    // 1.005, which times 1000 gives 1004.9999999999999, and truncating would lose a millisecond.
    return referenceDate.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

std::optional<QByteArray> encode(const CompanionHandoff &handoff)
{
    nlohmann::json object = nlohmann::json::object();
    object["connection"] = handoff.connection.toJson();
    Json::put(object, "token", handoff.token);
    object["sentAt"] = referenceSeconds(handoff.sentAt);
    object["kind"] = "pair";
    // An absent generation leaves the key out, so it stays distinct from a generation of 0 after
    // decoding.
    if (handoff.generation)
        object["generation"] = *handoff.generation;
    Json::putIfPresent(object, "migrationId", handoff.migrationId);
    return dumpSorted(object);
}

// A tombstone with both fields absent becomes {"kind":"unpair"}, not the bare marker; classify
// reads either one as the same empty tombstone.
std::optional<QByteArray> encode(const CompanionHandoffTombstone &tombstone)
{
    nlohmann::json object = nlohmann::json::object();
    object["kind"] = "unpair";
    Json::putIfPresent(object, "connectionId", tombstone.connectionId);
    if (tombstone.generation)
        object["generation"] = *tombstone.generation;
    return dumpSorted(object);
}

std::optional<QByteArray> encode(const CompanionHandoffUnpairAcknowledgement &acknowledgement)
{
    if (!acknowledgement.isValid())
        return std::nullopt;
    return dumpSorted(acknowledgement.toJson());
}

std::optional<CompanionHandoff> decode(const QByteArray &data)
{
    return readBytes(data, readHandoff);
}

std::optional<CompanionHandoffTombstone> decodeTombstone(const QByteArray &data)
{
    return readBytes(data, readTombstone);
}

std::optional<CompanionHandoffUnpairAcknowledgement> decodeUnpairAcknowledgement(const QByteArray &data)
{
    std::optional<CompanionHandoffUnpairAcknowledgement> acknowledgement =
        readBytes(data, &CompanionHandoffUnpairAcknowledgement::fromJson);
    if (!acknowledgement || !acknowledgement->isValid())
        return std::nullopt;
    return acknowledgement;
}

// The marker is compared first because it is not JSON and both decoders would refuse it. A pairing
// is tried before a tombstone, but since their accepted kinds exclude each other, the order does
// not change the answer.
std::optional<MessageKind> classify(const QByteArray &data)
{
    if (data == unpairMarker)
        return MessageKind(CompanionHandoffTombstone{});
    if (std::optional<CompanionHandoff> handoff = decode(data))
        return MessageKind(std::move(*handoff));
    if (std::optional<CompanionHandoffTombstone> tombstone = decodeTombstone(data))
        return MessageKind(std::move(*tombstone));
    return std::nullopt;
}

// Bytes that are neither message answer false, the same as a pairing does.
bool isUnpair(const QByteArray &data)
{
    const std::optional<MessageKind> kind = classify(data);
    return kind && std::holds_alternative<CompanionHandoffTombstone>(*kind);
}

// The bare marker under this key gives no value here, since it does not parse as JSON.
std::optional<CompanionHandoff> decode(const QVariantMap &message)
{
    const std::optional<QByteArray> data = bytesUnder(message, key);
    return data ? decode(*data) : std::nullopt;
}

std::optional<CompanionHandoffTombstone> decodeTombstone(const QVariantMap &message)
{
    const std::optional<QByteArray> data = bytesUnder(message, key);
    if (!data)
        return std::nullopt;
    // The marker has to be caught before the JSON decoder, which would answer no value and so lose
    // the unpair.
    if (*data == unpairMarker)
        return CompanionHandoffTombstone{};
    return decodeTombstone(*data);
}

std::optional<CompanionHandoffUnpairAcknowledgement> decodeUnpairAcknowledgement(const QVariantMap &message)
{
    // Acknowledgements have their own key, so one is not looked for among the hand-off bytes.
    const std::optional<QByteArray> data = bytesUnder(message, acknowledgementKey);
    return data ? decodeUnpairAcknowledgement(*data) : std::nullopt;
}

} // namespace CompanionHandoffCodec

} // namespace ZuzodozizOrir
