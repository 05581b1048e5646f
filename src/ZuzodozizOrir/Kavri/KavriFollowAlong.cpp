/*
 * Turns a stage and a text into a status packet, reads such a packet back, and words the prompt
 * that follows a correction. The writer flattens the text before it measures it, so the byte limit
 * applies to the line as sent, without the two header bytes. The reader checks the same two header
 * bytes and hands back the rest as it came, without trimming or a length limit.
 */
#include "ZuzodozizOrir/Kavri/KavriFollowAlong.h"

#include "ZuzodozizOrir/Kavri/KavriWire.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringDecoder>

namespace ZuzodozizOrir::KavriFollowAlong {

namespace {

bool isSpaceOrTab(char32_t scalar)
{
    return scalar == U' ' || scalar == U'\t';
}

bool startsLineBreak(QStringView character)
{
    const char32_t first = character.isEmpty() ? 0 : character.toUcs4().value(0);
    return (first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029;
}

// Stage has a gap at 4, so a range check would let an undefined value through. A new Stage must be
// listed here too, or decode() refuses its packets.
std::optional<Stage> stageOf(std::uint8_t raw)
{
    switch (raw) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
        return Stage(raw);
    default:
        return std::nullopt;
    }
}

} // namespace

QByteArray message(Stage stage, const QString &text, qsizetype maximumBytes)
{
    // One line: pieces between line breaks (by whole characters, so "\r\n" is one break), empty ones dropped.
    const QList<qsizetype> boundaries = UnicodeText::graphemeBoundaries(text);
    QStringList pieces;
    QString piece;
    for (qsizetype i = 1; i < boundaries.size(); ++i) {
        const QStringView character =
            QStringView(text).sliced(boundaries[i - 1], boundaries[i] - boundaries[i - 1]);
        if (startsLineBreak(character)) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(character);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    QString line = UnicodeText::trimmed(pieces.join(u' '), isSpaceOrTab);
    // The ellipsis takes three UTF-8 bytes, so with a limit of 120 the text keeps at most 117. The
    // second trim removes a space left at the cut, which would otherwise stand before the
    // ellipsis.
    if (UnicodeText::utf8Length(line) > maximumBytes) {
        line = KavriWire::prefixWithinBytes(line, maximumBytes - 3);
        line = UnicodeText::trimmed(line, isSpaceOrTab) + u"…"_qs;
    }
    QByteArray packet;
    packet.append(char(stageCommand));
    packet.append(char(std::uint8_t(stage)));
    packet.append(line.toUtf8());
    return packet;
}

std::optional<Status> decode(const QByteArray &packet)
{
    if (packet.size() < 2 || std::uint8_t(packet[0]) != stageCommand)
        return std::nullopt;
    const std::optional<Stage> stage = stageOf(std::uint8_t(packet[1]));
    if (!stage)
        return std::nullopt;
    // Stateless makes a sequence cut off at the packet's end an error instead of saving it for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(packet.sliced(2));
    if (utf8.hasError())
        return std::nullopt;
    return Status{*stage, std::move(text)};
}

QString correctedPrompt(const QString &heard, const std::optional<QString> &misheard)
{
    const QString text = UnicodeText::trimmed(heard);
    if (!misheard)
        return text;
    const QString before = UnicodeText::trimmed(*misheard);
    if (before.isEmpty() || before == text)
        return text;
    return text + u"\n\n(Correction: you misheard me before as \""_qs + before + u"\". Ignore that.)"_qs;
}

} // namespace ZuzodozizOrir::KavriFollowAlong
