/*
 * Compares block payloads for the defaulted equality of MarkdownBlock, which reaches these
 * operators once both variants hold the same alternative. Text goes through sameText and lists
 * through sameTexts, while numbers and alignments compare exactly.
 */
#include "TarselMacCore/Markdown/MarkdownBlock.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace {

bool sameText(const QString &a, const QString &b)
{
    // QString's own equality would tell a precomposed é from an e followed by a combining accent.
    return ZuzodozizOrir::UnicodeText::canonicallyEqual(a, b);
}

bool sameTexts(const QStringList &a, const QStringList &b)
{
    // The size check must come first, since this form of std::equal reads b for as long as a
    // lasts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameText);
}

} // namespace

bool MarkdownBlock::Heading::operator==(const Heading &other) const
{
    return level == other.level && sameText(text, other.text);
}

bool MarkdownBlock::Paragraph::operator==(const Paragraph &other) const
{
    return sameText(text, other.text);
}

bool MarkdownBlock::Bullet::operator==(const Bullet &other) const
{
    return sameTexts(items, other.items);
}

bool MarkdownBlock::Numbered::operator==(const Numbered &other) const
{
    return start == other.start && sameTexts(items, other.items);
}

bool MarkdownBlock::Quote::operator==(const Quote &other) const
{
    return sameText(text, other.text);
}

bool MarkdownBlock::Code::operator==(const Code &other) const
{
    return sameText(language, other.language) && sameText(code, other.code);
}

bool MarkdownBlock::Table::operator==(const Table &other) const
{
    if (alignments != other.alignments || !sameTexts(header, other.header) ||
        rows.size() != other.rows.size())
        return false;
    // Row counts are known to match here, so indexing the other table stays in range.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!sameTexts(rows.at(i), other.rows.at(i)))
            return false;
    return true;
}

} // namespace TarselMacCore
