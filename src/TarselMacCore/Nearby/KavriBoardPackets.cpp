/*
 * Builds the packets sent to the board; text is cut to whole characters before it is encoded, and
 * replies share the chunk framing that other codes use.
 */
#include "TarselMacCore/Nearby/KavriBoardPackets.h"

#include "ZuzodozizOrir/Kavri/KavriWire.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QtEndian>

namespace TarselMacCore::KavriBoardPackets {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

std::optional<QByteArray> hostName(const QString &name)
{
    const QString shown =
        ZuzodozizOrir::KavriWire::prefixWithinBytes(UnicodeText::trimmed(name), nameMaximumBytes);
    if (shown.isEmpty())
        return std::nullopt;
    return QByteArray(1, char(hostNameCommand)) + shown.toUtf8();
}

QList<QByteArray> chunked(std::uint8_t code, const QByteArray &bytes, qsizetype maximumWrite)
{
    // Five bytes go to the header: a write limit of 23 leaves 18 per chunk, so 40 bytes travel as
    // 18, 18 and 4 at offsets 0, 18 and 36.
    const qsizetype chunk = std::min(maximumWrite, largestPacket) - 5;
    QList<QByteArray> packets;
    // Total and offset are 16-bit fields, so more than 65535 bytes can't be described and gives no
    // packets.
    if (bytes.isEmpty() || chunk < 1 || bytes.size() > 0xFFFF)
        return packets;
    const qsizetype total = bytes.size();
    for (qsizetype offset = 0; offset < total;) {
        const qsizetype end = std::min(total, offset + chunk);
        QByteArray packet(5, Qt::Uninitialized);
        packet[0] = char(code);
        qToLittleEndian(std::uint16_t(total), packet.data() + 1);
        qToLittleEndian(std::uint16_t(offset), packet.data() + 3);
        packet.append(bytes.sliced(offset, end - offset));
        packets.append(packet);
        offset = end;
    }
    return packets;
}

QList<QByteArray> reply(const QString &text, qsizetype maximumWrite)
{
    // The character cut comes first, then the byte cut, so both limits hold.
    const QString kept = ZuzodozizOrir::KavriWire::prefixWithinBytes(
        UnicodeText::graphemePrefix(text, replyMaximumCharacters), replyMaximumBytes);
    return chunked(replyCommand, kept.toUtf8(), maximumWrite);
}

} // namespace TarselMacCore::KavriBoardPackets
