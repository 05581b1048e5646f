/*
 * Builds the short lines that describe a teammate. text() takes the first source that applies: the
 * busy flag, then the latest message through snippet() and relativeTime(), then role(). snippet()
 * picks one source string by message kind and cuts it down with firstLine(), so it returns either
 * one line with visible content or nothing. Between calls only two per-thread caches live on: a
 * collator and the last few Markdown conversions.
 */
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"

#include "TarselMacCore/Markdown/MarkdownPlainText.h"
#include "TarselMacCore/Messages/ReplyEnding.h"
#include "TarselMacCore/Sidebar/NameCollation.h"

#include <QTimeZone>

namespace TarselMacCore {

using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Message;

namespace {

// Counted in UTF-16 units, as QString::left() does; it bounds the Markdown work for a long reply.
constexpr qsizetype previewSourceLimit = 4000;

bool isLineBreak(QChar c)
{
    // A CR LF pair counts as two breaks, which only adds an empty line that firstLine() skips.
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Spaces (any space separator) and tabs, not line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool sameIgnoringCase(const QString &a, const QString &b)
{
    // Kept per thread so that role() does not build a collator for each row it describes.
    thread_local const QCollator collator = nameCollator(false);
    return collator.compare(a, b) == 0;
}

} // namespace

QString FleetRowSubtitle::firstLine(const QString &text)
{
    qsizetype start = 0;
    // The last pass may start at the very end and see an empty line, then start moves past the
    // size and the loop ends. For "\n  Hi \nBye" the first line is empty and the second gives
    // "Hi".
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text.at(end)))
            ++end;
        qsizetype from = start;
        qsizetype to = end;
        while (from < to && isBlank(text.at(from)))
            ++from;
        while (to > from && isBlank(text.at(to - 1)))
            --to;
        if (to > from)
            return text.mid(from, to - from);
        start = end + 1;
    }
    return {};
}

std::optional<QString> FleetRowSubtitle::role(const Bot &bot)
{
    const QString title = bot.title.trimmed();
    // A teammate named "Ada" with the title "ada" falls through to its description.
    if (!title.isEmpty() && !sameIgnoringCase(title, bot.name))
        return title;
    const QString description = bot.description.trimmed();
    if (!description.isEmpty())
        return description;
    return std::nullopt;
}

namespace {

// The plain text of a reply's start. A reply streaming in changes past the start the preview reads, and
// the sidebar asks for its row's subtitle at every patch: the starts read last are kept with their text.
QString plainStart(const QString &start)
{
    thread_local QList<std::pair<QString, QString>> kept;
    for (const auto &[source, plain] : std::as_const(kept))
        if (source == start)
            return plain;
    QString plain = MarkdownPlainText::ofLeading(start);
    // The entry added first goes, even if it was just used, so the scan above compares at most
    // eight strings.
    if (kept.size() == 8)
        kept.removeFirst();
    kept.append({start, plain});
    return plain;
}

} // namespace

std::optional<QString> FleetRowSubtitle::snippet(const Message &message)
{
    std::optional<QString> source;
    switch (message.kind) {
    case Message::Kind::options:
        if (!message.card)
            return std::nullopt;
        // A settled card shows its title alone; the prefix marks one that still needs an answer.
        if (message.card->answered || message.card->dismissed.value_or(false))
            source = message.card->title;
        else
            source = QStringLiteral("Waiting for you: ") + message.card->title;
        break;
    case Message::Kind::activity:
        // These test whether a value is set, not whether it holds text: a spoken line that is set
        // but blank wins here and ends as no snippet.
        if (message.tool && message.tool->spoken)
            source = *message.tool->spoken;
        else if (message.text)
            source = *message.text;
        else if (message.tool)
            source = message.tool->name;
        break;
    case Message::Kind::screen:
        source = QStringLiteral("Shared a screenshot");
        break;
    case Message::Kind::text:
    case Message::Kind::unknown:
        // A teammate writes Markdown: the preview shows what its row shows, not the marks. Only the start
        // is read, since only the first line shows.
        if (message.role == Message::Role::bot && message.text) {
            // The ending is split off first, so its mark never reaches the preview as reply text;
            // its note stands in only when the body has no visible line.
            const ReplyEnding ending = ReplyEnding::of(*message.text);
            source = plainStart(ending.body.left(previewSourceLimit));
            if (firstLine(*source).isEmpty() && ending.mark != ReplyEnding::Mark::none)
                source = ReplyEnding::note(ending.mark);
        } else
            source = message.text;
        break;
    }
    if (!source)
        return std::nullopt;
    const QString line = firstLine(*source);
    if (line.isEmpty())
        return std::nullopt;
    if (message.role == Message::Role::user && message.kind == Message::Kind::text)
        return QStringLiteral("You: ") + line;
    return line;
}

QString FleetRowSubtitle::relativeTime(const QDateTime &from, const QDateTime &to, const QLocale &locale)
{
    // A message stamped later than now gives a negative value and reads "now". Divisions round
    // down: 3599 seconds give "59m", 90000 give "1d".
    const qint64 elapsed = from.secsTo(to);
    if (elapsed < 60)
        return QStringLiteral("now");
    if (elapsed < 3'600)
        return QString::number(elapsed / 60) + u'm';
    if (elapsed < 86'400)
        return QString::number(elapsed / 3'600) + u'h';
    if (elapsed < 604'800)
        return QString::number(elapsed / 86'400) + u'd';
    return locale.toString(from.toLocalTime().date(), QStringLiteral("MMM d"));
}

QString FleetRowSubtitle::text(const Bot &bot, const std::optional<Message> &latest, const QDateTime &now,
                               const QLocale &locale)
{
    if (bot.busy.value_or(false))
        return QStringLiteral("Working\u2026");
    if (latest) {
        // A message without a snippet is passed over together with its age, and the role line is
        // used.
        if (const std::optional<QString> line = snippet(*latest)) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(latest->at), Qt::UTC);
            return *line + QStringLiteral(" \u00B7 ") + relativeTime(at, now, locale);
        }
    }
    if (const std::optional<QString> line = role(bot))
        return *line;
    return QStringLiteral("No activity yet");
}

QString FleetRowSubtitle::help(const Bot &bot)
{
    QStringList lines;
    if (const std::optional<QString> line = role(bot))
        lines.append(*line);
    // Trimmed so that a model of spaces adds no line; with no role either, the help is an empty
    // string.
    const QString model = bot.modelSelection.model.trimmed();
    if (!model.isEmpty())
        lines.append(QStringLiteral("Model: ") + model);
    return lines.join(u'\n');
}

QString sidebarDetail(const Bot &bot)
{
    return FleetRowSubtitle::role(bot).value_or(bot.modelSelection.model);
}

} // namespace TarselMacCore
