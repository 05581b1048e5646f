#pragma once

#include "TarselMacCore/Composer/ComposerAttachment.h"
#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "TarselMacCore/LiveSession/StopReply.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace TarselMacCore {

class SendStore;

// What the conversation pane shows for the selected thread. A conversation is chosen by thread id only:
// a teammate with that thread wins over a room with the same one, and a thread nobody has reads as no
// selection.
struct ConversationChoice {
    enum class Kind { teammate, room, empty, firstAgent };

    Kind kind = Kind::empty;
    ZuzodozizOrir::Bot bot;   // teammate only
    ZuzodozizOrir::Room room; // room only

    // The thread shown, empty for the two placeholders.
    QString threadId() const;
    // Whether two choices show the same conversation (the records may have changed meanwhile).
    bool sameConversation(const ConversationChoice &other) const;

    static ConversationChoice choose(const ZuzodozizOrir::Fleet &fleet,
                                     const std::optional<QString> &selectedThreadId);
};

// The small indicator beside a status sentence.
enum class StatusIndicator { spinner, success, warning, question, failure, retry };

struct StatusLine {
    StatusIndicator indicator = StatusIndicator::spinner;
    QString text;
    // The text wraps over as many lines as it needs.
    bool fullHeight = false;

    bool operator==(const StatusLine &) const = default;
};

namespace ConversationRules {

// The header's second line for a teammate: "Working…" or "Ready", then its one-line detail.
QString teammateStatusLine(const ZuzodozizOrir::Bot &bot);

// A teammate message on its way: sending and accepted in words of their own; a receipt's other state and
// a failure's sentence shown verbatim.
StatusLine pendingSendLine(const SendStatus &status);
// A room message on its way.
StatusLine roomSendLine(const SendStatus &status);

// The answer status of an approval request; `retry` is offered only for a failure the user can fix.
StatusLine approvalNoticeLine(const ApprovalResponseState &state);
bool offersApprovalRetry(const ApprovalResponseState &state);
// How a recorded outcome reads after "Answer recorded: ".
QString approvalOutcomeLabel(const QString &outcome);
// Whether the latest answer's status row still has something to say: always while the answer is on its
// way or when it failed; a recorded answer gives way once the thread's card shows it (its row in the
// transcript then carries the answer), so nothing stays pinned above the composer.
bool showsApprovalNotice(const ApprovalResponseNotice &notice, const QList<ZuzodozizOrir::Message> &thread);

// The room composer sends a non-blank draft unless the same room is still sending or may already hold it.
bool roomCanSend(const SendStore &sends, const QString &threadId, const QString &draft);
QString composerPlaceholder(const QString &name);
// The files of a drop, in order: only local file URLs count; a drop without one is refused.
QStringList droppedFilePaths(const QList<QUrl> &urls);
// The chip symbol of an attachment by its kind.
QString attachmentSymbol(const ComposerAttachment &attachment);

// The stop button shows while the teammate's turn runs, and stays while its stop request is in flight.
bool showsStopButton(const ZuzodozizOrir::Bot &bot, const StopReplyState &state);
struct StopButtonLook {
    bool spinner = false;
    bool enabled = true;
    QString accessibleName;
    QString toolTip;

    bool operator==(const StopButtonLook &) const = default;
};
StopButtonLook stopButtonLook(const ZuzodozizOrir::Bot &bot, const StopReplyState &state);

// The recovery row's buttons: "Retry cleanup" only with a receipt; both locked while a retry runs.
struct StopRecoveryLook {
    bool showsRetry = false;
    QString retryTitle;
    bool buttonsEnabled = true;

    bool operator==(const StopRecoveryLook &) const = default;
};
StopRecoveryLook stopRecoveryLook(const StopReplyRecovery &recovery, const StopReplyState &state);

} // namespace ConversationRules

} // namespace TarselMacCore
