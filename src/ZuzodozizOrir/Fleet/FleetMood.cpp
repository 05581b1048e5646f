/*
 * Condenses the companion state into what a glance can show: one mood for the whole fleet, and a
 * list with one line per conversation that needs attention. The mood is picked by priority from
 * plain counts and then worded three ways. The list is gathered in passes over approvals, bots and
 * rooms that share a set of claimed threads, so an earlier pass wins a thread, and is sorted by
 * kind at the end.
 */
#include "ZuzodozizOrir/Fleet/FleetMood.h"

#include "ZuzodozizOrir/Store/CompanionState.h"
#include "ZuzodozizOrir/Store/VisibleBranch.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QSet>

#include <algorithm>

namespace ZuzodozizOrir {

FleetMood FleetMood::from(bool isOffline, int approvals, int working, int unread)
{
    // Offline hides the counts altogether: three waiting approvals still give the offline mood.
    if (isOffline)
        return offline();
    if (approvals > 0)
        return needsYou(approvals);
    if (working > 0)
        return FleetMood::working();
    if (unread > 0)
        return FleetMood::unread();
    return idle();
}

QString FleetMood::state() const
{
    switch (kind) {
    case Kind::needsYou:
        return QStringLiteral("notifying");
    case Kind::working:
        return QStringLiteral("working");
    case Kind::unread:
        return QStringLiteral("surprised");
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::offline:
        return QStringLiteral("sleepy");
    }
    return {};
}

QString FleetMood::label() const
{
    switch (kind) {
    case Kind::needsYou:
        // Singular and plural differ in the verb too: "1 needs you", but "2 need you".
        return count == 1 ? QStringLiteral("1 needs you")
                          : QString::number(count) + QStringLiteral(" need you");
    case Kind::working:
        return QStringLiteral("Working");
    case Kind::unread:
        return QStringLiteral("New replies");
    case Kind::idle:
        return QStringLiteral("Up to date");
    case Kind::offline:
        return QStringLiteral("Offline");
    }
    return {};
}

QString FleetMood::spoken() const
{
    switch (kind) {
    case Kind::needsYou:
        return count == 1 ? QStringLiteral("One bot needs your approval")
                          : QString::number(count) + QStringLiteral(" bots need your approval");
    case Kind::working:
        return QStringLiteral("Your bots are working");
    case Kind::unread:
        return QStringLiteral("You have new replies");
    case Kind::idle:
        return QStringLiteral("Everything is up to date");
    case Kind::offline:
        return QStringLiteral("The watch is offline");
    }
    return {};
}

namespace {

std::optional<Message> lastVisible(const CompanionState &state, const QString &threadId)
{
    return lastVisibleMessage(state, threadId);
}

QString workingLine(const CompanionState &state, const QString &threadId)
{
    const QString streamed = state.streaming.value(threadId);
    if (!streamed.isEmpty()) {
        // Counted in graphemes so that the cut cannot split an emoji or a combined character. The
        // end of the stream is kept, being its newest part: of 150 graphemes the first 30 are
        // dropped and 120 stay.
        const qsizetype count = UnicodeText::graphemeCount(streamed);
        QString tail = count > 120 ? UnicodeText::graphemesDropped(streamed, count - 120) : streamed;
        // Keeps the text on a single line.
        tail.replace(u'\n', u' ');
        return tail;
    }
    const std::optional<Message> last = lastVisible(state, threadId);
    // With nothing streamed yet, the tool of the latest visible message tells what is being done;
    // otherwise a general wording stands in.
    if (last && last->kind == Message::Kind::activity && last->tool)
        return last->tool->name;
    return QStringLiteral("Working\u2026");
}

QString lastLine(const CompanionState &state, const QString &threadId)
{
    const std::optional<Message> last = lastVisible(state, threadId);
    if (!last)
        return {};
    switch (last->kind) {
    case Message::Kind::options:
        return last->card ? last->card->title : QString();
    case Message::Kind::activity:
        return last->tool ? last->tool->name : QString();
    case Message::Kind::screen:
        return QStringLiteral("Screenshot");
    case Message::Kind::text:
    case Message::Kind::unknown:
        return last->text.value_or(QString());
    }
    return {};
}

} // namespace

QList<FleetUpdate> fleetUpdates(const CompanionState &state)
{
    QSet<QString> claimed;
    QList<FleetUpdate> updates;
    for (const CompanionState::PendingApproval &pending : state.pendingApprovals()) {
        // Further approvals of the same thread are passed over: the first one listed supplies the
        // line and the card.
        if (claimed.contains(pending.threadId))
            continue;
        claimed.insert(pending.threadId);
        const std::optional<OptionCard> &card = pending.message.card;
        QString line;
        // The subtitle is preferred, with the title as fallback; without a card the line stays
        // empty.
        if (card)
            line = card->subtitle.isEmpty() ? card->title : card->subtitle;
        updates.append({pending.threadId, FleetUpdate::Kind::needsYou, line, card});
    }
    const auto add = [&](const QString &threadId, bool busy, bool unread) {
        if (claimed.contains(threadId))
            return;
        // The thread is claimed even if it is neither busy nor unread, so a later bot or room with
        // the same thread adds nothing.
        claimed.insert(threadId);
        // Busy outranks unread: a conversation that is both is listed as working.
        if (busy)
            updates.append(
                {threadId, FleetUpdate::Kind::working, workingLine(state, threadId), std::nullopt});
        else if (unread)
            updates.append({threadId, FleetUpdate::Kind::toReview, lastLine(state, threadId), std::nullopt});
    };
    for (const Bot &bot : state.bots)
        if (!bot.hidden.value_or(false))
            add(bot.threadId, bot.busy.value_or(false), bot.unread);
    for (const Room &room : state.rooms)
        add(room.threadId, room.busyBotId.has_value(), room.unread);
    // Sorts by the numeric values of the kinds, which therefore carry the display order. Stability
    // keeps bots ahead of rooms, and each in the state's order, within one kind.
    std::stable_sort(updates.begin(), updates.end(),
                     [](const FleetUpdate &a, const FleetUpdate &b) { return int(a.kind) < int(b.kind); });
    return updates;
}

} // namespace ZuzodozizOrir
