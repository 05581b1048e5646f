#pragma once

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace TarselMacCore {

// The session's change notices, keyed by what changed: a thread, a teammate or a room. Changes noted during
// one turn of the event loop are delivered together at the start of the next, once per entity, with every
// flag noted for it; a subscriber hears only of the entity it asked for. `anyChanged` follows each delivery
// for the few listeners that truly need "something changed" (the tray, the badge).
class SessionChanges : public QObject {
    Q_OBJECT
public:
    enum Flag : quint32 {
        Transcript = 1u << 0,   // a thread's messages: added, patched, or the whole page replaced
        PendingSends = 1u << 1, // a thread's teammate or room sends on their way
        Approval = 1u << 2,     // the answer state of an approval card in a thread
        Stop = 1u << 3,         // a teammate's stop request and its outcome
        Record = 1u << 4,       // a teammate's or room's record (name, busy, unread, placement ...)
        Added = 1u << 5,        // the teammate or room is new in the fleet
        Removed = 1u << 6,      // the teammate or room left the fleet, or the thread its transcript
        AccountIndex = 1u << 7, // the teammate's record in the account's bot index came, changed or went
        FileConflict = 1u << 8, // the teammate's file came into conflict between two devices, or left it
    };
    Q_DECLARE_FLAGS(Flags, Flag)
    enum class Entity { thread, teammate, room };
    using Handler = std::function<void(Flags)>;

    // Delivers in the next turn by itself, or, for an owner that delivers at its own moment (the live
    // session, after it has noted what its tables changed), only when `deliver` is called.
    enum class Delivery { nextTurn, byOwner };
    explicit SessionChanges(Delivery delivery = Delivery::nextTurn, QObject *parent = nullptr);

    // Notes a change; delivered in the next turn together with the rest of this turn's changes.
    void note(Entity entity, const QString &id, Flags flags);
    void noteThread(const QString &threadId, Flags flags) { note(Entity::thread, threadId, flags); }
    void noteTeammate(const QString &botId, Flags flags) { note(Entity::teammate, botId, flags); }
    void noteRoom(const QString &roomId, Flags flags) { note(Entity::room, roomId, flags); }

    // Calls `handler` once per turn in which the entity changed, with the flags noted for it, until
    // `context` is destroyed or the subscription is ended. Returns the subscription's id.
    int subscribe(Entity entity, const QString &id, QObject *context, Handler handler);
    void unsubscribe(int subscription);

    // What has been noted and not delivered yet (for tests and the benchmark).
    Flags pending(Entity entity, const QString &id) const;
    // Delivers at once what has been noted (the event loop does it otherwise).
    void deliver();

Q_SIGNALS:
    void anyChanged();

private:
    struct Key {
        Entity entity;
        QString id;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, int(key.entity), key.id); }
    struct Subscriber {
        int id;
        QPointer<QObject> context;
        bool hasContext;
        Handler handler;
    };

    QHash<Key, Flags> m_noted;
    QList<Key> m_order; // delivery follows the order of the first note in a turn
    QHash<Key, QList<Subscriber>> m_subscribers;
    QHash<int, Key> m_subscriptionKeys;
    int m_nextSubscription = 1;
    Delivery m_delivery;
    bool m_scheduled = false;
};

} // namespace TarselMacCore

Q_DECLARE_OPERATORS_FOR_FLAGS(TarselMacCore::SessionChanges::Flags)
