#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The talk board's Bluetooth LE identity: its service and characteristics, and the manufacturer data that
// says whether a board is in pairing mode.
namespace ZuzodozizOrir::KavriAdvertisement {

inline const QString serviceUUID = QStringLiteral("74617273-656C-6B61-A000-54415253454C");
// The board's notifications (capture packets).
inline const QString audioCharacteristicUUID = QStringLiteral("74617273-656C-6B61-A001-54415253454C");
// The host's writes (replies, names, statuses).
inline const QString commandCharacteristicUUID = QStringLiteral("74617273-656C-6B61-A002-54415253454C");
// Reserved by the Bluetooth SIG for internal and test use.
inline constexpr std::uint16_t companyID = 0xFFFF;
inline constexpr std::uint8_t formatVersion = 0x43;

enum class State { pairing, bonded };

// The board's state from its manufacturer data, starting with the company identifier (FF FF 43, then 0 for
// pairing or 1 for bonded); none for anything else.
std::optional<State> state(const std::optional<QByteArray> &manufacturerData);

} // namespace ZuzodozizOrir::KavriAdvertisement
