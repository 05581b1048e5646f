/*
 * Compares Markdown blocks payload by payload: numbers must match exactly, while texts go through
 * one helper that accepts canonically equivalent Unicode, so a precomposed "é" equals "e" plus a
 * combining accent. The defaulted comparison of the variant reaches these operators once both
 * sides hold the same alternative.
 */
#include "ZuzodozizOrir/Markdown/MarkdownBlock.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

namespace {

bool sameText(const QString &a, const QString &b)
{
    return ZuzodozizOrir::UnicodeText::canonicallyEqual(a, b);
}

} // namespace

bool MarkdownBlock::Paragraph::operator==(const Paragraph &other) const
{
    return sameText(text, other.text);
}

bool MarkdownBlock::Bullet::operator==(const Bullet &other) const
{
    return indent == other.indent && sameText(text, other.text);
}

bool MarkdownBlock::Ordered::operator==(const Ordered &other) const
{
    return indent == other.indent && number == other.number && sameText(text, other.text);
}

bool MarkdownBlock::Heading::operator==(const Heading &other) const
{
    return level == other.level && sameText(text, other.text);
}

bool MarkdownBlock::Code::operator==(const Code &other) const
{
    // An absent language differs from an empty one, and the check lets the next line dereference
    // both sides.
    if (language.has_value() != other.language.has_value())
        return false;
    return (!language || sameText(*language, *other.language)) && sameText(text, other.text);
}

bool MarkdownBlock::Quote::operator==(const Quote &other) const
{
    return sameText(text, other.text);
}

} // namespace ZuzodozizOrir
