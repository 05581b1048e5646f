#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"

#include <QObject>

namespace TarselMacCore {

// The account's teammates and rooms. Rows for views count the teammates first, then the rooms. Every
// change is announced precisely; `assigned` follows each change of the whole fleet value, which is where
// the session keeps the account's bot index in step.
class FleetStore : public QObject {
    Q_OBJECT
public:
    explicit FleetStore(QObject *parent = nullptr);

    const ZuzodozizOrir::Fleet &fleet() const { return m_fleet; }
    qsizetype rowCount() const { return m_fleet.bots.size() + m_fleet.groups.size(); }

    // Replaces everything (a roster load, or the empty fleet at sign-out).
    void assign(ZuzodozizOrir::Fleet fleet);
    // Where a teammate or room that is not held yet goes: frames append, what the user just made goes first.
    enum class NewAt { end, front };
    // Replaces the teammate with the same id in place, keeping the held messages, or adds it (at the front
    // without messages).
    void upsertBot(const ZuzodozizOrir::Bot &bot, NewAt where = NewAt::end);
    // Removes every teammate with the id; true when one was there.
    bool removeBot(const QString &botId);
    void upsertRoom(const ZuzodozizOrir::Room &room, NewAt where = NewAt::end);
    bool removeRoom(const QString &roomId);

Q_SIGNALS:
    void aboutToInsert(qsizetype row);
    void inserted(qsizetype row);
    void changed(qsizetype row);
    void aboutToRemove(qsizetype row);
    void removed(qsizetype row);
    void aboutToReset();
    void wasReset();
    // After every change of the fleet value, whatever its size.
    void assigned();

private:
    ZuzodozizOrir::Fleet m_fleet;
};

} // namespace TarselMacCore
