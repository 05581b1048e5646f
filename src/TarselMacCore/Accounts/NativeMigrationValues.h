#pragma once

#include "TarselMacCore/Accounts/NativeMigrationPayload.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

// The one accepted form of each value in the migration export and the import receipt. Nothing here
// repairs a value: a form that is not exactly right is no value.
namespace TarselMacCore::NativeMigrationValues {

// The object has exactly these keys, no more and no fewer.
bool hasExactlyKeys(const nlohmann::json &object, const std::set<std::string> &keys);
// A JSON number (never true/false) that is finite and whole: 2 and 2.0 are 2; 2.5 is none.
std::optional<qint64> integer(const nlohmann::json &value);
// JSON true or false only.
std::optional<bool> boolean(const nlohmann::json &value);
// A UUID whose lower-case 8-4-4-4-12 text is exactly the string.
std::optional<QUuid> canonicalLowerUuid(const nlohmann::json &value);
// Exactly 64 characters of 0-9 and a-f.
bool isLowerHex64(const QString &text);

// Validates a decrypted payload against the envelope's version; every failure is `malformedPayload`.
NativeMigrationPayload decodePayload(const QByteArray &plaintext, int expectedVersion);

} // namespace TarselMacCore::NativeMigrationValues
