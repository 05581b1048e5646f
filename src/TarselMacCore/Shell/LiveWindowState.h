#pragma once

#include "TarselMacCore/Composer/ComposerAttachment.h"
#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// What one main window keeps of the signed-in session for itself: the conversation it shows, the latest
// request to show a thread (and scroll to a message), and per thread what its composer holds (the draft,
// the attachments and the attachment notice). Two windows on one account choose, type and attach
// independently; the session is handed a message only when it is sent.
//
// A teammate's message leaves the composer (draft, attachments and notice) when its send starts, so the
// next one can be sent while it is on its way; a failed one keeps its text on its entry, from where one
// action puts it back. A room's draft stays until the room has taken the message, and then goes only when
// it was not changed meanwhile; one room send at a time.
//
// Every change is announced for its thread, so that only the composer of that thread looks again.
class LiveWindowState : public QObject {
    Q_OBJECT
public:
    explicit LiveWindowState(LiveSessionModel *live, QObject *parent = nullptr);

    LiveSessionModel *session() const;
    // The state of the window that holds `object`: the one made as a child of the nearest ancestor
    // (the object included) that has one, else the one anywhere in its window; null outside a signed-in
    // window.
    static LiveWindowState *of(const QObject *object);

    const std::optional<QString> &selectedThreadId() const { return m_selected; }
    void setSelectedThreadId(std::optional<QString> threadId);
    // The latest request to show a thread; kept when the session ends, dropped when another conversation
    // is chosen.
    const std::optional<RevealRequest> &revealRequest() const { return m_reveal; }
    // Selects the thread and publishes a new request (also for the place requested last).
    void reveal(const QString &threadId, std::optional<QString> messageId = std::nullopt);

    QString draft(const QString &threadId) const;
    void setDraft(const QString &threadId, const QString &text);
    // Puts text for a teammate into its draft (after a blank line when the draft holds text) and shows that
    // teammate; blank text or an unknown teammate changes nothing.
    void prepareDraft(const QString &text, const QString &botId);

    QList<ComposerAttachment> attachments(const QString &threadId) const;
    std::optional<QString> attachmentNotice(const QString &threadId) const;
    // Appends pasted text while fewer than the most attachments are present; empty text changes nothing.
    void attachPaste(const QString &threadId, const QString &text);
    // Adds files in order (the session reads or uploads each); the problems become the thread's notice,
    // which replaces the one before. Never throws.
    QCoro::Task<> attach(QString threadId, QList<QString> filePaths);
    void removeAttachment(const QString &threadId, const QString &id);
    void dismissAttachmentNotice(const QString &threadId);

    // Something to send, and for a room no send of it on its way from this window.
    bool canSendDraft(const QString &threadId) const;
    // A room send of the thread is on its way from this window.
    bool isSending(const QString &threadId) const { return m_sending.contains(threadId); }
    // Sends the thread's draft: a teammate's with its attachments, emptying the composer as it starts; a
    // room's without, keeping the draft until the room accepts it (nothing while one is on its way).
    QCoro::Task<SendOutcome> send(QString threadId);
    // Puts a failed send's text and attachments back into its thread's composer (after what the composer
    // holds) and removes its entry; false when the send is not a failed one of this session.
    bool putBack(const QString &sendId);

Q_SIGNALS:
    void selectionChanged();
    void revealRequested(const TarselMacCore::RevealRequest &request);
    void draftChanged(const QString &threadId);
    // The thread's attachments or its notice.
    void attachmentsChanged(const QString &threadId);
    // A room send of the thread started or ended.
    void sendingChanged(const QString &threadId);

private:
    struct Composer {
        QString draft;
        QList<ComposerAttachment> attachments;
        std::optional<QString> notice;

        bool isEmpty() const { return draft.isEmpty() && attachments.isEmpty() && !notice; }
    };

    static QCoro::Task<> attachIn(QPointer<LiveWindowState> self, QPointer<LiveSessionModel> live,
                                  QString threadId, QList<QString> filePaths);
    static QCoro::Task<SendOutcome> sendIn(QPointer<LiveWindowState> self, QString threadId, QString draft,
                                           QCoro::Task<SendOutcome> sending);
    void roomSendEnded(const QString &threadId, const QString &handed, const SendOutcome &outcome);
    void setComposer(const QString &threadId, Composer composer);
    void chooseFirstConversation();
    void sessionEnded();
    void threadRemoved(const QString &threadId, const std::optional<QString> &next);

    QPointer<LiveSessionModel> m_live;
    std::optional<QString> m_selected;
    std::optional<RevealRequest> m_reveal;
    QHash<QString, Composer> m_composers;
    QSet<QString> m_sending;
};

} // namespace TarselMacCore
