#pragma once

// Small text helpers shared by the facts document and its secret detector (private to this folder).

#include <QList>
#include <QString>
#include <QStringView>

namespace TarselMacCore::MemoryFactsText {

// Spaces and tabs (the Unicode space separators and U+0009) off both ends.
QString trimmedSpaces(QStringView text);
// The same without a copy.
QStringView trimmedSpacesView(QStringView text);
// White space and line breaks off both ends.
QString fullyTrimmed(QStringView text);
bool isAscii(QStringView text);
// User-perceived characters as [start, end) offsets; for ASCII text one per code unit.
QList<qsizetype> characterBoundaries(QStringView text);
// The first scalar at `offset`.
char32_t scalarAt(QStringView text, qsizetype offset);

} // namespace TarselMacCore::MemoryFactsText
