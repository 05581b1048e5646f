/*
 * Keeps the fleet as one value and turns each edit into row signals that a list view can follow,
 * with rooms numbered after the teammates. An insertion or removal is announced before and after
 * the list is touched; a replacement in place is announced once it is done. The upserts and
 * removals find their row by id and finish with `assigned`, after the row signals, so its
 * listeners see the finished value.
 */
#include "TarselMacCore/LiveSession/FleetStore.h"

namespace TarselMacCore {

namespace {

// Gives the first match, or -1, so a duplicate id further on goes unseen until the first is gone.
template <typename T> qsizetype indexOfId(const QList<T> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace

FleetStore::FleetStore(QObject *parent)
    : QObject(parent)
{
}

void FleetStore::assign(ZuzodozizOrir::Fleet fleet)
{
    Q_EMIT aboutToReset();
    m_fleet = std::move(fleet);
    Q_EMIT wasReset();
    Q_EMIT assigned();
}

void FleetStore::upsertBot(const ZuzodozizOrir::Bot &bot, NewAt where)
{
    const qsizetype index = indexOfId(m_fleet.bots, bot.id);
    if (index >= 0) {
        // Assigning the whole record would overwrite the held messages, so they are moved out and
        // put back; those in `bot` are dropped.
        auto messages = std::move(m_fleet.bots[index].messages);
        m_fleet.bots[index] = bot;
        m_fleet.bots[index].messages = std::move(messages);
        Q_EMIT changed(index);
    } else if (where == NewAt::front) {
        Q_EMIT aboutToInsert(0);
        m_fleet.bots.prepend(bot);
        m_fleet.bots.first().messages.reset();
        Q_EMIT inserted(0);
    } else {
        const qsizetype row = m_fleet.bots.size();
        Q_EMIT aboutToInsert(row);
        m_fleet.bots.append(bot);
        Q_EMIT inserted(row);
    }
    Q_EMIT assigned();
}

bool FleetStore::removeBot(const QString &botId)
{
    bool found = false;
    // The search restarts after each removal because later rows have moved up: removing a from [a,
    // b, a] announces row 0, then row 1.
    for (qsizetype index = indexOfId(m_fleet.bots, botId); index >= 0;
         index = indexOfId(m_fleet.bots, botId)) {
        found = true;
        Q_EMIT aboutToRemove(index);
        m_fleet.bots.removeAt(index);
        Q_EMIT removed(index);
    }
    Q_EMIT assigned();
    return found;
}

void FleetStore::upsertRoom(const ZuzodozizOrir::Room &room, NewAt where)
{
    const qsizetype index = indexOfId(m_fleet.groups, room.id);
    // With 3 teammates, the room at index 1 is row 4.
    const qsizetype offset = m_fleet.bots.size();
    if (index >= 0) {
        auto messages = std::move(m_fleet.groups[index].messages);
        m_fleet.groups[index] = room;
        m_fleet.groups[index].messages = std::move(messages);
        Q_EMIT changed(offset + index);
    } else if (where == NewAt::front) {
        Q_EMIT aboutToInsert(offset);
        m_fleet.groups.prepend(room);
        m_fleet.groups.first().messages.reset();
        Q_EMIT inserted(offset);
    } else {
        const qsizetype row = offset + m_fleet.groups.size();
        Q_EMIT aboutToInsert(row);
        m_fleet.groups.append(room);
        Q_EMIT inserted(row);
    }
    Q_EMIT assigned();
}

bool FleetStore::removeRoom(const QString &roomId)
{
    bool found = false;
    const qsizetype offset = m_fleet.bots.size();
    for (qsizetype index = indexOfId(m_fleet.groups, roomId); index >= 0;
         index = indexOfId(m_fleet.groups, roomId)) {
        found = true;
        Q_EMIT aboutToRemove(offset + index);
        m_fleet.groups.removeAt(index);
        Q_EMIT removed(offset + index);
    }
    Q_EMIT assigned();
    return found;
}

} // namespace TarselMacCore

#include "moc_FleetStore.cpp"
