#pragma once

// The reading rules of the typed send's reply types, shared by every feature operation. The whole body
// has already been parsed as JSON; a reader throws (DecodingError) and the typed send reports that as
// `unreadable`, never passing the reader's detail on.
//
//   whole-body record       T::fromJson(json)
//   wrapper with one key    ReplyReaders::under<T>(json, "key")      required, any other type refused
//   list under one key      ReplyReaders::listUnder<T>(json, "key", limit)
//   top-level array         ReplyReaders::list<T>(json, limit)       an object is refused
//   optional record         ReplyReaders::orNull<T>(json)            exactly null gives no value
//   acknowledgment          ReplyReaders::acknowledged(json)         any well-formed JSON
//   confirmation flag       ReplyReaders::confirmed(json, "ok")      false is a failure, not a success

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <optional>

namespace TarselMacCore::ReplyReaders {

// The count limits of the register.
inline constexpr qsizetype engineListLimit = 512; // model instances, engine set-up rows, engine instances
inline constexpr qsizetype providerKeyRowLimit = 256;
inline constexpr qsizetype assistantInstanceLimit = 256;
inline constexpr qsizetype customProviderLimit = 64;
inline constexpr qsizetype fetchedModelNameLimit = 64; // kept, not refused

ZuzodozizOrir::DecodingError tooMany();

template <typename T> QList<T> list(const nlohmann::json &json, std::optional<qsizetype> limit = std::nullopt)
{
    QList<T> result = ZuzodozizOrir::Json::read<QList<T>>(json);
    if (limit && result.size() > *limit)
        throw tooMany();
    return result;
}

template <typename T> T under(const nlohmann::json &json, std::string_view key)
{
    ZuzodozizOrir::Json::expectObject(json);
    return ZuzodozizOrir::Json::required<T>(json, key);
}

template <typename T>
QList<T> listUnder(const nlohmann::json &json, std::string_view key,
                   std::optional<qsizetype> limit = std::nullopt)
{
    ZuzodozizOrir::Json::expectObject(json);
    return ZuzodozizOrir::Json::requiredWith(
        json, key, [limit](const nlohmann::json &value) { return list<T>(value, limit); });
}

template <typename T> std::optional<T> orNull(const nlohmann::json &json)
{
    if (json.is_null())
        return std::nullopt;
    return ZuzodozizOrir::Json::read<T>(json);
}

// Any well-formed JSON body completes the read (an empty or malformed body never reaches here).
inline bool acknowledged(const nlohmann::json &)
{
    return true;
}

// A required Boolean that must be true: a reply saying the operation did not happen is a failure.
void confirmed(const nlohmann::json &json, std::string_view key);
// An optional Boolean: absent or null completes, true completes, false fails.
void confirmedIfPresent(const nlohmann::json &json, std::string_view key);

// The texts under `key`, of which only the first `limit` are kept.
QList<QString> firstTexts(const nlohmann::json &json, std::string_view key, qsizetype limit);

} // namespace TarselMacCore::ReplyReaders
