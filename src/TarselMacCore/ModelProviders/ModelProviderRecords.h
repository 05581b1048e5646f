#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// Where the account's provider keys live on its server: the account's own key store, or the
// configuration of the server itself (which then serves everyone who signs in to it).
enum class NativeModelProviderKeyScope { account, thisServer };

// One built-in provider as the server lists it; the key itself is never read back, only whether one is
// stored.
struct NativeModelProviderKey {
    QString id;
    QString label;       // the provider's name in every sentence
    QString placeholder; // hint for the key field; empty when the server sends none
    bool configured = false;

    bool operator==(const NativeModelProviderKey &) const = default;
    // A row: "id" and "label" required, "placeholder" and "configured" optional.
    static NativeModelProviderKey fromJson(const nlohmann::json &json);
};

struct NativeModelProviderKeys {
    NativeModelProviderKeyScope scope = NativeModelProviderKeyScope::account;
    QList<NativeModelProviderKey> providers; // in server order

    bool operator==(const NativeModelProviderKeys &) const = default;
};

// The server's verdict on a key it has just stored.
enum class NativeProviderKeyCheck {
    ok,
    freeOnly,
    invalidKey,
    noCredit,
    keyLimitExhausted,
    balanceUnknown,
    unreachable
};

namespace ProviderKeyCheckText {
// The verdict of a raw value, matched exactly; an unknown value gives none.
std::optional<NativeProviderKeyCheck> fromRaw(const QString &raw);
QString raw(NativeProviderKeyCheck check);
// The sentence of a verdict, the provider's label inserted as it stands.
QString message(NativeProviderKeyCheck check, const QString &provider);
} // namespace ProviderKeyCheckText

// A provider the user registered: a service speaking the OpenAI or Anthropic format at a base URL.
struct NativeCustomModelProvider {
    QString id;
    QString name;
    QString baseUrl;
    QString format; // "openai" or "anthropic"
    QStringList models;
    bool configured = false; // an API key is stored for it
    QString instanceId;      // the engine instance the server made for it

    bool operator==(const NativeCustomModelProvider &) const = default;
    // Every field required.
    static NativeCustomModelProvider fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
