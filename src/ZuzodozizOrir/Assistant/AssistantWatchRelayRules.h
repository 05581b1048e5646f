#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

// The text, number and identifier rules that the Watch relay's request, response and invalidation share.
// Internal to those three types.
namespace ZuzodozizOrir::AssistantWatchRelayRules {

// The largest pairing generation: 2^53 - 1, the largest integer every JSON reader keeps exactly.
inline constexpr quint64 maximumPairingGeneration = 9'007'199'254'740'991ULL;

bool isValidPairingGeneration(quint64 generation);

// Not empty, at most `maximumBytes` in UTF-8, and no control or format character (tab and line feed
// included): ids that travel between devices must not hide or reorder anything.
bool isOpaqueText(const QString &text, qsizetype maximumBytes);
// What the Watch may show as a message: no control or format character other than tab and line feed.
bool isDisplayText(const QString &text);
// A canonical event id of the assistant history.
bool isEventID(const QString &text);
// The whole text is an account scope identifier ("account-v1-" and 64 lower-case hexadecimal digits).
bool isAccountScopeIdentifier(const QString &text);
// Both account fields or neither, and a present identifier of its form.
bool areValidAccountFields(const std::optional<QString> &identifier, const std::optional<QUuid> &generation);

// The canonical text of a UUID: 8-4-4-4-12 hexadecimal digits in upper case, without braces.
QString uuidText(const QUuid &uuid);

// A JSON whole number from 0 to `maximum` (2 and 2.0 alike); anything else throws the reader's
// DecodingError.
quint64 readUnsigned(const nlohmann::json &value, quint64 maximum);

} // namespace ZuzodozizOrir::AssistantWatchRelayRules
