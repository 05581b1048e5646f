#pragma once

#include "ZuzodozizOrir/CompanionLink/Connection.h"
#include "ZuzodozizOrir/WatchHandoff/CompanionHandoff.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace ZuzodozizOrir {

// The watch's record of the newest pairing it accepted, the generation up to which it has seen messages,
// whether that pairing was withdrawn, and what it still owes the computer or the phone.
struct HandoffTrustState {
    std::optional<Connection> connection;
    std::optional<QString> tokenFingerprint; // SHA-256 of the adopted token, lower-case hex
    quint64 generation = 0;
    quint64 counter = 0;
    std::optional<bool> pairingRevoked;
    std::optional<QString> migrationId;
    std::optional<bool> migrationAcknowledged;
    std::optional<quint64> pendingWatchChildAcknowledgementGeneration;
    std::optional<CompanionHandoffUnpairAcknowledgement> pendingUnpairAcknowledgement;

    bool operator==(const HandoffTrustState &) const = default;
    bool isPaired() const { return connection.has_value(); }
    bool isRevoked() const { return pairingRevoked == true; }

    // "generation" and "counter" are required; the rest may be missing or null.
    static HandoffTrustState fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// SHA-256 of the token's UTF-8 bytes, lower-case hex.
QString handoffTokenFingerprint(const QString &token);

// Where the watch keeps its trust state.
class HandoffTrustStore {
public:
    virtual ~HandoffTrustStore() = default;
    // Never fails: nothing stored, or something that does not read, is the empty state.
    virtual HandoffTrustState load() const = 0;
    virtual void save(const HandoffTrustState &state) = 0;
    // Saves, reads back and answers whether the state read equals the state written.
    virtual bool saveAndVerify(const HandoffTrustState &state);
};

// The trust state as one JSON value under `key` of a key-value store.
class KeyValueHandoffTrustStore final : public HandoffTrustStore {
public:
    KeyValueHandoffTrustStore(std::shared_ptr<KeyValueStore> store, QString key);
    HandoffTrustState load() const override;
    void save(const HandoffTrustState &state) override;
    bool saveAndVerify(const HandoffTrustState &state) override;

private:
    bool write(const HandoffTrustState &state);
    std::shared_ptr<KeyValueStore> m_store;
    QString m_key;
};

} // namespace ZuzodozizOrir
