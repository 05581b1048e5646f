/*
 * Creates, stores and exchanges the records that give an iPhone and its Watch new device
 * credentials. The journals hold freshly made tokens with a generation number and convert to and
 * from JSON; the receipts are the computer's replies. The DeviceCredentials coroutines post them,
 * and those limited to one kind of device check the client's kind before a request is built. In a
 * migration the iPhone stages the journal first, then each role acknowledges it by its migration
 * id.
 */
#include "ZuzodozizOrir/CompanionClient/DeviceCredentials.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReplyDecoding.h"

#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "ZuzodozizOrir/CompanionLink/UInt64Json.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QUuid>

namespace ZuzodozizOrir {

namespace {

// Reads through readUInt64 because a generation is an unsigned 64-bit number and may exceed the
// signed range.
quint64 requiredUInt64(const nlohmann::json &object, std::string_view key)
{
    return Json::requiredWith(object, key, readUInt64);
}

// Builds a 403 on this device without asking the computer, so callers handle it like a status
// error from a reply.
APIError onlyOn(const char *sentence)
{
    return APIError::status(403, QString::fromUtf8(sentence));
}

} // namespace

// Each call draws a new id and new tokens, so repeating the same migration needs the same journal,
// not another make. A Watch token is drawn only when a Watch is expected, which keeps watchToken
// and watchExpected in step.
DeviceMigrationJournal DeviceMigrationJournal::make(quint64 generation, bool watchExpected)
{
    DeviceMigrationJournal journal;
    journal.migrationId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    journal.generation = generation;
    journal.phoneToken = newToken();
    if (watchExpected)
        journal.watchToken = newToken();
    journal.watchExpected = watchExpected;
    return journal;
}

QString DeviceMigrationJournal::newToken()
{
    return CompanionTokens::newDeviceToken();
}

// The connection id makes the entry separate for each connection, and the prefix keeps it apart
// from the Watch handoff entries. An entry is found only under the same string, so changing the
// prefix would orphan those saved before.
QString DeviceMigrationJournal::keychainAccount(const QString &connectionId)
{
    return QStringLiteral("device-migration:") + connectionId;
}

// The request uses the same form as toJson, so a field added there is also sent to the computer.
nlohmann::json DeviceMigrationJournal::requestBody() const
{
    return toJson();
}

DeviceMigrationJournal DeviceMigrationJournal::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    DeviceMigrationJournal journal;
    journal.migrationId = Json::required<QString>(value, "migrationId");
    journal.generation = requiredUInt64(value, "generation");
    journal.phoneToken = Json::required<QString>(value, "phoneToken");
    // The one field that may be missing; it then stays empty, which matches toJson leaving it out.
    journal.watchToken = Json::optional<QString>(value, "watchToken");
    journal.watchExpected = Json::required<bool>(value, "watchExpected");
    return journal;
}

nlohmann::json DeviceMigrationJournal::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "migrationId", migrationId);
    // Assigned directly as an unsigned number, so the full range survives: 18446744073709551615 is
    // written as that integer and not rounded.
    object["generation"] = generation;
    Json::put(object, "phoneToken", phoneToken);
    Json::putIfPresent(object, "watchToken", watchToken);
    Json::put(object, "watchExpected", watchExpected);
    return object;
}

WatchChildHandoffJournal WatchChildHandoffJournal::make(quint64 generation)
{
    // The braces fill the fields by position, so this relies on generation being declared before
    // token.
    return {generation, DeviceMigrationJournal::newToken()};
}

QString WatchChildHandoffJournal::keychainAccount(const QString &connectionId)
{
    return QStringLiteral("watch-child-handoff:") + connectionId;
}

// A different prefix from keychainAccount, so an acknowledged credential and a pending handoff can
// exist side by side for one connection.
QString WatchChildHandoffJournal::acknowledgedKeychainAccount(const QString &connectionId)
{
    return QStringLiteral("watch-child-acknowledged:") + connectionId;
}

WatchChildHandoffJournal WatchChildHandoffJournal::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {requiredUInt64(value, "generation"), Json::required<QString>(value, "token")};
}

nlohmann::json WatchChildHandoffJournal::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["generation"] = generation;
    Json::put(object, "token", token);
    return object;
}

WatchChildPairingReceipt WatchChildPairingReceipt::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // A reply without "acknowledged" counts as not acknowledged. The acknowledgement record below
    // requires the field instead.
    return {Json::required<PairedDevice>(value, "device"), Json::required<QString>(value, "serverName"),
            Json::optional<bool>(value, "acknowledged").value_or(false)};
}

WatchChildHandoffAcknowledgement WatchChildHandoffAcknowledgement::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::required<bool>(value, "acknowledged"), requiredUInt64(value, "generation")};
}

DeviceMigrationReceipt DeviceMigrationReceipt::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Filled by position. The last three values are all bool, so swapping two of them would still
    // compile and silently mix up the phone and Watch states.
    return {
        Json::required<QString>(value, "migrationId"),    requiredUInt64(value, "generation"),
        Json::required<QString>(value, "status"),         Json::required<bool>(value, "watchExpected"),
        Json::required<bool>(value, "phoneAcknowledged"), Json::required<bool>(value, "watchAcknowledged")};
}

nlohmann::json DeviceMigrationReceipt::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "migrationId", migrationId);
    object["generation"] = generation;
    Json::put(object, "status", status);
    Json::put(object, "watchExpected", watchExpected);
    Json::put(object, "phoneAcknowledged", phoneAcknowledged);
    Json::put(object, "watchAcknowledged", watchAcknowledged);
    return object;
}

// Sends only the generation and expects a PairResponse. The overload below posts to the same route
// but adds a candidate token made on this side, and gets a pairing receipt back.
QCoro::Task<PairResponse> DeviceCredentials::watchChildPairingIn(CompanionClient client, quint64 generation,
                                                                 CancellationToken token)
{
    nlohmann::json body = nlohmann::json::object();
    body["generation"] = generation;
    // client is not moved here, because the same call also runs makeRequest on it and C++ does not
    // fix the order in which arguments are evaluated.
    auto sending = CompanionClient::sendIn(
        client, client.makeRequest("POST", QStringLiteral("/api/devices/watch-child"), {}, body),
        std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<PairResponse>(response.body);
}

QCoro::Task<WatchChildPairingReceipt> DeviceCredentials::watchChildPairingIn(CompanionClient client,
                                                                             quint64 generation,
                                                                             QString candidateToken,
                                                                             CancellationToken token)
{
    // Checked first, so on any other kind of device the candidate token is never put into a
    // request.
    if (client.deviceKind() != DeviceKind::ios)
        throw onlyOn("Only the iPhone can stage a Watch child credential.");
    nlohmann::json body = nlohmann::json::object();
    body["generation"] = generation;
    Json::put(body, "candidateToken", candidateToken);
    auto sending = CompanionClient::sendIn(
        client, client.makeRequest("POST", QStringLiteral("/api/devices/watch-child"), {}, body),
        std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<WatchChildPairingReceipt>(response.body);
}

QCoro::Task<WatchChildHandoffAcknowledgement>
DeviceCredentials::acknowledgeWatchChildHandoffIn(CompanionClient client, quint64 generation,
                                                  CancellationToken token)
{
    if (client.deviceKind() != DeviceKind::watch)
        throw onlyOn("Only the Watch can acknowledge its child credential.");
    // Only the generation is sent to say which handoff is meant; the token itself is not repeated
    // in the body.
    nlohmann::json body = nlohmann::json::object();
    body["generation"] = generation;
    auto sending = CompanionClient::sendIn(
        client, client.makeRequest("POST", QStringLiteral("/api/devices/watch-child/ack"), {}, body),
        std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<WatchChildHandoffAcknowledgement>(response.body);
}

QCoro::Task<DeviceMigrationReceipt> DeviceCredentials::stageDeviceMigrationIn(CompanionClient client,
                                                                              DeviceMigrationJournal journal,
                                                                              CancellationToken token)
{
    if (client.deviceKind() != DeviceKind::ios)
        throw onlyOn("Only the iPhone can stage a device migration.");
    // The body carries the journal's tokens along with its id and generation, so the computer
    // learns the new credentials in this step.
    auto sending = CompanionClient::sendIn(
        client,
        client.makeRequest("POST", QStringLiteral("/api/devices/migrations"), {}, journal.requestBody()),
        std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<DeviceMigrationReceipt>(response.body);
}

QCoro::Task<DeviceMigrationReceipt>
DeviceCredentials::acknowledgeDeviceMigrationIn(CompanionClient client, QString migrationId,
                                                DeviceMigrationAckRole role, CancellationToken token)
{
    // The id becomes part of the path, so anything but a UUID is refused before the role is even
    // considered.
    if (!CompanionTokens::isUuid(migrationId))
        throw APIError::badURL();
    // Each role belongs to one kind of device: phone needs an iPhone client and the other role a
    // Watch client, so neither can acknowledge for the other.
    const DeviceKind needed = role == DeviceMigrationAckRole::phone ? DeviceKind::ios : DeviceKind::watch;
    if (client.deviceKind() != needed)
        throw onlyOn("This device cannot acknowledge that migration role.");
    // Lower-casing gives the same form that make produces, so an id kept in capitals still names
    // the same migration. The role and the id are both in the path, and the request has no body.
    const QString path = QStringLiteral("/api/devices/migrations/") + migrationId.toLower() + u'/' +
                         toString(role) + QStringLiteral("-ack");
    auto sending = CompanionClient::sendIn(client, client.makeRequest("POST", path), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<DeviceMigrationReceipt>(response.body);
}

} // namespace ZuzodozizOrir
