#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace TarselMacCore {

// Teammate and room messages on their way, each list in the order the messages were sent, with the rules of
// when an entry goes. Every change answers which of the two lists it touched and announces, once per thread
// it changed, that thread's sends; the asynchronous sends themselves stay with the session, which knows the
// connection.
class SendStore : public QObject {
    Q_OBJECT
public:
    explicit SendStore(QObject *parent = nullptr);

    struct Touched {
        bool teammate = false;
        bool room = false;

        explicit operator bool() const { return teammate || room; }
        Touched &operator|=(Touched other)
        {
            teammate |= other.teammate;
            room |= other.room;
            return *this;
        }
    };

    const QList<PendingSend> &teammateSends() const { return m_teammate; }
    const QList<PendingRoomSend> &roomSends() const { return m_room; }

    void add(PendingSend entry);
    void add(PendingRoomSend entry);
    // Replaces, in place, the entry with the same id; an entry already removed is never added back. An
    // entry replaced by an equal one changes nothing and announces nothing.
    bool replace(const PendingSend &entry);
    bool replace(const PendingRoomSend &entry);
    // The user's dismissal: a teammate send only once it is no longer on its way, a room send at any time.
    bool dismissTeammateSend(const QString &id);
    bool dismissRoomSend(const QString &id);
    bool removeTeammateSend(const QString &id);
    bool removeRoomSend(const QString &id);
    // A user message arrived in a thread: the sends that were waiting for it are done.
    Touched messageArrived(const QString &threadId, const QString &messageId);
    // A teammate or a room went with its thread.
    bool removeTeammateThread(const QString &threadId);
    bool removeRoomThread(const QString &threadId);
    // After the transcripts were reloaded: sends whose message they hold are done; failed teammate sends go
    // unless the user has to dismiss them; a teammate send still on its way stays.
    Touched reloaded(const std::function<bool(const QString &messageId)> &held);
    Touched clear();

    // One send per room at a time, and no second copy of a text the room may already hold.
    bool isRoomSendBlocked(const QString &threadId, const QString &draft) const;

Q_SIGNALS:
    // The thread's teammate sends changed: one added, changed or gone.
    void teammateSendsChanged(const QString &threadId);
    // The thread's room sends changed.
    void roomSendsChanged(const QString &threadId);

private:
    // Removes the entries `remove` picks and announces each thread that lost one; true when one went.
    template <typename Entry, typename Pick>
    bool removeWhere(QList<Entry> &list, Pick remove, void (SendStore::*announce)(const QString &));
    template <typename Entry>
    bool replaceIn(QList<Entry> &list, const Entry &entry, void (SendStore::*announce)(const QString &));

    QList<PendingSend> m_teammate;
    QList<PendingRoomSend> m_room;
};

} // namespace TarselMacCore
