/*
 * Reads provider rows from the server's JSON and translates key verdicts between their wire words,
 * the enum and the sentences shown to the user. The two fromJson functions insist on an object
 * first and then read field by field. The verdict functions share one table for both directions,
 * while the sentences come from a separate switch, so a new verdict has to be added to both.
 */
#include "TarselMacCore/ModelProviders/ModelProviderRecords.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <array>
#include <utility>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

NativeModelProviderKey NativeModelProviderKey::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    NativeModelProviderKey key;
    key.id = required<QString>(json, "id");
    key.label = required<QString>(json, "label");
    // A row without a placeholder gets an empty one, and below, a row that does not say whether a
    // key is stored counts as having none.
    key.placeholder = optional<QString>(json, "placeholder").value_or(QString());
    key.configured = optional<bool>(json, "configured").value_or(false);
    return key;
}

NativeCustomModelProvider NativeCustomModelProvider::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    NativeCustomModelProvider provider;
    provider.id = required<QString>(json, "id");
    provider.name = required<QString>(json, "name");
    provider.baseUrl = required<QString>(json, "baseUrl");
    provider.format = required<QString>(json, "format");
    provider.models = required<QList<QString>>(json, "models");
    // Unlike in a built-in row, a missing "configured" is not taken as false here; it has to be
    // present.
    provider.configured = required<bool>(json, "configured");
    provider.instanceId = required<QString>(json, "instanceId");
    return provider;
}

namespace ProviderKeyCheckText {

namespace {

using C = NativeProviderKeyCheck;

// The pairs serve fromRaw and raw alike, so the two stay inverse as long as no verdict or word
// appears twice. The array size is written out and must grow with a new row.
const std::array<std::pair<C, const char *>, 7> rawValues{{
    {C::ok, "ok"},
    {C::freeOnly, "free_only"},
    {C::invalidKey, "invalid_key"},
    {C::noCredit, "no_credit"},
    {C::keyLimitExhausted, "key_limit_exhausted"},
    {C::balanceUnknown, "balance_unknown"},
    {C::unreachable, "unreachable"},
}};

} // namespace

// A linear search with an exact, case-sensitive match: "no_credit" gives noCredit, while
// "No_Credit" gives none. Callers must handle none, since a server may send a word that is not in
// the table.
std::optional<NativeProviderKeyCheck> fromRaw(const QString &raw)
{
    for (const auto &[check, text] : rawValues) {
        if (raw == QLatin1String(text))
            return check;
    }
    return std::nullopt;
}

QString raw(NativeProviderKeyCheck check)
{
    for (const auto &[known, text] : rawValues) {
        if (known == check)
            return QLatin1String(text);
    }
    return {};
}

QString message(NativeProviderKeyCheck check, const QString &provider)
{
    switch (check) {
    case C::ok:
        return provider + QStringLiteral(" accepted this key.");
    case C::freeOnly:
        return provider + QStringLiteral(" accepted this key, but the account can only run free models.");
    case C::invalidKey:
        return provider +
               QStringLiteral(" rejected this key. Check that you copied all of it, then save it again.");
    case C::noCredit:
        return provider + QStringLiteral(" accepted this key, but the account has no credit left.");
    case C::keyLimitExhausted:
        return provider + QStringLiteral(" accepted this key, but its spending limit is used up.");
    case C::balanceUnknown:
        return provider + QStringLiteral(" accepted this key. Its balance could not be checked.");
    // This sentence opens with "Saved." because the key is already stored when the check runs; not
    // reaching the provider says nothing about the key itself.
    case C::unreachable:
        return QStringLiteral("Saved. ") + provider +
               QStringLiteral(" could not be reached to check the key.");
    }
    return {};
}

} // namespace ProviderKeyCheckText

} // namespace TarselMacCore
