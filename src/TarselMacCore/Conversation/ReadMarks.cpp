/*
 * Tells the server that the shown conversation was read, without repeating a mark it has already
 * sent. Setting the shown thread and changes of the fleet or session state both lead to
 * `markIfUnread`, which picks the target and starts `markIn`. Three sets of ids hold it back:
 * marks in flight, marks that failed, and marks taken while the fleet still shows the conversation
 * unread.
 */
#include "TarselMacCore/Conversation/ReadMarks.h"

#include "TarselMacCore/Conversation/ReadMarkTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Logging.h"

#include <utility>

namespace TarselMacCore {

std::optional<ReadMarkTarget> ReadMarkTarget::unreadOwner(const ZuzodozizOrir::Fleet &fleet,
                                                          const QString &threadId)
{
    if (threadId.isEmpty())
        return std::nullopt;
    for (const auto &bot : fleet.bots) {
        // The first owner ends the search even when it has nothing unread, so a room with the same
        // thread is not considered.
        if (bot.threadId == threadId)
            return bot.unread ? std::optional(ReadMarkTarget{Kind::teammate, bot.id}) : std::nullopt;
    }
    for (const auto &room : fleet.groups) {
        if (room.threadId == threadId)
            return room.unread ? std::optional(ReadMarkTarget{Kind::room, room.id}) : std::nullopt;
    }
    return std::nullopt;
}

ReadMarks::ReadMarks(LiveSessionModel *live, QObject *parent)
    : QObject(parent)
    , m_live(live)
{
    if (live) {
        connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            if (changes & (LiveSessionModel::FleetChanged | LiveSessionModel::StateChanged))
                markIfUnread();
        });
    }
}

void ReadMarks::setShown(std::optional<QString> threadId)
{
    // Showing the same thread again keeps its failure; switching to another thread or to none
    // forgets it.
    if (threadId != m_shown)
        m_failed.clear();
    m_shown = std::move(threadId);
    markIfUnread();
}

void ReadMarks::markIfUnread()
{
    if (!m_live)
        return;
    // A mark the server took stays taken until the fleet shows the conversation read; then a new reply
    // can make it unread again.
    for (auto it = m_marked.begin(); it != m_marked.end();) {
        if (stillUnread(*it))
            ++it;
        else
            it = m_marked.erase(it);
    }
    if (!m_shown)
        return;
    const std::optional<ReadMarkTarget> target = ReadMarkTarget::unreadOwner(m_live->fleet(), *m_shown);
    if (!target || m_failed.contains(target->id) || m_marked.contains(target->id))
        return;
    if (m_inFlight.contains(target->id)) {
        // Perhaps a reply that came after the mark was sent: look again once the server has answered.
        m_recheck = true;
        return;
    }
    const std::shared_ptr<ReadMarkTransport> client = m_live->contracts().readMarks;
    if (!client)
        return;
    // Must come before the coroutine starts, since it runs at once up to its first suspension and
    // removes the id when done.
    m_inFlight.insert(target->id);
    auto task = markIn(QPointer(this), client, *target, m_live->connectionId());
    // Dropping the task does not cancel it; the coroutine runs on and checks for itself whether
    // the model still exists.
    Q_UNUSED(task);
}

QCoro::Task<> ReadMarks::markIn(QPointer<ReadMarks> self, std::shared_ptr<ReadMarkTransport> client,
                                ReadMarkTarget target, QUuid connectionId)
{
    bool ok = true;
    try {
        auto marking = target.kind == ReadMarkTarget::Kind::teammate ? client->markTeammateRead(target.id)
                                                                     : client->markRoomRead(target.id);
        co_await std::move(marking);
    } catch (const std::exception &error) {
        ok = false;
        qCWarning(lcLiveSession) << "could not mark a conversation read:" << error.what();
    }
    if (!self)
        co_return;
    // Done before the connection check, so that a reply from an old connection still frees the id
    // for a later mark.
    self->m_inFlight.remove(target.id);
    // A result from an earlier connection counts neither as failed nor as taken.
    if (!self->m_live || !self->m_live->isCurrent(connectionId))
        co_return;
    if (!ok) {
        self->m_failed.insert(target.id);
        co_return;
    }
    // The flag is reset first because the new look may set it again. The id is not added to the
    // taken marks here, so a conversation still unread gets a second mark.
    if (std::exchange(self->m_recheck, false))
        self->markIfUnread();
    else if (self->stillUnread(target.id))
        self->m_marked.insert(target.id); // the server's notice of it is on its way
}

// An id no longer in the fleet counts as read, which lets `markIfUnread` drop its taken mark.
bool ReadMarks::stillUnread(const QString &id) const
{
    if (!m_live)
        return false;
    const ZuzodozizOrir::Fleet &fleet = m_live->fleet();
    for (const auto &bot : fleet.bots) {
        if (bot.id == id)
            return bot.unread;
    }
    for (const auto &room : fleet.groups) {
        if (room.id == id)
            return room.unread;
    }
    return false;
}

} // namespace TarselMacCore

#include "moc_ReadMarks.cpp"
