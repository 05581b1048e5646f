/*
 * Decides what the conversation pane shows, as functions of the records passed in; nothing here
 * keeps state or sends anything. `choose` maps the selected thread to a teammate, a room or one of
 * two placeholders. The other functions turn send, approval and stop states into indicators,
 * sentences and button looks. Some build on others: a teammate's send line falls back to the
 * room's, and an approval line words its outcome through `approvalOutcomeLabel`.
 */
#include "TarselMacCore/Conversation/ConversationRules.h"

#include "TarselMacCore/LiveSession/SendStore.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <QStringList>

namespace TarselMacCore {

QString ConversationChoice::threadId() const
{
    switch (kind) {
    case Kind::teammate:
        return bot.threadId;
    case Kind::room:
        return room.threadId;
    default:
        return {};
    }
}

// Both the owner's id and its thread must match, so a teammate that moved to a new thread counts
// as another conversation. Two placeholders of the same kind are equal.
bool ConversationChoice::sameConversation(const ConversationChoice &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::teammate:
        return bot.id == other.bot.id && bot.threadId == other.bot.threadId;
    case Kind::room:
        return room.id == other.room.id && room.threadId == other.room.threadId;
    default:
        return true;
    }
}

ConversationChoice ConversationChoice::choose(const ZuzodozizOrir::Fleet &fleet,
                                              const std::optional<QString> &selectedThreadId)
{
    if (selectedThreadId) {
        // The matching record is copied into the choice, so later fleet changes show only after
        // choosing again. A thread id that matches nothing falls through to the placeholders.
        for (const auto &bot : fleet.bots) {
            if (bot.threadId == *selectedThreadId)
                return {Kind::teammate, bot, {}};
        }
        for (const auto &room : fleet.groups) {
            if (room.threadId == *selectedThreadId)
                return {Kind::room, {}, room};
        }
    }
    // Rooms do not count here: a fleet with rooms but no candidate teammate still gets the
    // first-agent welcome.
    return {RoomDraft::candidates(fleet).isEmpty() ? Kind::firstAgent : Kind::empty, {}, {}};
}

namespace ConversationRules {

QString teammateStatusLine(const ZuzodozizOrir::Bot &bot)
{
    QStringList parts{bot.busy == true ? QStringLiteral("Working…") : QStringLiteral("Ready")};
    // An empty detail is left out, so the line reads "Ready" rather than ending in a separator.
    const QString detail = sidebarDetail(bot);
    if (!detail.isEmpty())
        parts.append(detail);
    return parts.join(QStringLiteral(" · "));
}

StatusLine pendingSendLine(const SendStatus &status)
{
    using Kind = SendStatus::Kind;
    switch (status.kind) {
    case Kind::sending:
        return {StatusIndicator::spinner, QStringLiteral("Sending…"), false};
    case Kind::accepted:
        return {StatusIndicator::success, QStringLiteral("Accepted"), false};
    case Kind::reported:
    case Kind::rejected:
        return {StatusIndicator::warning, status.text, true};
    case Kind::unknown:
        // The request left but no answer came: the message may well be there already.
        return {StatusIndicator::question,
                QStringLiteral("Not known to have arrived. Check the conversation before sending it again."),
                true};
    // Leaves the switch for the room wording below, which shows success but asks the user to check
    // before retrying.
    case Kind::acceptedUntracked:
        break; // only a room's send ends so
    }
    return roomSendLine(status);
}

StatusLine roomSendLine(const SendStatus &status)
{
    using Kind = RoomSendStatus::Kind;
    // Each case returns or breaks to the failure line at the end, so a kind added without a case
    // would show there as a failure with its own text.
    switch (status.kind) {
    case Kind::sending:
        return {StatusIndicator::spinner, QStringLiteral("Sending room message…"), false};
    case Kind::accepted:
        return {StatusIndicator::success, QStringLiteral("Accepted — waiting for the room transcript"),
                false};
    case Kind::acceptedUntracked:
        return {StatusIndicator::success,
                QStringLiteral("Accepted, but no message ID was returned. Check the room before retrying."),
                true};
    case Kind::unknown:
        return {
            StatusIndicator::question,
            QStringLiteral("Delivery is unknown. Check this room before retrying; the message may already "
                           "have been accepted."),
            true};
    case Kind::reported: // only a teammate's receipt says so
    case Kind::rejected:
        break;
    }
    return {StatusIndicator::failure, status.text, true};
}

// "allowed-once" becomes "allowed once", so the notice reads "Answer recorded: allowed once." An
// outcome not listed here is shown as it came.
QString approvalOutcomeLabel(const QString &outcome)
{
    if (outcome == u"allowed-once")
        return QStringLiteral("allowed once");
    if (outcome == u"rejected")
        return QStringLiteral("denied");
    if (outcome == u"answered")
        return QStringLiteral("sent");
    return outcome;
}

bool showsApprovalNotice(const ApprovalResponseNotice &notice, const QList<ZuzodozizOrir::Message> &thread)
{
    // Only a recorded answer can give way to the transcript; every other state stays visible
    // without looking at the thread.
    if (notice.state.kind != ApprovalResponseState::Kind::answered)
        return true;
    for (const ZuzodozizOrir::Message &message : thread) {
        // Tests that the card has an answer, not what it says, so an empty answer retires the
        // notice too.
        if (message.card && message.card->requestId == notice.requestId && message.card->answered)
            return false;
    }
    return true;
}

StatusLine approvalNoticeLine(const ApprovalResponseState &state)
{
    using Kind = ApprovalResponseState::Kind;
    switch (state.kind) {
    case Kind::sending:
        return {StatusIndicator::spinner, QStringLiteral("Sending answer…"), false};
    case Kind::answered:
        return {StatusIndicator::success,
                QStringLiteral("Answer recorded: ") + approvalOutcomeLabel(state.text) + u'.', false};
    case Kind::retryable:
        return {StatusIndicator::retry, state.text, true};
    case Kind::rejected:
        return {StatusIndicator::failure, state.text, true};
    case Kind::unknown:
        return {StatusIndicator::question, state.text, true};
    case Kind::unavailable:
        break;
    }
    // The state's own text is ignored for an unavailable request; this fixed sentence is shown
    // instead.
    return {StatusIndicator::failure,
            QStringLiteral("This request is no longer open. The action was not run."), false};
}

// Rejected and unknown answers also show a sentence, but without a retry.
bool offersApprovalRetry(const ApprovalResponseState &state)
{
    return state.kind == ApprovalResponseState::Kind::retryable;
}

bool roomCanSend(const SendStore &sends, const QString &threadId, const QString &draft)
{
    // Normalizing serves only to detect a blank draft; the block check below gets the draft as
    // typed.
    if (ZuzodozizOrir::ComposerText::normalized(draft).isEmpty())
        return false;
    return !sends.isRoomSendBlocked(threadId, draft);
}

QString composerPlaceholder(const QString &name)
{
    return QStringLiteral("Message ") + name + QStringLiteral("…");
}

// Other URLs are skipped, not refused: a local file dropped together with a web link yields one
// path. An empty list means the drop held no local file.
QStringList droppedFilePaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QString attachmentSymbol(const ComposerAttachment &attachment)
{
    if (std::holds_alternative<ComposerAttachment::Paste>(attachment.content))
        return QStringLiteral("text.alignleft");
    if (std::holds_alternative<ComposerAttachment::Image>(attachment.content))
        return QStringLiteral("photo");
    return QStringLiteral("doc");
}

bool showsStopButton(const ZuzodozizOrir::Bot &bot, const StopReplyState &state)
{
    // The pending stop keeps the button in place when the busy flag drops before the request has
    // ended. A pending cleanup does not.
    return bot.busy == true || state.pending == StopReplyOperation::stop;
}

StopButtonLook stopButtonLook(const ZuzodozizOrir::Bot &bot, const StopReplyState &state)
{
    // Any pending operation counts, cleanup included. For a teammate named "Scout" the accessible
    // name then becomes "Stopping Scout", while the tooltip stays "Stop Scout (Esc)".
    const bool pending = state.pending.has_value();
    return {pending, !pending, (pending ? QStringLiteral("Stopping ") : QStringLiteral("Stop ")) + bot.name,
            QStringLiteral("Stop ") + bot.name + QStringLiteral(" (Esc)")};
}

StopRecoveryLook stopRecoveryLook(const StopReplyRecovery &recovery, const StopReplyState &state)
{
    // Only a pending cleanup locks the row; a pending stop leaves its buttons enabled.
    const bool retrying = state.pending == StopReplyOperation::cleanup;
    return {recovery.receipt.has_value(),
            retrying ? QStringLiteral("Retrying…") : QStringLiteral("Retry cleanup"), !retrying};
}

} // namespace ConversationRules

} // namespace TarselMacCore
