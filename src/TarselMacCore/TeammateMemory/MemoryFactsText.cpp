/*
 * Trims, measures and splits UTF-16 text for the facts code. Offsets count code units, while the
 * tests look at whole scalars, so a surrogate pair is never cut in two. ASCII text takes a
 * shortcut when split into characters.
 */
#include "TarselMacCore/TeammateMemory/MemoryFactsText.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore::MemoryFactsText {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

QString trimmedSpaces(QStringView text)
{
    return UnicodeText::trimmed(text, UnicodeText::isHorizontalWhiteSpace);
}

// The result points into the caller's text and must not outlive it.
QStringView trimmedSpacesView(QStringView text)
{
    auto isSpace = [](char32_t scalar) { return UnicodeText::isHorizontalWhiteSpace(scalar); };
    qsizetype start = 0, end = text.size();
    while (start < end) {
        const char32_t scalar = scalarAt(text, start);
        if (!isSpace(scalar))
            break;
        start += scalar > 0xFFFF ? 2 : 1;
    }
    while (end > start) {
        // Going backwards, a pair has to be recognised from its low half, which scalarAt() does
        // not do.
        const bool pair =
            end - start >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate();
        const char32_t scalar =
            pair ? QChar::surrogateToUcs4(text[end - 2], text[end - 1]) : text[end - 1].unicode();
        if (!isSpace(scalar))
            break;
        end -= pair ? 2 : 1;
    }
    return text.sliced(start, end - start);
}

QString fullyTrimmed(QStringView text)
{
    return UnicodeText::trimmed(text, UnicodeText::isWhiteSpace);
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

QList<qsizetype> characterBoundaries(QStringView text)
{
    if (isAscii(text)) {
        // CR LF is one character, the only ASCII pair that is.
        QList<qsizetype> boundaries;
        boundaries.reserve(text.size() + 1);
        for (qsizetype i = 0; i <= text.size(); ++i) {
            // "a\r\nb" gives 0, 1, 3, 4; empty text gives just 0.
            if (i > 0 && i < text.size() && text[i] == u'\n' && text[i - 1] == u'\r')
                continue;
            boundaries.append(i);
        }
        return boundaries;
    }
    return UnicodeText::graphemeBoundaries(text);
}

// `offset` must lie inside the text. An unpaired surrogate is returned as its own value.
char32_t scalarAt(QStringView text, qsizetype offset)
{
    const QChar c = text[offset];
    if (c.isHighSurrogate() && offset + 1 < text.size() && text[offset + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[offset + 1]);
    return c.unicode();
}

} // namespace TarselMacCore::MemoryFactsText
