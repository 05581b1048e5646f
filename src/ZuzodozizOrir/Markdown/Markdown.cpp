/*
 * Splits a text into a flat list of Markdown blocks in one pass over its lines. Each line is tried
 * as a fence, blank line, rule, heading, quote and list item, in that order, and what is left
 * joins the open paragraph. A line of another kind closes that paragraph first, which keeps the
 * blocks in text order. Text inside the blocks is passed on without reading inline marks.
 */
#include "ZuzodozizOrir/Markdown/Markdown.h"

#include "ZuzodozizOrir/Markdown/MarkdownLines.h"
#include "ZuzodozizOrir/Markdown/UserCharacters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <unicode/uchar.h>

namespace ZuzodozizOrir::Markdown {

namespace {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

using MarkdownLines::fenceOf;
using MarkdownLines::isRule;
using MarkdownLines::startsWithMarks;
using MarkdownLines::trimmed;

std::optional<MarkdownBlock> heading(QStringView line)
{
    if (auto found = MarkdownLines::heading(line))
        return MarkdownBlock::heading(found->level, found->text);
    return std::nullopt;
}

std::optional<MarkdownBlock> listItem(QStringView line)
{
    qsizetype leading = 0;
    while (leading < line.size() && (line.at(leading) == u' ' || line.at(leading) == u'\t'))
        ++leading;
    // Two leading characters make one level, up to level 4; a tab counts as one character, so five
    // spaces give level 2.
    const int indent = int(qMin<qsizetype>(leading / 2, 4));

    const QString t = trimmed(line);
    for (const QStringView marker : {u"- ", u"* ", u"+ "}) {
        if (startsWithMarks(t, marker))
            return MarkdownBlock::bullet(indent, t.sliced(2));
    }

    // A numeral is any run of numeric characters; only ASCII digits are read for their value. A
    // character is numeric when its first scalar has a Unicode numeric type (digits, other numerals,
    // and ideographs with a numeric value alike). Most lines do not start with one: only those are
    // segmented.
    const auto numeric = [](QStringView character) {
        const char32_t first = character.toUcs4().value(0);
        return u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    };
    // A character outside the basic plane takes two UTF-16 units, so both are needed to look up
    // its numeric type.
    if (t.isEmpty() || !numeric(QStringView(t).first(t.at(0).isHighSurrogate() && t.size() > 1 ? 2 : 1)))
        return std::nullopt;
    const UserCharacters characters(t);
    qsizetype digits = 0;
    bool ascii = true;
    while (digits < characters.size()) {
        const QStringView character = characters.at(digits);
        if (!numeric(character))
            break;
        const char32_t first = character.toUcs4().value(0);
        // A digit with a combining mark is one character of several units, so it counts as a
        // numeral but not as plain ASCII.
        if (character.size() != 1 || first < U'0' || first > U'9')
            ascii = false;
        ++digits;
    }
    // Nine digits at most keep the value within an int.
    if (digits < 1 || digits > 9)
        return std::nullopt;
    // For "12. Milk" the count is 2, the point stands at 2, the space at 3 and the text starts at
    // 4. "3.14" fails for want of the space and stays paragraph text.
    if (!(characters.is(digits, u'.') || characters.is(digits, u')')) || !characters.is(digits + 1, u' '))
        return std::nullopt;
    const int number = ascii ? characters.first(digits).toInt() : 1;
    return MarkdownBlock::ordered(indent, number, characters.from(digits + 2).toString());
}

} // namespace

QList<MarkdownBlock> blocks(const QString &text)
{
    QString normalised = text;
    // Looking for the character first: most texts have none, and the search for the pair costs more.
    if (normalised.contains(u'\r')) {
        // The pair must go first; otherwise each "\r\n" would become two line feeds and a blank
        // line would split the paragraph.
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalised.replace(u'\r', u'\n');
    }
    // These views point into `normalised`, which must stay unchanged while they are in use.
    const QList<QStringView> lines = QStringView(normalised).split(u'\n');

    QList<MarkdownBlock> result;
    QStringList paragraph;
    const auto flush = [&] {
        if (!paragraph.isEmpty())
            result.append(MarkdownBlock::paragraph(paragraph.join(u' ')));
        paragraph.clear();
    };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        const QStringView t = MarkdownLines::trimmedView(line);

        if (const QStringView fence = fenceOf(t); !fence.isEmpty()) {
            flush();
            const QString rest = trimmed(t.sliced(3));
            std::optional<QString> language;
            if (!rest.isEmpty())
                language = rest;
            QStringList code;
            // Moves the outer index on, so code lines are never tested as other blocks; they are
            // kept untrimmed. The outer loop then steps past the closing fence. Without one, the
            // rest of the text is code.
            for (++i; i < lines.size(); ++i) {
                if (startsWithMarks(trimmed(lines.at(i)), fence))
                    break;
                code.append(lines.at(i).toString());
            }
            result.append(MarkdownBlock::code(language, code.join(u'\n')));
            continue;
        }
        if (t.isEmpty()) {
            flush();
            continue;
        }
        // Comes before the list test, so a line accepted as a rule is never taken for a bullet.
        if (isRule(t)) {
            flush();
            result.append(MarkdownBlock::rule());
            continue;
        }
        if (auto block = heading(t)) {
            flush();
            result.append(*block);
            continue;
        }
        // Every quoted line becomes a block of its own; neighbouring ones are not merged.
        if (startsWithMarks(t, u">")) {
            flush();
            result.append(MarkdownBlock::quote(trimmed(t.sliced(1))));
            continue;
        }
        // Takes the untrimmed line, because the indent is counted from its leading whitespace.
        if (auto item = listItem(line)) {
            flush();
            result.append(*item);
            continue;
        }
        paragraph.append(t.toString());
    }
    // A paragraph that runs to the end of the text has no later line to close it.
    flush();
    return result;
}

} // namespace ZuzodozizOrir::Markdown
