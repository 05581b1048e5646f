#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The host's packets to the talk board: its name, and the assistant's reply in chunks.
namespace TarselMacCore::KavriBoardPackets {

inline constexpr std::uint8_t replyCommand = 0x10;
inline constexpr std::uint8_t hostNameCommand = 0x20;
inline constexpr qsizetype replyMaximumBytes = 512;
inline constexpr qsizetype replyMaximumCharacters = 220;
inline constexpr qsizetype nameMaximumBytes = 40;
// No packet is longer than this, whatever the connection allows.
inline constexpr qsizetype largestPacket = 180;

// 0x20 and the trimmed name, cut by characters to 40 bytes; none for a blank name.
std::optional<QByteArray> hostName(const QString &name);
// The reply (its first 220 characters, cut by characters to 512 bytes) in packets of at most
// min(maximumWrite, 180) bytes: 0x10, total (u16), offset (u16), the chunk. Empty when nothing fits.
QList<QByteArray> reply(const QString &text, qsizetype maximumWrite);
// The same chunking for any code (replies and cards share it).
QList<QByteArray> chunked(std::uint8_t code, const QByteArray &bytes, qsizetype maximumWrite);

} // namespace TarselMacCore::KavriBoardPackets
