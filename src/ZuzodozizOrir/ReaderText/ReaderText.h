#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// Reading forms of a teammate's reply: one line of plain text, a preview, a title from its first heading,
// its word count and whether it counts as long form. Every Markdown structure comes from Markdown::blocks.
namespace ReaderText {

// More words than this make a reply long form.
inline constexpr int longFormWordThreshold = 20;

// The texts of the reply's blocks (code text included, list and heading marks left out), the empty ones
// dropped, joined with single spaces.
QString plainText(const QString &text);

// The plain text when it has at most `limit` user-perceived characters; otherwise its first `limit`
// characters cut back to the last space, followed by "…". A negative limit counts as zero.
QString preview(const QString &text, int limit);

// The text of the first heading that is not empty once trimmed, or nothing.
std::optional<QString> firstHeading(const QString &text);

// The first heading, or `fallback` when there is none.
QString title(const QString &text, const QString &fallback);

// The number of maximal runs of characters that are neither white space nor line breaks.
int wordCount(const QString &text);

// More than longFormWordThreshold words.
bool isLongForm(const QString &text);

} // namespace ReaderText

} // namespace ZuzodozizOrir
