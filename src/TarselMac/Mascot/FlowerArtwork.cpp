/*
 * Turns path text into move, curve and close commands, turns those into a QPainterPath, and holds
 * the fixed eye points and colour table. PathReader works in three stages: characters gather in a
 * buffer, finished numbers gather in a pending list, and a command is emitted once the next letter
 * or the end of the text shows that its numbers are complete. The outline is parsed on first use
 * and kept in a function-local static, so callers share one list by reference.
 */
#include "TarselMac/Mascot/FlowerArtwork.h"

#include "ZuzodozizOrir/Overloaded.h"

#include <QPainterPath>

#include <charconv>
#include <limits>
#include <string>

namespace TarselMac::FlowerArtwork {

namespace {

// A whole buffer as a decimal number in the C locale, or nothing. The buffer holds only numeric
// characters, ".", "e" and "-", so no leading white space or sign other than "-" can reach here.
std::optional<double> readNumber(const QString &buffer)
{
    const std::string text = buffer.toStdString();
    const char *begin = text.data();
    const char *end = begin + text.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // The whole buffer must be used: "1.2.3" stops at the second dot and counts as no number
    // rather than as 1.2.
    if (stop != end)
        return std::nullopt;
    // from_chars leaves value untouched on a range error, so the result is rebuilt from the text:
    // "-1e400" gives minus infinity and "1e-400" gives 0.
    if (error == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, each with its sign.
        const bool negative = text.front() == '-';
        const bool tiny = text.find("e-") != std::string::npos;
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    if (error != std::errc())
        return std::nullopt;
    return value;
}

class PathReader {
public:
    QList<FlowerPathCommand> read(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(i).unicode(), text.at(i + 1).unicode());
                ++i;
            }
            // isNumber also accepts number characters outside ASCII. from_chars cannot read those,
            // so a buffer holding one is dropped as a whole.
            if (QChar::isNumber(c) || c == U'.' || c == U'e') {
                m_buffer.append(QString::fromUcs4(&c, 1));
            } else if (c == U'-') {
                // A minus right after "e" belongs to the exponent, as in "1e-5". Anywhere else it
                // ends one number and starts the next, so "3-4" reads as 3 and -4.
                if (m_buffer.endsWith(u'e')) {
                    m_buffer.append(u'-');
                } else {
                    takeBuffer();
                    m_buffer = QStringLiteral("-");
                }
            } else if (c == U' ' || c == U',' || c == U'\n') {
                takeBuffer();
            } else if (c == U'Z' || c == U'z') {
                takeBuffer();
                flush();
                m_result.append(FlowerClose{});
                // With no current command, flush keeps the pending numbers, so any that follow a
                // close wait for the next letter.
                m_command.reset();
            } else {
                takeBuffer();
                flush();
                // The letter is only remembered here, since its numbers are still to come; the
                // flush before it has emitted the previous command. A character that is neither M
                // nor C ends up here too, and flush then discards its numbers.
                m_command = c;
            }
        }
        // The end of the text counts as a separator and a command end; without these two calls the
        // last number and an unclosed last command would be lost.
        takeBuffer();
        flush();
        return m_result;
    }

private:
    void takeBuffer()
    {
        if (!m_buffer.isEmpty()) {
            // A number that does not read is left out, so the ones after it move up one place in
            // the command.
            if (const auto number = readNumber(m_buffer))
                m_pending.append(*number);
        }
        m_buffer.clear();
    }

    void flush()
    {
        // Numbers before the first command letter wait for it.
        if (!m_command)
            return;
        if (*m_command == U'M' && m_pending.size() >= 2) {
            // Further pairs would be lines; the outline has none, so they are dropped.
            m_result.append(FlowerMove{m_pending[0], m_pending[1]});
        } else if (*m_command == U'C') {
            // One C may carry several curves, six numbers each: 13 numbers give two curves and the
            // last one is dropped.
            for (qsizetype i = 0; i + 6 <= m_pending.size(); i += 6) {
                m_result.append(FlowerCurve{m_pending[i], m_pending[i + 1], m_pending[i + 2],
                                            m_pending[i + 3], m_pending[i + 4], m_pending[i + 5]});
            }
        }
        m_pending.clear();
    }

    QString m_buffer;
    QList<double> m_pending;
    std::optional<char32_t> m_command;
    QList<FlowerPathCommand> m_result;
};

} // namespace

const QList<FlowerPathCommand> &body()
{
    static const QList<FlowerPathCommand> commands = parse(bodyPath);
    return commands;
}

const QList<QPointF> &eyes()
{
    // The centres are in artwork units and are not mirror images of each other, so neither can be
    // derived from the other.
    static const QList<QPointF> points{{-15, -2}, {38, -6}};
    return points;
}

const QHash<QString, QString> &agentHex()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("green"), QStringLiteral("#009957")},
        {QStringLiteral("blue"), QStringLiteral("#377FE6")},
        {QStringLiteral("red"), QStringLiteral("#D94B52")},
        {QStringLiteral("orange"), QStringLiteral("#E78531")},
        {QStringLiteral("purple"), QStringLiteral("#8057C8")},
        {QStringLiteral("cyan"), QStringLiteral("#0EA5C6")},
        {QStringLiteral("pink"), QStringLiteral("#D84F8B")},
        {QStringLiteral("yellow"), QStringLiteral("#D8A729")},
        {QStringLiteral("teal"), QStringLiteral("#01A492")},
        {QStringLiteral("coral"), QStringLiteral("#E5634E")},
    };
    return table;
}

QList<FlowerPathCommand> parse(QStringView text)
{
    // Each call needs a fresh reader, because read() does not reset the commands and numbers it
    // has gathered.
    return PathReader().read(text);
}

QString agentColorHex(const QString &name)
{
    return agentHex().value(name, flowerFallbackHex.toString());
}

QPainterPath painterPath(const QList<FlowerPathCommand> &commands)
{
    QPainterPath path;
    // QPainterPath starts with the odd-even rule, so the winding rule has to be set explicitly.
    path.setFillRule(Qt::WindingFill);
    for (const FlowerPathCommand &command : commands) {
        // std::visit needs a case for each alternative, so a new kind of command does not compile
        // until it is handled here.
        std::visit(ZuzodozizOrir::Overloaded{
                       [&](const FlowerMove &m) { path.moveTo(m.x, m.y); },
                       [&](const FlowerCurve &c) { path.cubicTo(c.c1x, c.c1y, c.c2x, c.c2y, c.x, c.y); },
                       [&](const FlowerClose &) { path.closeSubpath(); },
                   },
                   command);
    }
    return path;
}

} // namespace TarselMac::FlowerArtwork
