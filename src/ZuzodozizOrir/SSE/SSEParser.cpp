#include "ZuzodozizOrir/SSE/SSEParser.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace ZuzodozizOrir {

namespace {

// Whether characters of one line stand on their own: a combining mark (or other extender) right after
// one, or a prepended character right before it, would fuse it into a different user-perceived
// character, which then does not match a colon or a space. Only non-ASCII neighbours can do that, so the
// boundary finder runs only for them, and reads the line at most once however many colons it holds.
class LineCharacters {
public:
    explicit LineCharacters(const QString &text)
        : m_text(text)
    {
    }

    bool isWhole(qsizetype position)
    {
        const bool asciiBefore = position == 0 || m_text.at(position - 1).unicode() < 0x80;
        const bool asciiAfter = position + 1 >= m_text.size() || m_text.at(position + 1).unicode() < 0x80;
        if (asciiBefore && asciiAfter)
            return true;
        if (!m_finder)
            m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text);
        m_finder->setPosition(position);
        if (!m_finder->isAtBoundary())
            return false;
        m_finder->setPosition(position + 1);
        return m_finder->isAtBoundary();
    }

    qsizetype firstWholeColon()
    {
        for (qsizetype i = m_text.indexOf(u':'); i >= 0; i = m_text.indexOf(u':', i + 1))
            if (isWhole(i))
                return i;
        return -1;
    }

private:
    const QString &m_text;
    std::optional<QTextBoundaryFinder> m_finder;
};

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

    LineCharacters characters(text);
    if (text.startsWith(u':') && characters.isWhole(0))
        return std::nullopt; // a comment

    const qsizetype colon = characters.firstWholeColon();
    if (colon < 0)
        return std::nullopt; // a line without a colon adds no field

    QString value = text.mid(colon + 1);
    if (value.startsWith(u' ') && LineCharacters(value).isWhole(0))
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
