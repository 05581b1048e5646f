#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace TarselMacCore {

// Builds a text message the way the server sends one, as wire JSON read back through the shared message
// decoder, so that messages made on this computer meet the same contract as the server's.
namespace WireMessageFactory {

// Compact JSON with the members "id", "role", "kind" ("text"), "at" and "text", in this order.
QByteArray wireJson(ZuzodozizOrir::Message::Role role, const QString &id, const QString &text, double at);

// A text message of the user or of a teammate; nothing when the decoder refuses it.
std::optional<ZuzodozizOrir::Message> user(const QString &id, const QString &text, double at);
std::optional<ZuzodozizOrir::Message> bot(const QString &id, const QString &text, double at);

} // namespace WireMessageFactory

} // namespace TarselMacCore
