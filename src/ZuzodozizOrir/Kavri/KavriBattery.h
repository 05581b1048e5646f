#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The board's battery, read through the standard Battery Service.
namespace ZuzodozizOrir::KavriBattery {

inline const QString serviceUUID = QStringLiteral("180F");
inline const QString levelCharacteristicUUID = QStringLiteral("2A19");
inline constexpr int lowLevel = 15;

// The per cent in a one-byte Battery Level value; none for anything else or above 100.
std::optional<int> level(const std::optional<QByteArray> &value);
// "80%", "12% · charge soon" at 15 or below, "Not measured" without a level.
QString label(std::optional<int> level);

} // namespace ZuzodozizOrir::KavriBattery
