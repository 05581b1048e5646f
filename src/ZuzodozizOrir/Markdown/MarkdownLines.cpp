#include "ZuzodozizOrir/Markdown/MarkdownLines.h"

#include "ZuzodozizOrir/Markdown/UserCharacters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir::MarkdownLines {

QString trimmed(QStringView text)
{
    return UnicodeText::trimmed(text, UnicodeText::isHorizontalWhiteSpace);
}

std::optional<Heading> heading(QStringView line)
{
    const UserCharacters characters(line);
    qsizetype marks = 0;
    while (characters.is(marks, u'#'))
        ++marks;
    if (marks < 1 || marks > 6 || !characters.is(marks, u' '))
        return std::nullopt;
    return Heading{int(marks), trimmed(characters.from(marks))};
}

bool isRule(QStringView line)
{
    const UserCharacters characters(line);
    if (characters.size() < 3)
        return false;
    const QStringView first = characters.at(0);
    if (first != u"-" && first != u"*" && first != u"_")
        return false;
    for (qsizetype i = 1; i < characters.size(); ++i) {
        if (characters.at(i) != first)
            return false;
    }
    return true;
}

QStringView fenceOf(QStringView line)
{
    const UserCharacters characters(line);
    if (characters.startsWith(u"```"))
        return u"```";
    if (characters.startsWith(u"~~~"))
        return u"~~~";
    return {};
}

} // namespace ZuzodozizOrir::MarkdownLines
