#include "TarselMacCore/LiveSession/SendStore.h"

#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <algorithm>

namespace TarselMacCore {

namespace {

template <typename Entry> bool replaceIn(QList<Entry> &list, const Entry &entry)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const Entry &e) { return e.id == entry.id; });
    if (it == list.end())
        return false;
    *it = entry;
    return true;
}

template <typename Entry> bool removeId(QList<Entry> &list, const QString &id)
{
    return list.removeIf([&](const Entry &e) { return e.id == id; }) > 0;
}

} // namespace

bool SendStore::replace(const PendingSend &entry)
{
    return replaceIn(m_teammate, entry);
}

bool SendStore::replace(const PendingRoomSend &entry)
{
    return replaceIn(m_room, entry);
}

bool SendStore::dismissTeammateSend(const QString &id)
{
    return m_teammate.removeIf([&](const PendingSend &send) {
        return send.id == id && !send.state.is(SendStatus::Kind::sending);
    }) > 0;
}

bool SendStore::dismissRoomSend(const QString &id)
{
    return removeId(m_room, id);
}

bool SendStore::removeTeammateSend(const QString &id)
{
    return removeId(m_teammate, id);
}

bool SendStore::removeRoomSend(const QString &id)
{
    return removeId(m_room, id);
}

SendStore::Touched SendStore::messageArrived(const QString &threadId, const QString &messageId)
{
    Touched touched;
    const auto send = std::find_if(m_teammate.cbegin(), m_teammate.cend(),
                                   [&](const PendingSend &entry) { return entry.messageId == messageId; });
    if (send != m_teammate.cend())
        touched.teammate = removeId(m_teammate, QString(send->id));
    const auto roomSend = std::find_if(m_room.cbegin(), m_room.cend(), [&](const PendingRoomSend &entry) {
        return entry.threadId == threadId && entry.messageId == messageId;
    });
    if (roomSend != m_room.cend())
        touched.room = removeId(m_room, QString(roomSend->id));
    return touched;
}

bool SendStore::removeTeammateThread(const QString &threadId)
{
    return m_teammate.removeIf([&](const PendingSend &send) { return send.threadId == threadId; }) > 0;
}

bool SendStore::removeRoomThread(const QString &threadId)
{
    return m_room.removeIf([&](const PendingRoomSend &send) { return send.threadId == threadId; }) > 0;
}

SendStore::Touched SendStore::reloaded(const std::function<bool(const QString &messageId)> &held)
{
    Touched touched;
    touched.teammate = m_teammate.removeIf([&](const PendingSend &send) {
        if (send.messageId)
            return held(*send.messageId);
        return !send.state.is(SendStatus::Kind::sending) && !send.keptUntilDismissed;
    }) > 0;
    touched.room = m_room.removeIf([&](const PendingRoomSend &send) {
        return send.status.is(SendStatus::Kind::accepted) && send.messageId && held(*send.messageId);
    }) > 0;
    return touched;
}

SendStore::Touched SendStore::clear()
{
    const Touched touched{!m_teammate.isEmpty(), !m_room.isEmpty()};
    m_teammate.clear();
    m_room.clear();
    return touched;
}

bool SendStore::isRoomSendBlocked(const QString &threadId, const QString &draft) const
{
    const QString text = ZuzodozizOrir::ComposerText::normalized(draft);
    if (text.isEmpty())
        return false;
    for (const PendingRoomSend &send : m_room) {
        if (send.threadId != threadId)
            continue;
        switch (send.status.kind) {
        case SendStatus::Kind::sending:
            return true;
        case SendStatus::Kind::accepted:
        case SendStatus::Kind::acceptedUntracked:
        case SendStatus::Kind::unknown:
            if (send.text == text)
                return true;
            break;
        case SendStatus::Kind::reported:
        case SendStatus::Kind::rejected:
            break;
        }
    }
    return false;
}

} // namespace TarselMacCore
