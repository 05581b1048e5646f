#pragma once

// The strict reader behind CardV0::fromJson, exposed for the card code only. Each operation throws
// CardV0Error with the exact text of its refusal.

#include "ZuzodozizOrir/Cards/CardV0.h"
#include "ZuzodozizOrir/Cards/CardV0Error.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace ZuzodozizOrir::CardV0Reader {

CardV0 card(const nlohmann::json &node);

// name + " is not an object"
const nlohmann::json &asObject(const nlohmann::json &node, std::string_view name);
// key + " is not a string" (missing, null or not text)
QString string(const nlohmann::json &object, std::string_view key);
// as string, then key + " is empty"
QString id(const nlohmann::json &object, std::string_view key);
// as string, then key + " is not a date-time"; the text is returned unchanged
QString timestamp(const nlohmann::json &object, std::string_view key);
// key + " is not a non-negative integer": a number (not a boolean) whose value has no fraction and lies
// in [0, 2^63)
qint64 count(const nlohmann::json &object, std::string_view key);
// absent key: nothing; text: the text; anything else (null included): key + " is not a string"
std::optional<QString> optionalString(const nlohmann::json &object, std::string_view key);
// "unknown field " + the first key outside `allowed`
void only(const nlohmann::json &object, std::initializer_list<std::string_view> allowed);

} // namespace ZuzodozizOrir::CardV0Reader
