#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir {

// The line rules that both Markdown readers share (the reading blocks here and the desktop's message
// blocks). Marks are matched as whole user-perceived characters.
namespace MarkdownLines {

// The space separators and tab removed from both ends; line separators stay. The view form is the part
// of `text` that stays: a reader checking every line needs no copy of it.
QString trimmed(QStringView text);
QStringView trimmedView(QStringView text);

// True when the text starts with the characters of `marks`, each code unit one whole character (a mark
// followed by a combining accent is another character and does not match).
bool startsWithMarks(QStringView text, QStringView marks);

struct Heading {
    int level = 0;
    QString text;
};
// 1 to 6 "#" marks and a space make a heading; its text is the rest after the marks, trimmed.
std::optional<Heading> heading(QStringView line);

// Three or more of one of "-", "*" or "_" and nothing else.
bool isRule(QStringView line);

// The fence a line opens or closes ("```" or "~~~"), or an empty view.
QStringView fenceOf(QStringView line);

} // namespace MarkdownLines
} // namespace ZuzodozizOrir
