#include "ZuzodozizOrir/Memory/MemoryText.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QChar>

#include <algorithm>

#include <utility>

namespace ZuzodozizOrir::MemoryText {

namespace {

// Code units of the first `count` user-perceived characters (all of the text when it has fewer). Only a
// growing head of the text is segmented: these rules ask about a few characters at the start of a whole
// transcript, and segmenting all of it for each question made summarising an hour of speech quadratic.
// A boundary found before the head's end is a boundary of the whole text, since the break rules decide
// each boundary from the text before it and the one character after it.
qsizetype headLength(QStringView text, qsizetype count)
{
    for (qsizetype window = 16 * (count + 1);; window *= 2) {
        const QStringView head = text.left(window);
        const QList<qsizetype> bounds = UnicodeText::graphemeBoundaries(head);
        if (head.size() == text.size())
            return bounds.value(std::min(count, bounds.size() - 1));
        if (count < bounds.size() - 1)
            return bounds[count];
    }
}

} // namespace

QString capitalised(QStringView text)
{
    const qsizetype first = headLength(text, 1);
    return text.left(first).toString().toUpper() + text.mid(first);
}

QStringList words(QStringView text, qsizetype limit)
{
    QStringList result;
    QString current;
    // Scalar by scalar, so a lone surrogate becomes U+FFFD as QString::toUcs4 gives it.
    for (qsizetype at = 0; at < text.size() && result.size() != limit;) {
        char32_t scalar = text[at].unicode();
        qsizetype next = at + 1;
        if (QChar::isSurrogate(scalar)) {
            if (QChar::isHighSurrogate(scalar) && next < text.size() && text[next].isLowSurrogate())
                scalar = QChar::surrogateToUcs4(char16_t(scalar), text[next++].unicode());
            else
                scalar = QChar::ReplacementCharacter;
        }
        if (UnicodeText::isWhiteSpace(scalar)) {
            if (!current.isEmpty())
                result.append(std::exchange(current, {}));
        } else if (next - at == 2) {
            current.append(text.sliced(at, 2));
        } else {
            current.append(QChar(char16_t(scalar)));
        }
        at = next;
    }
    if (!current.isEmpty() && result.size() != limit)
        result.append(current);
    return result;
}

QString folded(QStringView text)
{
    QString widthFolded;
    widthFolded.reserve(text.size());
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0xFF01 && unit <= 0xFF5E)
            widthFolded.append(QChar(char16_t(unit - 0xFF01 + 0x21)));
        else if (unit == 0x3000)
            widthFolded.append(u' ');
        else
            widthFolded.append(c);
    }
    const QString decomposed = widthFolded.normalized(QString::NormalizationForm_D);
    QString unmarked;
    unmarked.reserve(decomposed.size());
    for (char32_t scalar : decomposed.toUcs4()) {
        if (QChar::category(scalar) != QChar::Mark_NonSpacing)
            unmarked.append(QStringView(QChar::fromUcs4(scalar)));
    }
    return UnicodeText::caseFolded(unmarked.normalized(QString::NormalizationForm_C));
}

QString trimmedWhere(QStringView text, bool (*drop)(char32_t))
{
    return UnicodeText::trimmed(text, drop);
}

bool isSpaceOrTab(char32_t scalar)
{
    return scalar == u' ' || scalar == u'\t';
}

bool isPunctuation(char32_t scalar)
{
    return QChar::isPunct(scalar);
}

QString loweredHead(QStringView text, qsizetype units)
{
    qsizetype length = std::min(units, text.size());
    if (length > 0 && length < text.size() && text[length - 1].isHighSurrogate() &&
        text[length].isLowSurrogate())
        --length;
    return text.first(length).toString().toLower();
}

bool startsLowered(QStringView text, QStringView lowerPrefix)
{
    const QStringView head = text.left(headLength(text, UnicodeText::graphemeCount(lowerPrefix) + 1));
    return head.toString().toLower().startsWith(lowerPrefix);
}

QString droppingPrefixLength(QStringView text, QStringView prefix)
{
    return text.mid(headLength(text, UnicodeText::graphemeCount(prefix))).toString();
}

} // namespace ZuzodozizOrir::MemoryText
