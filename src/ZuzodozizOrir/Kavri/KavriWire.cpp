/*
 * Writes and reads the capabilities packet, and shortens texts to a byte budget without splitting
 * a character.
 */
#include "ZuzodozizOrir/Kavri/KavriWire.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir::KavriWire {

QByteArray capabilitiesMessage(Capabilities capabilities)
{
    QByteArray packet;
    packet.append(char(capabilitiesCommand));
    packet.append(char(capabilities.rawValue));
    return packet;
}

std::optional<Capabilities> decodeCapabilities(const QByteArray &packet)
{
    if (packet.size() < 2 || std::uint8_t(packet[0]) != capabilitiesCommand)
        return std::nullopt;
    // Masking drops flags this host does not know: a byte of 7 decodes as 3. Bytes after the
    // second are ignored.
    return Capabilities{
        std::uint8_t(std::uint8_t(packet[1]) & (Capabilities::memoryCapture | Capabilities::cards))};
}

QString prefixWithinBytes(const QString &text, qsizetype maximumBytes)
{
    if (UnicodeText::utf8Length(text) <= maximumBytes)
        return text;
    if (maximumBytes <= 0)
        return {};
    const QList<qsizetype> boundaries = UnicodeText::graphemeBoundaries(text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype i = 1; i < boundaries.size(); ++i) {
        bytes += UnicodeText::utf8Length(
            QStringView(text).sliced(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
        // Stopping at the first character that does not fit keeps the result a true prefix, even
        // if a shorter one follows. With a limit of 2, "aé" needs 3 bytes and gives "a".
        if (bytes > maximumBytes)
            break;
        kept = boundaries[i];
    }
    return text.left(kept);
}

} // namespace ZuzodozizOrir::KavriWire
