#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Reading the body of a destructive request whose outcome the user must see: the reader never fails, so a
// reply counts only when it is a JSON object, and each field is looked at on its own.
namespace TarselMacCore::ReplyObject {

// The body as a JSON object; none for an empty, malformed or non-object body.
std::optional<nlohmann::json> parse(const QByteArray &data);
// JSON true, or a number equal to 1, under `key`; anything else (or nothing) is not true.
bool isTrue(const nlohmann::json &reply, const char *key);
// The reply's "error" when it is a JSON string (empty included).
std::optional<QString> errorText(const std::optional<nlohmann::json> &reply);

} // namespace TarselMacCore::ReplyObject
