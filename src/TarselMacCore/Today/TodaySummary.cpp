/*
 * Builds the Today page's data: a greeting, a date line and one row for each teammate that is not
 * hidden, latest activity first. For each teammate, build chooses a transcript, searches it
 * backwards for a text worth showing, shortens that to a preview and derives a status. needsYou
 * then filters the finished rows. Status texts are defined once in toString, and fromString
 * searches them.
 */
#include "TarselMacCore/Today/TodaySummary.h"

#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/Markdown/MarkdownPlainText.h"
#include "TarselMacCore/Messages/ReplyEnding.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <algorithm>

namespace TarselMacCore {

using ZuzodozizOrir::Message;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

namespace TodayRowStatus {

QString toString(TodayRow::Status status)
{
    // Without a default case a compiler can warn when a new status has no text; the empty return
    // covers a value outside the enum.
    switch (status) {
    case TodayRow::Status::waiting:
        return QStringLiteral("Waiting on you");
    case TodayRow::Status::working:
        return QStringLiteral("Working…");
    case TodayRow::Status::newReply:
        return QStringLiteral("New reply");
    case TodayRow::Status::ready:
        return QStringLiteral("Ready");
    }
    return {};
}

std::optional<TodayRow::Status> fromString(const QString &text)
{
    // A new status must be added to this list as well, or its text would never be read back.
    for (TodayRow::Status status : {TodayRow::Status::waiting, TodayRow::Status::working,
                                    TodayRow::Status::newReply, TodayRow::Status::ready}) {
        if (toString(status) == text)
            return status;
    }
    return std::nullopt;
}

bool needsAttention(TodayRow::Status status)
{
    return status == TodayRow::Status::waiting || status == TodayRow::Status::newReply;
}

} // namespace TodayRowStatus

namespace {

QString greetingAt(const QDateTime &now, const QTimeZone &zone, const std::optional<QString> &accountName)
{
    // The hour is local to the given zone: 00:00 to 11:59 is morning, 12:00 to 17:59 afternoon,
    // and 18:00 onwards evening.
    const int hour = now.toTimeZone(zone).time().hour();
    QString greeting = hour < 12   ? QStringLiteral("Good morning")
                       : hour < 18 ? QStringLiteral("Good afternoon")
                                   : QStringLiteral("Good evening");
    if (accountName) {
        // Only the first word of the name: "Ana" of " Ana Lima ".
        const QString trimmed = UnicodeText::trimmed(*accountName, UnicodeText::isHorizontalWhiteSpace);
        const QStringList words = trimmed.split(u' ', Qt::SkipEmptyParts);
        // A name that is empty or only spaces yields no words, so the greeting stays without a
        // comma.
        if (!words.isEmpty())
            greeting += QStringLiteral(", ") + words.first();
    }
    return greeting;
}

QString previewOf(QString text)
{
    // Newlines become spaces before trimming, so blank lines at the ends go too: "\nHi\nthere "
    // gives "Hi there". Cutting comes last, so the limit is spent on visible text rather than
    // leading space.
    text.replace(u'\n', u' ');
    return UnicodeText::graphemePrefix(UnicodeText::trimmed(text, UnicodeText::isHorizontalWhiteSpace),
                                       TodaySummary::previewLength);
}

// A teammate writes Markdown: a preview shows its words, not its marks (the user's own text is as typed).
QString wordsOf(const Message &message)
{
    // Read without a check: the caller must pass a message that has text, as the search in build
    // ensures.
    const QString &text = *message.text;
    if (message.role == Message::Role::user)
        return text;
    return MarkdownPlainText::of(ReplyEnding::of(text).body);
}

// The order of the tests is the precedence. A busy teammate with an unread reply shows as working,
// and so stays out of needsYou until it is no longer busy.
TodayRow::Status statusOf(const ZuzodozizOrir::Bot &bot, const QSet<QString> &waitingBotIds)
{
    if (waitingBotIds.contains(bot.id))
        return TodayRow::Status::waiting;
    if (bot.busy.value_or(false))
        return TodayRow::Status::working;
    if (bot.unread)
        return TodayRow::Status::newReply;
    return TodayRow::Status::ready;
}

} // namespace

// Rows keep their order, so the result of a built summary is also newest first.
QList<TodayRow> TodaySummary::needsYou() const
{
    QList<TodayRow> waiting;
    for (const TodayRow &row : rows) {
        if (TodayRowStatus::needsAttention(row.status))
            waiting.append(row);
    }
    return waiting;
}

TodaySummary TodaySummary::build(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts,
                                 const QSet<QString> &waitingBotIds,
                                 const std::optional<QString> &accountName, const QDateTime &now,
                                 const QTimeZone &zone, const QLocale &locale, const QTimeZone &userZone)
{
    // A lasting empty list lets the reference below bind to one of three lists without copying a
    // transcript.
    static const QList<Message> none;
    TodaySummary summary;
    // The greeting uses zone but the date line uses userZone, so the two can fall on different
    // days when the zones differ.
    summary.greeting = greetingAt(now, zone, accountName);
    summary.dateLine = LocaleDateText::weekdayMonthDay(now, locale, userZone);
    for (const ZuzodozizOrir::Bot &bot : fleet.bots) {
        if (bot.hidden.value_or(false))
            continue;
        const auto found = transcripts.constFind(bot.threadId);
        // A transcript found in the map wins even when it is empty; the messages carried by the
        // bot are used only when the map has no entry.
        const QList<Message> &messages =
            found != transcripts.constEnd() ? *found : (bot.messages ? *bot.messages : none);
        // Cards, tool activity, screens and empty texts say nothing worth previewing.
        const auto latest = std::find_if(messages.crbegin(), messages.crend(), [](const Message &message) {
            return message.kind == Message::Kind::text && message.text && !message.text->isEmpty();
        });
        const bool hasLatest = latest != messages.crend();
        summary.rows.append(
            TodayRow{bot.id, bot.threadId, bot.name, bot.color, statusOf(bot, waitingBotIds),
                     hasLatest ? previewOf(wordsOf(*latest)) : QStringLiteral("No conversation yet"),
                     hasLatest ? latest->at : bot.createdAt});
    }
    // The stable sort leaves teammates with equal times in fleet order, so rows do not swap places
    // between builds of the same data.
    std::stable_sort(summary.rows.begin(), summary.rows.end(),
                     [](const TodayRow &a, const TodayRow &b) { return a.lastAt > b.lastAt; });
    return summary;
}

} // namespace TarselMacCore
