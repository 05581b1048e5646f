/*
 * Keeps teammate and room sends in two lists until something ends them. An entry enters through
 * `add`, is swapped by `replace` as its status moves on, and leaves by dismissal, by its message
 * arriving, by a reload or with its thread. Removals share one template and replacements another;
 * both change the list first and emit afterwards, so a directly connected slot already sees the
 * new contents.
 */
#include "TarselMacCore/LiveSession/SendStore.h"

#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <algorithm>

namespace TarselMacCore {

SendStore::SendStore(QObject *parent)
    : QObject(parent)
{
}

template <typename Entry, typename Pick>
bool SendStore::removeWhere(QList<Entry> &list, Pick remove, void (SendStore::*announce)(const QString &))
{
    // Threads are collected during the removal and announced after it, since a slot that changed
    // the list inside `removeIf` would disturb the pass. Removing entries of threads A, B, A emits
    // A, then B.
    QStringList threads;
    const qsizetype removed = list.removeIf([&](const Entry &entry) {
        if (!remove(entry))
            return false;
        if (!threads.contains(entry.threadId))
            threads.append(entry.threadId);
        return true;
    });
    for (const QString &thread : threads)
        Q_EMIT(this->*announce)(thread);
    return removed > 0;
}

template <typename Entry>
bool SendStore::replaceIn(QList<Entry> &list, const Entry &entry,
                          void (SendStore::*announce)(const QString &))
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const Entry &e) { return e.id == entry.id; });
    if (it == list.end())
        return false;
    // True means the entry was found, not that something changed.
    if (*it == entry)
        return true;
    // Copied before the assignment overwrites it: an entry moved from thread A to B announces
    // both.
    const QString before = it->threadId;
    *it = entry;
    Q_EMIT(this->*announce)(before);
    if (entry.threadId != before)
        Q_EMIT(this->*announce)(entry.threadId);
    return true;
}

void SendStore::add(PendingSend entry)
{
    // Copied first, because the entry is moved from before the signal goes out.
    const QString thread = entry.threadId;
    m_teammate.append(std::move(entry));
    Q_EMIT teammateSendsChanged(thread);
}

void SendStore::add(PendingRoomSend entry)
{
    const QString thread = entry.threadId;
    m_room.append(std::move(entry));
    Q_EMIT roomSendsChanged(thread);
}

bool SendStore::replace(const PendingSend &entry)
{
    return replaceIn(m_teammate, entry, &SendStore::teammateSendsChanged);
}

bool SendStore::replace(const PendingRoomSend &entry)
{
    return replaceIn(m_room, entry, &SendStore::roomSendsChanged);
}

bool SendStore::dismissTeammateSend(const QString &id)
{
    return removeWhere(
        m_teammate,
        [&](const PendingSend &send) { return send.id == id && !send.state.is(SendStatus::Kind::sending); },
        &SendStore::teammateSendsChanged);
}

bool SendStore::dismissRoomSend(const QString &id)
{
    return removeRoomSend(id);
}

bool SendStore::removeTeammateSend(const QString &id)
{
    return removeWhere(
        m_teammate, [&](const PendingSend &send) { return send.id == id; }, &SendStore::teammateSendsChanged);
}

bool SendStore::removeRoomSend(const QString &id)
{
    return removeWhere(
        m_room, [&](const PendingRoomSend &send) { return send.id == id; }, &SendStore::roomSendsChanged);
}

SendStore::Touched SendStore::messageArrived(const QString &threadId, const QString &messageId)
{
    Touched touched;
    // Matches on the message id alone, whereas rooms also compare the thread. An entry without a
    // message id matches nothing.
    const auto send = std::find_if(m_teammate.cbegin(), m_teammate.cend(),
                                   [&](const PendingSend &entry) { return entry.messageId == messageId; });
    // The id is copied because the removal would otherwise compare against a string inside the
    // list it is rearranging.
    if (send != m_teammate.cend())
        touched.teammate = removeTeammateSend(QString(send->id));
    const auto roomSend = std::find_if(m_room.cbegin(), m_room.cend(), [&](const PendingRoomSend &entry) {
        return entry.threadId == threadId && entry.messageId == messageId;
    });
    if (roomSend != m_room.cend())
        touched.room = removeRoomSend(QString(roomSend->id));
    return touched;
}

bool SendStore::removeTeammateThread(const QString &threadId)
{
    return removeWhere(
        m_teammate, [&](const PendingSend &send) { return send.threadId == threadId; },
        &SendStore::teammateSendsChanged);
}

bool SendStore::removeRoomThread(const QString &threadId)
{
    return removeWhere(
        m_room, [&](const PendingRoomSend &send) { return send.threadId == threadId; },
        &SendStore::roomSendsChanged);
}

SendStore::Touched SendStore::reloaded(const std::function<bool(const QString &messageId)> &held)
{
    Touched touched;
    touched.teammate = removeWhere(
        m_teammate,
        [&](const PendingSend &send) {
            // Once a message id is known, only the transcript decides: even an entry kept until
            // dismissed goes when its message is held, and a rejected one stays when it is not.
            if (send.messageId)
                return held(*send.messageId);
            return !send.state.is(SendStatus::Kind::sending) && !send.keptUntilDismissed;
        },
        &SendStore::teammateSendsChanged);
    touched.room = removeWhere(
        m_room,
        [&](const PendingRoomSend &send) {
            // Stricter than for teammates: rejected, unknown and untracked room sends survive a
            // reload.
            return send.status.is(SendStatus::Kind::accepted) && send.messageId && held(*send.messageId);
        },
        &SendStore::roomSendsChanged);
    return touched;
}

SendStore::Touched SendStore::clear()
{
    Touched touched;
    touched.teammate = removeWhere(
        m_teammate, [](const PendingSend &) { return true; }, &SendStore::teammateSendsChanged);
    touched.room = removeWhere(
        m_room, [](const PendingRoomSend &) { return true; }, &SendStore::roomSendsChanged);
    return touched;
}

bool SendStore::isRoomSendBlocked(const QString &threadId, const QString &draft) const
{
    // Stored texts are compared with the normalised draft, so they have to be in the same form to
    // match.
    const QString text = ZuzodozizOrir::ComposerText::normalized(draft);
    if (text.isEmpty())
        return false;
    for (const PendingRoomSend &send : m_room) {
        if (send.threadId != threadId)
            continue;
        // A send still under way blocks any text; an earlier "hi" of unknown delivery blocks only
        // another "hi"; a rejected one blocks nothing, so its text can be tried again.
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

#include "moc_SendStore.cpp"
