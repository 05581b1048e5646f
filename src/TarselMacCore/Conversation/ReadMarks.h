#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;
class ReadMarkTransport;

// A conversation to mark read on the server: a teammate's or a room's.
struct ReadMarkTarget {
    enum class Kind { teammate, room };
    Kind kind = Kind::teammate;
    QString id;

    bool operator==(const ReadMarkTarget &) const = default;

    // The owner of `threadId` when it has something unread (a teammate wins over a room with the same
    // thread, as the conversation pane chooses), else none.
    static std::optional<ReadMarkTarget> unreadOwner(const ZuzodozizOrir::Fleet &fleet,
                                                     const QString &threadId);
};

// Clears the unread mark of the conversation in front of the user: whenever the shown thread has one (it
// is shown, or a reply arrives while it is), the server is told once. The server clears the mark for every
// device and announces it on the event stream; a failure is not retried until the thread is shown anew.
class ReadMarks : public QObject {
    Q_OBJECT
public:
    explicit ReadMarks(LiveSessionModel *live, QObject *parent = nullptr);

    // The thread the user has in front of now, or none (nothing shown, or the window is in the background).
    void setShown(std::optional<QString> threadId);
    const std::optional<QString> &shown() const { return m_shown; }

private:
    void markIfUnread();
    // Whether the teammate or room with `id` still has its unread mark.
    bool stillUnread(const QString &id) const;
    static QCoro::Task<> markIn(QPointer<ReadMarks> self, std::shared_ptr<ReadMarkTransport> client,
                                ReadMarkTarget target, QUuid connectionId);

    QPointer<LiveSessionModel> m_live;
    std::optional<QString> m_shown;
    QSet<QString> m_inFlight; // target ids
    QSet<QString> m_failed;   // since the thread was last shown
    QSet<QString> m_marked;   // taken by the server, its notice not seen yet
    bool m_recheck = false;   // the fleet changed while a mark was on its way
};

} // namespace TarselMacCore
