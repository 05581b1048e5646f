#pragma once

// Text rules that the Memory logic shares. Lengths and prefixes count user-perceived characters;
// lower- and upper-casing use Unicode's locale-independent mappings.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace ZuzodozizOrir::MemoryText {

// The first user-perceived character upper-cased, the rest unchanged.
QString capitalised(QStringView text);
// Split at white space (line breaks included), empty pieces dropped; with a limit, only the first
// `limit` words (the rest of the text is not read).
QStringList words(QStringView text, qsizetype limit = -1);
// Case-, diacritic- and width-insensitive form for matching (fullwidth ASCII folds to ASCII, nonspacing
// marks are removed after canonical decomposition, then full case folding).
QString folded(QStringView text);
// Removes characters for which `drop` holds from both ends (by scalar).
QString trimmedWhere(QStringView text, bool (*drop)(char32_t));
bool isSpaceOrTab(char32_t scalar);
bool isPunctuation(char32_t scalar);
// The lower-cased form of the text's first `units` code units (fewer when that would split a surrogate
// pair): lower-casing maps each character on its own, so this is the start of the whole text lowered.
QString loweredHead(QStringView text, qsizetype units);
// Whether the lower-cased text begins with `lowerPrefix` (which is already lower-case).
bool startsLowered(QStringView text, QStringView lowerPrefix);
// The text without as many leading characters as `prefix` has.
QString droppingPrefixLength(QStringView text, QStringView prefix);

} // namespace ZuzodozizOrir::MemoryText
