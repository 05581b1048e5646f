#pragma once

#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/ConversationHeader.h"
#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Conversation/KeyedRowStack.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Voice/CallController.h"
#include "TarselMacCore/Conversation/ConversationRules.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"
#include "TarselMacCore/Conversation/ReadMarks.h"
#include "TarselMacCore/Conversation/TeammateTools.h"
#include "TarselMacCore/Conversation/WelcomeQuestion.h"
#include "TarselMacCore/LiveSession/SendStore.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace TarselMacCore {
class CallListener;
class LiveSessionModel;
class LiveWindowState;
} // namespace TarselMacCore

namespace Platform {
class SpeechOutput;
}

namespace TarselMac {

class BotSettingsView;
class CallView;
class FilePicker;
class LiveTranscriptView;
class AccessibleNotice;
class ReplySpeaker;
class RoomComposer;
class WelcomeQuestionCard;

// What the conversation pane reads of the signed-in session and asks of it: the stores it follows (with the
// parts it builds, each the links of its own), the requests of its status rows, and the session-bound
// helpers and teammate sheets it opens. The session hands its own (`of`); a test hands stores it fills and
// requests it records.
struct ConversationLinks {
    // The fleet the shown conversation is chosen from; its changes are followed once per delivery of
    // `changes`.
    QPointer<TarselMacCore::FleetStore> fleet;
    // Keyed notices of threads and teammates; `anyChanged` closes each turn's delivery.
    QPointer<TarselMacCore::SessionChanges> changes;
    // Teammate and room messages on their way.
    QPointer<TarselMacCore::SendStore> sends;
    // A thread's transcript, made on first use so that a thread can be followed before its first message.
    std::function<TarselMacCore::TranscriptStore *(const QString &threadId)> transcript;
    ComposerLinks composer;
    // The answers of the approval card; its store also holds each thread's latest answer status.
    ApprovalLinks answers;
    ConversationHeaderLinks header;
    TarselMacCore::FirstAgentLinks firstAgent;
    std::function<void(const QString &sendId)> dismissSend;
    std::function<void(const QString &sendId)> dismissRoomSend;
    std::function<void(const QString &threadId, const QString &requestId)> retryAnswer;
    // The pane's read marks and welcome question, owned by `owner`; helpers over no session when not given.
    std::function<TarselMacCore::ReadMarks *(QObject *owner)> readMarks;
    std::function<TarselMacCore::WelcomeQuestion *(QObject *owner)> welcome;
    // A call with one teammate; no call starts without it.
    std::function<CallController::Links(const ZuzodozizOrir::Bot &bot)> call;
    // The teammate's settings sheet (not yet open) over `parent`; null when it cannot be made.
    std::function<BotSettingsView *(const ZuzodozizOrir::Bot &bot, QWidget *parent)> settingsSheet;
    // Opens the memory, activity or changes sheet of the teammate over `parent`.
    std::function<void(TarselMacCore::TeammateTool tool, const ZuzodozizOrir::Bot &bot, QWidget *parent)>
        openSheet;

    static ConversationLinks of(TarselMacCore::LiveSessionModel *live);
};

// What the conversation pane is given besides the session's links.
struct ConversationCollaborators {
    // Where the composer's attach button asks for files; the desktop's open dialog when not given.
    std::shared_ptr<FilePicker> filePicker;
    // The transcript's delayed steps (the reveal highlight's end).
    ConversationDelay delay = defaultConversationDelay();
    // The application's read-aloud controller; without one, replies offer no read aloud.
    ReplySpeaker *speaker = nullptr;
    // Each call's own listener and voice: this computer's dictation and system voice when not given.
    std::function<std::unique_ptr<TarselMacCore::CallListener>()> makeCallListener;
    std::function<std::unique_ptr<Platform::SpeechOutput>()> makeCallVoice;
};

// The conversation pane of the signed-in window. It shows what the window's selected thread names:
// a teammate (header, transcript, messages on their way, its waiting approval card, the last answer's
// status, the stop recovery row and the composer), a room (header, transcript, room sends and the room
// composer), or, with nothing shown, a placeholder or the first-agent welcome when the account has no
// visible teammate. It keeps no conversation data: everything is read from the session and the window's
// state on each change, and every action calls one of them. Escape stops the shown teammate's reply. A new
// teammate's welcome question waits in the card's place until answered, and a conversation shown in the
// active window is marked read.
class LiveConversationView : public QWidget {
    Q_OBJECT
public:
    using Collaborators = ConversationCollaborators;

    LiveConversationView(ConversationLinks links, TarselMacCore::LiveWindowState *window,
                         Collaborators collaborators = {}, QWidget *parent = nullptr);
    ~LiveConversationView() override;

    const TarselMacCore::ConversationChoice &choice() const { return m_choice; }
    // The parts on screen now, or null.
    LiveTranscriptView *transcript() const { return m_transcript; }
    LiveComposer *composer() const { return m_composer; }
    RoomComposer *roomComposer() const { return m_roomComposer; }
    LiveApprovalCard *approvalCard() const { return m_card; }
    // Where a screen reader hears that the shown teammate's reply has ended.
    AccessibleNotice *replyNotice() const { return m_replyNotice; }
    WelcomeQuestionCard *welcomeQuestionCard() const { return m_welcomeCard; }
    TarselMacCore::ReadMarks *readMarks() const { return m_readMarks; }
    // The teammate sheets open now, or null.
    BotSettingsView *settingsSheet() const;
    CallView *callSheet() const;
    CallController *call() const { return m_call.get(); }
    // Opens a teammate tool's sheet for the record as it is now; the sheet keeps that copy.
    void openTool(TarselMacCore::TeammateTool tool, const ZuzodozizOrir::Bot &bot);
    // The rows between the transcript and the composer, top to bottom.
    QList<QWidget *> statusRows() const;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Once per delivery of the session's notices after the fleet changed: another conversation may be
    // chosen, or the records shown changed.
    void sessionChanged();
    // Tells the read marks what the user has in front of them now.
    void reportShown();
    void rebuild();
    void refreshHeader();
    // Follows the shown conversation's keyed notices (its thread, and its teammate) while `m_content` lives.
    void followShownConversation();
    void refreshSendRows();
    void refreshTeammateRows();
    void stopShownTeammate();
    // Tells a screen reader the shown teammate's reply once it has ended (the teammate idle again).
    void announceFinishedReply();
    QWidget *inset(QWidget *row);

    void selectionChanged();
    std::optional<QString> selectedThreadId() const;

    ConversationLinks m_links;
    QPointer<TarselMacCore::LiveWindowState> m_window;
    // The fleet changed since the last delivery of notices.
    bool m_fleetChanged = false;
    Collaborators m_collaborators;
    TarselMacCore::ConversationChoice m_choice;
    bool m_built = false;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QWidget *m_header = nullptr;
    LiveTranscriptView *m_transcript = nullptr;
    // The shown thread's transcript (the card and the answer status read it too).
    QPointer<TarselMacCore::TranscriptStore> m_store;
    QWidget *m_sendRows = nullptr;
    KeyedRowStack<TarselMacCore::PendingSend> m_teammateSends;
    KeyedRowStack<TarselMacCore::PendingRoomSend> m_roomSends;
    KeyedRowStack<TarselMacCore::ApprovalResponseNotice> m_notices;
    KeyedRowStack<TarselMacCore::StopReplyState> m_recoveries; // the row reads the whole stop state
    QWidget *m_cardSlot = nullptr;
    LiveApprovalCard *m_card = nullptr;
    WelcomeQuestionCard *m_welcomeCard = nullptr;
    AccessibleNotice *m_replyNotice;
    // The shown teammate was working on a reply when last looked at.
    bool m_teammateBusy = false;
    TarselMacCore::ReadMarks *m_readMarks;
    TarselMacCore::WelcomeQuestion *m_welcome;
    QWidget *m_noticeSlot = nullptr;
    QWidget *m_recoverySlot = nullptr;
    LiveComposer *m_composer = nullptr;
    RoomComposer *m_roomComposer = nullptr;
    // The sheets outlive a change of the selected conversation: they belong to the view, not its content.
    QPointer<BotSettingsView> m_settingsSheet;
    QPointer<CallView> m_callSheet;
    std::unique_ptr<CallController> m_call;
};

} // namespace TarselMac
