#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMacCore/Composer/ComposerAttachment.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;

namespace TarselMacCore {
class FleetStore;
class LiveSessionModel;
class LiveWindowState;
class SendStore;
} // namespace TarselMacCore

namespace TarselMac {

class FilePicker;

// What a teammate's composer reads of the session: the teammate's current record (its name and whether
// it works now) and its stop state, with the stop requests.
struct ComposerLinks {
    QPointer<TarselMacCore::FleetStore> fleet;
    StopLinks stops;

    static ComposerLinks of(TarselMacCore::LiveSessionModel *live);
};

// One thread's draft in a plain-text field that grows from one to five lines. Return submits,
// Shift+Return starts a new line. The field owns its text while the user types: each keystroke is kept as
// the window's draft of the thread and reaches no one else; the field shows a change of that draft made
// elsewhere (a prepared text, a draft cleared once its send was accepted).
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maximumLines = 5;

    ComposerField(TarselMacCore::LiveWindowState *window, QString threadId, QWidget *parent = nullptr);
    const QString &threadId() const { return m_threadId; }
    int visibleLines() const { return m_lines; }
    // Blank space left and right of the text.
    void setSidePadding(int side) { setViewportMargins(side, 12, side, 12); }
    // The words shown while the field is empty, also its accessible name. Qt 6.4 redraws an empty field
    // only when its placeholder appears or goes, not when its words change: a teammate renamed while its
    // conversation is open would keep its old name in the field until something else drew it.
    void setPrompt(const QString &prompt);

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    void followDraft(const QString &threadId);

    QPointer<TarselMacCore::LiveWindowState> m_window;
    QString m_threadId;
    bool m_writing = false;
    int m_lines = 1;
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
// come in by dropping local files on it or through the file picker. What it holds is the window's, kept
// for the teammate's thread.
class LiveComposer : public RoundedBox {
    Q_OBJECT
public:
    LiveComposer(ComposerLinks links, TarselMacCore::LiveWindowState *window, ZuzodozizOrir::Bot bot,
                 std::shared_ptr<FilePicker> picker, QWidget *parent = nullptr);

    void setBot(const ZuzodozizOrir::Bot &bot);
    // Follows the teammate's record and stop state.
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
    void refreshAttachments();
    void refreshSendLook();

    ComposerLinks m_links;
    QPointer<TarselMacCore::LiveWindowState> m_window;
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

// The composer of a room: the window's draft of the room's thread, no attachments and no stop button; it
// spans the pane.
class RoomComposer : public QWidget {
    Q_OBJECT
public:
    // `sends` tells whether the room is still sending or may already hold the text.
    RoomComposer(QPointer<TarselMacCore::SendStore> sends, TarselMacCore::LiveWindowState *window,
                 ZuzodozizOrir::Room room, QWidget *parent = nullptr);

    void setRoom(const ZuzodozizOrir::Room &room);
    // Follows the room's record and its sends (a send on its way blocks another).
    void refresh();
    ComposerField *field() const { return m_field; }
    void send();

private:
    void refreshSendLook();

    QPointer<TarselMacCore::SendStore> m_sends;
    QPointer<TarselMacCore::LiveWindowState> m_window;
    ZuzodozizOrir::Room m_room;
    ComposerField *m_field;
    SymbolButton *m_send;
};

} // namespace TarselMac
