#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Conversation/KeyedRowStack.h"
#include "TarselMacCore/Conversation/ConversationRules.h"
#include "TarselMacCore/Conversation/ReadMarks.h"
#include "TarselMacCore/Conversation/TeammateTools.h"
#include "TarselMacCore/Conversation/WelcomeQuestion.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace TarselMacCore {
class CallListener;
class LiveWindowState;
} // namespace TarselMacCore

namespace Platform {
class SpeechOutput;
}

namespace TarselMac {

class BotSettingsView;
class CallController;
class CallView;
class FilePicker;
class LiveApprovalCard;
class LiveComposer;
class LiveTranscriptView;
class ReplySpeaker;
class RoomComposer;
class WelcomeQuestionCard;

// What the conversation pane is given besides the live session.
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

    LiveConversationView(TarselMacCore::LiveSessionModel *live, TarselMacCore::LiveWindowState *window,
                         Collaborators collaborators = {}, QWidget *parent = nullptr);
    ~LiveConversationView() override;

    const TarselMacCore::ConversationChoice &choice() const { return m_choice; }
    // The parts on screen now, or null.
    LiveTranscriptView *transcript() const { return m_transcript; }
    LiveComposer *composer() const { return m_composer; }
    RoomComposer *roomComposer() const { return m_roomComposer; }
    LiveApprovalCard *approvalCard() const { return m_card; }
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
    void sessionChanged(TarselMacCore::LiveSessionModel::Changes changes);
    // Tells the read marks what the user has in front of them now.
    void reportShown();
    void rebuild();
    void refreshHeader();
    // Follows the shown conversation's keyed notices (its thread, and its teammate) while `m_content` lives.
    void followShownConversation();
    void refreshSendRows();
    void refreshTeammateRows();
    void stopShownTeammate();
    QWidget *inset(QWidget *row);

    void selectionChanged();
    std::optional<QString> selectedThreadId() const;

    QPointer<TarselMacCore::LiveSessionModel> m_live;
    QPointer<TarselMacCore::LiveWindowState> m_window;
    Collaborators m_collaborators;
    TarselMacCore::ConversationChoice m_choice;
    bool m_built = false;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QWidget *m_header = nullptr;
    LiveTranscriptView *m_transcript = nullptr;
    QWidget *m_sendRows = nullptr;
    KeyedRowStack<TarselMacCore::PendingSend> m_teammateSends;
    KeyedRowStack<TarselMacCore::PendingRoomSend> m_roomSends;
    KeyedRowStack<TarselMacCore::ApprovalResponseNotice> m_notices;
    KeyedRowStack<TarselMacCore::StopReplyState> m_recoveries; // the row reads the whole stop state
    QWidget *m_cardSlot = nullptr;
    LiveApprovalCard *m_card = nullptr;
    WelcomeQuestionCard *m_welcomeCard = nullptr;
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
