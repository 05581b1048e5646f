#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMacCore/Composer/ComposerAttachment.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QCoro/QCoroTask>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace TarselMacCore {
class LiveSessionModel;
class WindowDrafts;
} // namespace TarselMacCore

namespace TarselMac {

class FilePicker;
class StopReplyButton;

// The session's one draft as a plain-text field that grows from one to five lines. Return submits,
// Shift+Return starts a new line; the text is written to the live session as it is typed.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maximumLines = 5;

    explicit ComposerField(TarselMacCore::LiveSessionModel *live, QWidget *parent = nullptr);
    // Shows the session's draft when it changed elsewhere.
    void followDraft();
    // From now on the field's text is the window's draft of the thread: typing stays in the window, and the
    // session is handed the text only when it is sent (`handOver`). Until that send ends, a change of the
    // session's draft (cleared once accepted, restored after a failure) shows while the text is still the
    // one handed over; what was typed since stays, and other windows' sends change nothing here.
    void keepIn(TarselMacCore::WindowDrafts *drafts, const QString &threadId);
    bool keepsWindowDraft() const { return m_drafts != nullptr; }
    // The text a send would take: the window's draft while it keeps one, otherwise the session's.
    QString draftText() const;
    // Runs one of the session's sends of its draft: a window's draft is handed over first, and the
    // session's answer (cleared once accepted, kept after a failure) is followed when it ends.
    void send(QCoro::Task<> (TarselMacCore::LiveSessionModel::*operation)());
    void handOver();
    void sendEnded();
    int visibleLines() const { return m_lines; }
    // Blank space left and right of the text.
    void setSidePadding(int side) { setViewportMargins(side, 12, side, 12); }

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    QPointer<TarselMacCore::LiveSessionModel> m_live;
    bool m_writing = false;
    int m_lines = 1;
    TarselMacCore::WindowDrafts *m_drafts = nullptr;
    QString m_threadId;
    void adoptSessionDraft();

    // While a send of this field runs: the session's draft as this field last saw it (or handed it over).
    std::optional<QString> m_sessionSeen;
};

// The removable chips of the attachments waiting to go out.
class AttachmentChips : public QWidget {
    Q_OBJECT
public:
    AttachmentChips(const QList<TarselMacCore::ComposerAttachment> &attachments,
                    std::function<void(const QString &id)> onRemove, QWidget *parent = nullptr);
};

// The message box of a teammate's conversation: the attachment notice, the chips, the attach button, the
// field, the send button and, while the teammate works or its stop is in flight, the stop button. Files
// come in by dropping local files on it or through the file picker.
class LiveComposer : public RoundedBox {
    Q_OBJECT
public:
    LiveComposer(TarselMacCore::LiveSessionModel *live, ZuzodozizOrir::Bot bot,
                 std::shared_ptr<FilePicker> picker, QWidget *parent = nullptr);

    void setBot(const ZuzodozizOrir::Bot &bot);
    // Keeps the field's text as the window's draft of this teammate's thread.
    void keepDraftsIn(TarselMacCore::WindowDrafts *drafts);
    // Follows the draft, attachments, notice and stop state of the session.
    void refresh();
    ComposerField *field() const { return m_field; }
    StopReplyButton *stopButton() const { return m_stop; }
    void send();
    void pickFiles();
    // Attaches the local files of a drop; false (the drop refused) when it holds none.
    bool dropUrls(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setDropTarget(bool on);
    void rebuildExtras();
    void refreshSendLook();

    QPointer<TarselMacCore::LiveSessionModel> m_live;
    ZuzodozizOrir::Bot m_bot;
    std::shared_ptr<FilePicker> m_picker;
    QWidget *m_notice;
    QLabel *m_noticeText;
    QWidget *m_chipsSlot;
    QList<TarselMacCore::ComposerAttachment> m_shownAttachments;
    ComposerField *m_field;
    SymbolButton *m_send;
    StopReplyButton *m_stop;
};

// The composer of a room: the same draft, no attachments and no stop button; it spans the pane.
class RoomComposer : public QWidget {
    Q_OBJECT
public:
    RoomComposer(TarselMacCore::LiveSessionModel *live, ZuzodozizOrir::Room room, QWidget *parent = nullptr);

    void setRoom(const ZuzodozizOrir::Room &room);
    // Keeps the field's text as the window's draft of this room's thread.
    void keepDraftsIn(TarselMacCore::WindowDrafts *drafts);
    void refresh();
    ComposerField *field() const { return m_field; }
    void send();

private:
    void refreshSendLook();

    QPointer<TarselMacCore::LiveSessionModel> m_live;
    ZuzodozizOrir::Room m_room;
    ComposerField *m_field;
    SymbolButton *m_send;
};

} // namespace TarselMac
