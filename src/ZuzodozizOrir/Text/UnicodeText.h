#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace ZuzodozizOrir::UnicodeText {

// Text rules say which equality and which unit they mean; these are the only ways to ask.
//
// Equality
//   canonicallyEqual: the "plain" equality of the system: canonically equivalent texts are equal
//                     ("é" precomposed equals "e" + combining acute). For ASCII it is plain equality.
//   exactlyEqual:     code-unit equality, for rules that say "exactly" or "unit for unit".
bool canonicallyEqual(QStringView a, QStringView b);
bool exactlyEqual(QStringView a, QStringView b);

// Counts
//   scalarCount:   Unicode scalars (a surrogate pair counts once; a lone surrogate counts once too).
//   utf8Length:    bytes of the UTF-8 form, as QString::toUtf8() writes it (a lone surrogate becomes "?").
//   utf16Length:   UTF-16 code units (QString::size()).
//   graphemeCount: user-perceived characters (extended grapheme clusters), so "🇫🇷" and "e\u0301" are one.
qsizetype scalarCount(QStringView text);
qsizetype utf8Length(QStringView text);
inline qsizetype utf16Length(QStringView text)
{
    return text.size();
}
qsizetype graphemeCount(QStringView text);
// Whether `text` holds more than `limit` user-perceived characters; segments no further than it must (a
// text of at most `limit` UTF-16 units is not segmented at all).
bool graphemeCountExceeds(QStringView text, qsizetype limit);

// Every boundary between user-perceived characters as UTF-16 offsets, 0 and the text's length included.
// ICU's segmentation follows Unicode's rules exactly (Qt 6.4's own splits some Indic spacing marks).
QList<qsizetype> graphemeBoundaries(QStringView text);
// True when a boundary between user-perceived characters falls at `offset` (0 and the text's length
// always are). Answers without segmenting the text where both neighbours are ASCII.
bool isGraphemeBoundary(QStringView text, qsizetype offset);

// The first `count` user-perceived characters (all of the text when it has fewer).
QString graphemePrefix(QStringView text, qsizetype count);
// The text without its first `count` user-perceived characters.
QString graphemesDropped(QStringView text, qsizetype count);

// Case-insensitive matching
//   caseFolded:           full Unicode case folding (ICU's default folding, so "ß" folds to "ss" and
//                         "ǅ" to "ǆ"), in canonical composed form, so canonically equivalent texts fold
//                         alike.
//   containsIgnoringCase: whether the folded `needle` occurs in the folded `haystack` as whole
//                         user-perceived characters (a plain "e" never matches the start of "e" + U+0301).
//                         An empty needle is contained in every text.
QString caseFolded(QStringView text);
bool containsIgnoringCase(QStringView haystack, QStringView needle);

// Whitespace sets, by scalar.
//   isWhiteSpace: the Unicode White_Space property, which is also "white space and line breaks" of the
//                 rules: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
//                 U+202F, U+205F, U+3000. Zero-width characters (U+200B-U+200D, U+2060, U+FEFF) and
//                 U+180E are not white space.
//   isLineBreak:  U+000A-U+000D, U+0085, U+2028, U+2029.
//   isHorizontalWhiteSpace: White_Space without the line breaks ("white space" alone).
//   isComposerTrimmed: the composer's trimming set: White_Space without U+0085, plus U+FEFF (the byte-order
//                 mark).
bool isWhiteSpace(char32_t scalar);
bool isLineBreak(char32_t scalar);
bool isHorizontalWhiteSpace(char32_t scalar);
bool isComposerTrimmed(char32_t scalar);

using ScalarSet = bool (*)(char32_t);

// Removes scalars of `set` from both ends; the scalars between the first and last kept one are untouched.
QString trimmed(QStringView text, ScalarSet set = isWhiteSpace);
// True when every scalar of the text is in `set` (the empty text is blank).
bool isBlank(QStringView text, ScalarSet set = isWhiteSpace);
// Splits at runs of `set` scalars, drops empty pieces and joins the rest with single spaces.
QString collapsed(QStringView text, ScalarSet set = isWhiteSpace);

} // namespace ZuzodozizOrir::UnicodeText
