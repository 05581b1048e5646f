#include "ZuzodozizOrir/Markdown/MarkdownLines.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir::MarkdownLines {

// The rules below look at code units and ask about character boundaries only next to the marks: a
// reader checks every line several times, and segmenting whole lines for that dominated its cost.

QString trimmed(QStringView text)
{
    return trimmedView(text).toString();
}

QStringView trimmedView(QStringView text)
{
    // Every white space character is a single code unit, and no unit of a surrogate pair is one: looking
    // at code units trims exactly what looking at scalars would.
    const auto isSpace = [](QChar c) { return UnicodeText::isHorizontalWhiteSpace(c.unicode()); };
    qsizetype begin = 0;
    while (begin < text.size() && isSpace(text.at(begin)))
        ++begin;
    qsizetype end = text.size();
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

bool startsWithMarks(QStringView text, QStringView marks)
{
    if (!text.startsWith(marks))
        return false;
    for (qsizetype i = 1; i <= marks.size(); ++i) {
        if (!UnicodeText::isGraphemeBoundary(text, i))
            return false;
    }
    return true;
}

std::optional<Heading> heading(QStringView line)
{
    qsizetype marks = 0;
    while (marks < line.size() && line.at(marks) == u'#')
        ++marks;
    // The last mark and the space must each stand alone: "#\u0301" or " \u0301" is another character.
    if (marks < 1 || marks > 6 || !startsWithMarks(line.sliced(marks - 1), u"# "))
        return std::nullopt;
    return Heading{int(marks), trimmed(line.sliced(marks))};
}

bool isRule(QStringView line)
{
    // Three or more of one plain mark: between ASCII marks every code unit is a whole character.
    if (line.size() < 3)
        return false;
    const QChar first = line.at(0);
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (const QChar c : line) {
        if (c != first)
            return false;
    }
    return true;
}

QStringView fenceOf(QStringView line)
{
    if (startsWithMarks(line, u"```"))
        return u"```";
    if (startsWithMarks(line, u"~~~"))
        return u"~~~";
    return {};
}

} // namespace ZuzodozizOrir::MarkdownLines
