#include "ZuzodozizOrir/SSE/SSEParser.h"

#include <QTextBoundaryFinder>

namespace ZuzodozizOrir {

namespace {

// Whether the character at `position` stands on its own: a combining mark (or other extender) right
// after it, or a prepended character right before it, would fuse it into a different user-perceived
// character, which then does not match a colon or a space. Only non-ASCII neighbours can do that, so the
// boundary finder runs only for them.
bool isWholeCharacter(const QString &text, qsizetype position)
{
    const bool asciiBefore = position == 0 || text.at(position - 1).unicode() < 0x80;
    const bool asciiAfter = position + 1 >= text.size() || text.at(position + 1).unicode() < 0x80;
    if (asciiBefore && asciiAfter)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    if (!finder.isAtBoundary())
        return false;
    finder.setPosition(position + 1);
    return finder.isAtBoundary();
}

qsizetype firstWholeColon(const QString &text)
{
    for (qsizetype i = text.indexOf(u':'); i >= 0; i = text.indexOf(u':', i + 1))
        if (isWholeCharacter(text, i))
            return i;
    return -1;
}

} // namespace

std::optional<SSEEvent> SSEParser::line(QString text)
{
    if (text.endsWith(u'\r'))
        text.chop(1);

    if (text.isEmpty()) {
        std::optional<SSEEvent> completed = event(m_fields);
        m_fields.clear();
        return completed;
    }

    if (text.startsWith(u':') && isWholeCharacter(text, 0))
        return std::nullopt; // a comment

    const qsizetype colon = firstWholeColon(text);
    if (colon < 0)
        return std::nullopt; // a line without a colon adds no field

    QString value = text.mid(colon + 1);
    if (value.startsWith(u' ') && isWholeCharacter(value, 0))
        value.remove(0, 1);
    m_fields.append(Field{text.left(colon), std::move(value)});
    return std::nullopt;
}

std::optional<SSEEvent> SSEParser::event(const QList<Field> &fields)
{
    QStringList data;
    std::optional<QString> id;
    for (const Field &field : fields) {
        if (field.name == u"data")
            data.append(field.value);
        else if (field.name == u"id")
            id = field.value;
    }
    if (data.isEmpty())
        return std::nullopt;
    return SSEEvent{std::move(id), data.join(u'\n')};
}

} // namespace ZuzodozizOrir
