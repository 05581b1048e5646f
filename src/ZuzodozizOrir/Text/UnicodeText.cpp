/*
 * Compares, counts, cuts, trims and case-folds UTF-16 text by the unit each rule needs: code
 * units, scalars or user-perceived characters. Scalar functions step through the text with
 * scalarAt and scalarBefore, so a surrogate pair is never split. Grapheme functions share one ICU
 * iterator per thread, which characterIterator points at a new text on each call; a caller must
 * therefore finish with it before anything else on that thread asks for it. If ICU fails, each
 * code unit is treated as a character of its own. Offsets in and out are UTF-16 units.
 */
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

namespace ZuzodozizOrir::UnicodeText {

namespace {

// Walks the text scalar by scalar; a lone surrogate is passed as itself.
struct Scalar {
    char32_t value;
    // The scalar covers the half-open range from `begin` to `end`, so `end` is where the next one
    // starts.
    qsizetype begin;
    qsizetype end;
};

// `pos` must lie inside the text. The result spans two units only for a high surrogate directly
// followed by a low one.
Scalar scalarAt(QStringView text, qsizetype pos)
{
    const QChar c = text[pos];
    if (c.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[pos + 1]), pos, pos + 2};
    return {c.unicode(), pos, pos + 1};
}

// Mirror of scalarAt for walking backwards; `end` must be at least 1.
Scalar scalarBefore(QStringView text, qsizetype end)
{
    const QChar c = text[end - 1];
    if (c.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[end - 2], c), end - 2, end};
    return {c.unicode(), end - 1, end};
}

// One character break iterator per thread, pointed at `text`: opening one costs far more than
// segmenting a line, and the Markdown readers ask about every line. Null when ICU cannot open one.
UBreakIterator *characterIterator(QStringView text)
{
    struct Holder {
        UBreakIterator *iterator = nullptr;
        // Remembers a failed open, so later calls on this thread return null at once instead of
        // trying again for every line.
        bool failed = false;
        ~Holder()
        {
            if (iterator)
                ubrk_close(iterator);
        }
    };
    static thread_local Holder holder;
    UErrorCode status = U_ZERO_ERROR;
    if (!holder.iterator && !holder.failed) {
        holder.iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            if (holder.iterator)
                ubrk_close(holder.iterator);
            holder.iterator = nullptr;
            holder.failed = true;
        }
    }
    if (!holder.iterator)
        return nullptr;
    status = U_ZERO_ERROR;
    // ICU keeps a pointer to the characters and does not copy them, so `text` must outlive the use
    // of the iterator. Setting the text also puts the iterator back at the start.
    ubrk_setText(holder.iterator, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()),
                 &status);
    return U_FAILURE(status) ? nullptr : holder.iterator;
}

// Position after the first `count` grapheme clusters.
qsizetype graphemeBoundary(QStringView text, qsizetype count)
{
    if (count <= 0)
        return 0;
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    // `bounds` starts with offset 0, so the entry at index `count` is the end of the first `count`
    // characters. For "abc" the bounds are 0, 1, 2, 3 and a count of 2 gives offset 2; a count
    // past the end gives the whole length.
    return count < bounds.size() ? bounds.at(count) : text.size();
}

} // namespace

bool canonicallyEqual(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    return a.toString().normalized(QString::NormalizationForm_D) ==
           b.toString().normalized(QString::NormalizationForm_D);
}

bool exactlyEqual(QStringView a, QStringView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseSensitive) == 0;
}

qsizetype scalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype pos = 0; pos < text.size(); pos = scalarAt(text, pos).end)
        ++count;
    return count;
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype pos = 0; pos < text.size();) {
        const Scalar s = scalarAt(text, pos);
        if (s.value < 0x80)
            bytes += 1;
        else if (s.value < 0x800)
            bytes += 2;
        else if (s.value >= 0xD800 && s.value <= 0xDFFF)
            bytes += 1; // a lone surrogate: QString::toUtf8() writes it as "?"
        else if (s.value < 0x10000)
            bytes += 3;
        else
            bytes += 4;
        pos = s.end;
    }
    return bytes;
}

qsizetype graphemeCount(QStringView text)
{
    // There is one more boundary than there are characters: the empty text has only offset 0 and
    // counts as 0.
    return graphemeBoundaries(text).size() - 1;
}

bool graphemeCountExceeds(QStringView text, qsizetype limit)
{
    // Every user-perceived character takes one UTF-16 unit at least.
    if (text.size() <= limit)
        return false;
    UBreakIterator *iterator = characterIterator(text);
    // Without ICU each unit counts as one character, and the text is already known to have more
    // than `limit` units.
    if (!iterator)
        return true;
    qsizetype count = 0;
    for (int32_t next = ubrk_next(iterator); next != UBRK_DONE; next = ubrk_next(iterator)) {
        if (++count > limit)
            return true;
    }
    return false;
}

QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> bounds{0};
    if (text.isEmpty())
        return bounds;
    UBreakIterator *iterator = characterIterator(text);
    if (!iterator) {
        // Without ICU's rules every code unit stands alone rather than losing text.
        for (qsizetype pos = 1; pos <= text.size(); ++pos)
            bounds.append(pos);
        return bounds;
    }
    for (int32_t next = ubrk_next(iterator); next != UBRK_DONE; next = ubrk_next(iterator))
        bounds.append(next);
    // Guarantees the text's length as the last boundary, which graphemeCount and graphemeBoundary
    // depend on.
    if (bounds.last() != text.size())
        bounds.append(text.size());
    return bounds;
}

bool isGraphemeBoundary(QStringView text, qsizetype offset)
{
    if (offset <= 0 || offset >= text.size())
        return true;
    // Between two ASCII characters only a carriage return and a line feed stay together: no ASCII
    // character extends, prepends or joins.
    const char16_t before = text.at(offset - 1).unicode();
    const char16_t after = text.at(offset).unicode();
    if (before < 0x80 && after < 0x80)
        return !(before == u'\r' && after == u'\n');
    UBreakIterator *iterator = characterIterator(text);
    // Without an iterator every offset is a boundary, in line with the fallback of
    // graphemeBoundaries.
    return !iterator || ubrk_isBoundary(iterator, int32_t(offset));
}

QString graphemePrefix(QStringView text, qsizetype count)
{
    return text.first(graphemeBoundary(text, count)).toString();
}

QString graphemesDropped(QStringView text, qsizetype count)
{
    return text.sliced(graphemeBoundary(text, count)).toString();
}

bool isLineBreak(char32_t s)
{
    return (s >= 0x000A && s <= 0x000D) || s == 0x0085 || s == 0x2028 || s == 0x2029;
}

bool isHorizontalWhiteSpace(char32_t s)
{
    return s == 0x0009 || s == 0x0020 || s == 0x00A0 || s == 0x1680 || (s >= 0x2000 && s <= 0x200A) ||
           s == 0x202F || s == 0x205F || s == 0x3000;
}

bool isWhiteSpace(char32_t s)
{
    return isHorizontalWhiteSpace(s) || isLineBreak(s);
}

bool isComposerTrimmed(char32_t s)
{
    return (isWhiteSpace(s) && s != 0x0085) || s == 0xFEFF;
}

QString trimmed(QStringView text, ScalarSet set)
{
    qsizetype begin = 0;
    while (begin < text.size()) {
        const Scalar s = scalarAt(text, begin);
        if (!set(s.value))
            break;
        begin = s.end;
    }
    qsizetype end = text.size();
    // Stopping at `begin` keeps the two scans from crossing: a text made up only of `set` scalars
    // ends with both at its end and gives an empty string.
    while (end > begin) {
        const Scalar s = scalarBefore(text, end);
        if (!set(s.value))
            break;
        end = s.begin;
    }
    return text.sliced(begin, end - begin).toString();
}

bool isBlank(QStringView text, ScalarSet set)
{
    for (qsizetype pos = 0; pos < text.size();) {
        const Scalar s = scalarAt(text, pos);
        if (!set(s.value))
            return false;
        pos = s.end;
    }
    return true;
}

QString collapsed(QStringView text, ScalarSet set)
{
    QString result;
    bool pendingSpace = false;
    for (qsizetype pos = 0; pos < text.size();) {
        const Scalar s = scalarAt(text, pos);
        if (set(s.value)) {
            // A run is only noted here and written when a kept scalar follows, so leading and
            // trailing runs vanish: "  a \t b " becomes "a b".
            pendingSpace = !result.isEmpty();
        } else {
            if (pendingSpace)
                result += u' ';
            pendingSpace = false;
            result += text.sliced(s.begin, s.end - s.begin);
        }
        pos = s.end;
    }
    return result;
}

QString caseFolded(QStringView text)
{
    if (text.isEmpty())
        return {};
    // Folding works on decomposed text (a folded precomposed letter may not compose back on its own).
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    const auto *source = reinterpret_cast<const UChar *>(decomposed.utf16());
    // Folding can lengthen text, as "ß" becomes "ss", so a little spare room usually avoids a
    // second pass.
    QString folded(decomposed.size() + 8, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()), source,
                          int32_t(decomposed.size()), U_FOLD_CASE_DEFAULT, &status);
        // On overflow ICU still reports the full length needed, so the second attempt has a buffer
        // that fits. An exact fit without room for a terminator is only a warning, which U_FAILURE
        // does not count.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            folded.resize(length);
            continue;
        }
        if (U_FAILURE(status))
            return decomposed.toLower().normalized(QString::NormalizationForm_C);
        folded.resize(length);
        return folded.normalized(QString::NormalizationForm_C);
    }
    return decomposed.toLower().normalized(QString::NormalizationForm_C);
}

// Searches the folded forms, then accepts a hit only if both of its ends are character boundaries.
// "x" is found in "x" + U+0301 at offset 0, but offset 1 is inside a character, so it does not
// match.
bool containsIgnoringCase(QStringView haystack, QStringView needle)
{
    const QString n = caseFolded(needle);
    if (n.isEmpty())
        return true;
    const QString h = caseFolded(haystack);
    // Moves on by one unit, not by the needle's length, so a rejected hit cannot hide an
    // overlapping one.
    for (qsizetype at = h.indexOf(n); at >= 0; at = h.indexOf(n, at + 1)) {
        if (isGraphemeBoundary(h, at) && isGraphemeBoundary(h, at + n.size()))
            return true;
    }
    return false;
}

} // namespace ZuzodozizOrir::UnicodeText
