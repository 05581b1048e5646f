#pragma once

#include <QStringView>

namespace ZuzodozizOrir {

// The tests every identifier and capability passes before it goes into a companion request: together they
// keep outside input from changing which route a request reaches.
namespace CompanionIdentifiers {

// Teammate, card and conversation ids: at least one byte, each A-Z, a-z, 0-9, "_" or "-".
bool validId(QStringView id);
// Call, request and enrollment ids: 8-4-4-4-12 hexadecimal digits with hyphens, either letter case, no
// braces.
bool validUuidText(QStringView id);
// Call and calendar capabilities: exactly 64 UTF-8 bytes, each 0-9 or a-f.
bool validCapability(QStringView capability);

} // namespace CompanionIdentifiers

} // namespace ZuzodozizOrir
