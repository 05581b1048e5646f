/*
 * Reads and writes the watch's trust record as JSON and keeps it under one key of a key-value
 * store. Loading turns absent or unreadable data into the default state, so it cannot report a
 * failure; a caller that must know the record was kept uses saveAndVerify.
 */
#include "ZuzodozizOrir/WatchHandoff/HandoffTrustState.h"

#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "ZuzodozizOrir/CompanionLink/UInt64Json.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

QString handoffTokenFingerprint(const QString &token)
{
    return CompanionTokens::sha256Hex(token);
}

HandoffTrustState HandoffTrustState::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    HandoffTrustState state;
    state.connection = Json::optional<Connection>(value, "connection");
    state.tokenFingerprint = Json::optional<QString>(value, "tokenFingerprint");
    // Without a generation or a counter the whole record is refused, and load then answers the
    // empty, unpaired state.
    state.generation = Json::requiredWith(value, "generation", readUInt64);
    state.counter = Json::requiredWith(value, "counter", readUInt64);
    state.pairingRevoked = Json::optional<bool>(value, "pairingRevoked");
    state.migrationId = Json::optional<QString>(value, "migrationId");
    state.migrationAcknowledged = Json::optional<bool>(value, "migrationAcknowledged");
    state.pendingWatchChildAcknowledgementGeneration =
        Json::optionalWith(value, "pendingWatchChildAcknowledgementGeneration", readUInt64);
    state.pendingUnpairAcknowledgement =
        Json::optional<CompanionHandoffUnpairAcknowledgement>(value, "pendingUnpairAcknowledgement");
    return state;
}

nlohmann::json HandoffTrustState::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    if (connection)
        object["connection"] = connection->toJson();
    Json::putIfPresent(object, "tokenFingerprint", tokenFingerprint);
    object["generation"] = generation;
    object["counter"] = counter;
    // An unset flag is left out instead of written as false. The two compare as different states,
    // so writing false would make the comparison in saveAndVerify fail.
    Json::putIfPresent(object, "pairingRevoked", pairingRevoked);
    Json::putIfPresent(object, "migrationId", migrationId);
    Json::putIfPresent(object, "migrationAcknowledged", migrationAcknowledged);
    if (pendingWatchChildAcknowledgementGeneration)
        object["pendingWatchChildAcknowledgementGeneration"] = *pendingWatchChildAcknowledgementGeneration;
    if (pendingUnpairAcknowledgement)
        object["pendingUnpairAcknowledgement"] = pendingUnpairAcknowledgement->toJson();
    return object;
}

// save returns nothing, so reading the state back is the only evidence available here that it was
// kept.
bool HandoffTrustStore::saveAndVerify(const HandoffTrustState &state)
{
    save(state);
    return load() == state;
}

KeyValueHandoffTrustStore::KeyValueHandoffTrustStore(std::shared_ptr<KeyValueStore> store, QString key)
    : m_store(std::move(store))
    , m_key(std::move(key))
{
}

HandoffTrustState KeyValueHandoffTrustStore::load() const
{
    const std::optional<QByteArray> data = m_store->value(m_key);
    if (!data)
        return {};
    try {
        return Json::decode<HandoffTrustState>(*data);
    } catch (const std::exception &) {
        return {};
    }
}

bool KeyValueHandoffTrustStore::write(const HandoffTrustState &state)
{
    return m_store->setValue(m_key, Json::serialize(state.toJson()));
}

// The outcome of the write is not passed on; saveAndVerify is the call that reports it.
void KeyValueHandoffTrustStore::save(const HandoffTrustState &state)
{
    write(state);
}

bool KeyValueHandoffTrustStore::saveAndVerify(const HandoffTrustState &state)
{
    // The write's own result is tested first: if it failed while an equal state was already
    // stored, the comparison alone would still succeed.
    return write(state) && load() == state;
}

} // namespace ZuzodozizOrir
