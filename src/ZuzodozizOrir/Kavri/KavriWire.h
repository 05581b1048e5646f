#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The codes of the talk board's packets. Every packet is one Bluetooth LE characteristic value that begins
// with a one-byte code; multi-byte integers are little-endian and texts UTF-8 without terminator.
namespace ZuzodozizOrir::KavriWire {

// Board to host.
inline constexpr std::uint8_t captureStarted = 1;
inline constexpr std::uint8_t audioFragment = 2;
inline constexpr std::uint8_t captureFinished = 3;
inline constexpr std::uint8_t captureFailed = 4;
inline constexpr std::uint8_t tapToCorrect = 5;
inline constexpr std::uint8_t memoryStarted = 6;
// Host to board.
inline constexpr std::uint8_t capabilitiesCommand = 0x40;

// What a host can do besides voice drafts, as one byte of flags.
struct Capabilities {
    static constexpr std::uint8_t memoryCapture = 1;
    static constexpr std::uint8_t cards = 2;
    std::uint8_t rawValue = 0;

    bool contains(std::uint8_t flag) const { return (rawValue & flag) == flag; }
    bool operator==(const Capabilities &) const = default;
};

// 0x40 and the flags.
QByteArray capabilitiesMessage(Capabilities capabilities);
// The known flags of a capabilities packet; none for any other packet.
std::optional<Capabilities> decodeCapabilities(const QByteArray &packet);

// The longest prefix of `text` made of whole user-perceived characters whose UTF-8 form has at most
// `maximumBytes` bytes (the board's texts are shortened by characters, never by bytes).
QString prefixWithinBytes(const QString &text, qsizetype maximumBytes);

} // namespace ZuzodozizOrir::KavriWire
