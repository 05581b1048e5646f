#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QStackedWidget;

namespace TarselMacCore {
class LiveWindowState;
class TranscriptListModel;
class TranscriptStore;
} // namespace TarselMacCore

namespace TarselMac {

// The transcript list with the revealed message's highlight drawn behind its row.
class TranscriptListView : public MessageListView {
    Q_OBJECT
public:
    using MessageListView::MessageListView;
    void setHighlighted(std::optional<QString> messageId, std::function<int(const QString &)> rowOf);
    const std::optional<QString> &highlighted() const { return m_highlighted; }

    // The rows' column is at most this wide, centred.
    static constexpr int columnWidth = 720;

protected:
    void paintBehindRows(QPainter &painter, const QRegion &region) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<QString> m_highlighted;
    std::function<int(const QString &)> m_rowOf;
};

// One thread's messages, painted rows in a list (no widget per message), or a greeting while the thread
// is empty. While the reader is within 112 pixels of the end it follows new messages and a growing last
// reply; once the reader scrolls up it leaves the position alone, and a message that arrives below then
// brings up a "New messages" button that goes to the end. A reveal request for a message of this thread
// centres that message and highlights it for 2.5 seconds.
//
// It reads the thread's store alone (the session makes one per thread on first use), so a view can follow
// a thread before its first message; without a store it only greets.
class LiveTranscriptView : public QWidget {
    Q_OBJECT
public:
    LiveTranscriptView(TarselMacCore::TranscriptStore *store, bool isRoom,
                       ConversationDelay delay = defaultConversationDelay(), QWidget *parent = nullptr);

    const QString &threadId() const { return m_threadId; }
    TranscriptListView *list() const { return m_list; }
    bool isNearBottom() const { return m_nearBottom; }
    const std::optional<QString> &focusedMessageId() const { return m_list->highlighted(); }
    bool showsEmptyState() const;
    // The button that says messages arrived below the part being read, and goes to the end.
    QPushButton *newMessagesButton() const { return m_newMessages; }
    // The teammate whose conversation this is, whose name signs its replies.
    void setTeammateName(const QString &name);
    void setSpeaker(ReplySpeaker *speaker);
    // Other words for the empty thread's greeting (the offline demo's sample conversations have their own).
    void setEmptyText(const QString &title, const QString &note);
    // Whether the rows take the workbench's compact form. Read from the shell around the view each time
    // it shows (the shell rebuilds its content when the layout preference flips); a test may set it.
    void setWorkbenchLayout(bool on);
    bool workbenchLayout() const;

    // Centres and highlights the requested message when it is one of this thread's; each request once.
    void applyReveal(const std::optional<TarselMacCore::RevealRequest> &request);
    // Follows the window's reveal requests; the one published last shows once the view has appeared and
    // scrolled to the end.
    void followReveals(TarselMacCore::LiveWindowState *window);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void measureNearBottom();
    void followEnd(bool arrival);
    void scrollToEnd();
    void lastMessageMayHaveChanged();
    void refreshPage();
    void showNewMessages();
    void jumpToEnd();
    void placeNewMessages();

    QString m_threadId;
    std::optional<TarselMacCore::RevealRequest> m_initialReveal;
    ConversationDelay m_delay;
    TarselMacCore::TranscriptListModel *m_rows;
    QStackedWidget *m_pages;
    TranscriptListView *m_list;
    QPushButton *m_newMessages;
    bool m_nearBottom = true;
    std::optional<QString> m_lastId;
    std::optional<QString> m_lastText;
    std::optional<QUuid> m_lastReveal;
};

} // namespace TarselMac
