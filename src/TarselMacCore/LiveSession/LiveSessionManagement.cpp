// The live session: rooms, agents, teammate settings and memory text.
#include "TarselMacCore/LiveSession/LiveSessionModelInternal.h"

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;
using namespace LiveSessionDetail;

// ---- Rooms, agents and teammate settings --------------------------------------------------------------

void LiveSessionModel::upsertManagedRoom(const ZuzodozizOrir::Room &room)
{
    // A new room goes to the front; a held one keeps its row and messages. Later calls for the
    // same room, such as after saving its goal, therefore don't move it.
    m_fleet.upsertRoom(room, FleetStore::NewAt::front);
}

void LiveSessionModel::upsertManagedBot(const ZuzodozizOrir::Bot &bot)
{
    // The messages go to the transcript store first, since the fleet store drops them when it adds
    // at the front and keeps the old ones when it replaces. A bot without messages leaves its
    // transcript as it was.
    if (bot.messages) {
        transcriptStore(bot.threadId)->reset(*bot.messages);
        markChanged(TranscriptsChanged);
    }
    m_fleet.upsertBot(bot, FleetStore::NewAt::front);
}

// Checks the draft before anything is sent. The `try` covers only the start, where `required` may
// throw; an error during the request is kept in the task and reaches whoever awaits it.
QCoro::Task<RoomCreation> LiveSessionModel::createRoom(RoomDraft draft)
{
    if (const auto problem = draft.problem(RoomDraft::minimumMembersToCreate, m_fleet.fleet()))
        return refused<RoomCreation>(RoomManagementError::invalid(*problem));
    try {
        return createRoomIn(QPointer(this), required(m_contracts.roomManagement), std::move(draft),
                            m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<RoomCreation>(error);
    }
}

// Creates the room, shows it, then saves the goal in a second request. The steps after each wait
// use `self` directly, so they depend on `managed` throwing, not returning, once the session has
// gone.
QCoro::Task<RoomCreation> LiveSessionModel::createRoomIn(QPointer<LiveSessionModel> self,
                                                         std::shared_ptr<RoomManagementTransport> rooms,
                                                         RoomDraft draft, QUuid connectionId)
{
    auto creating = managed(self, connectionId, rooms->createRoom(draft.trimmedName(), draft.memberIds));
    const ZuzodozizOrir::Room room = co_await std::move(creating);
    self->upsertManagedRoom(room);
    // Called for its side effect: it creates the thread's empty store, so the thread exists before
    // `threadOpened` is announced.
    self->transcriptStore(room.threadId);
    Q_EMIT self->threadOpened(room.threadId);
    const QString goal = draft.trimmedGoal();
    if (goal.isEmpty())
        co_return RoomCreation{room, std::nullopt};
    try {
        auto saving = managed(self, connectionId,
                              rooms->updateRoom(room.id, RoomChanges{std::nullopt, goal, std::nullopt}));
        const ZuzodozizOrir::Room saved = co_await std::move(saving);
        self->upsertManagedRoom(saved);
        co_return RoomCreation{saved, std::nullopt};
    } catch (const RoomManagementError &error) {
        // The room exists by now, so a failed goal becomes a warning beside it, not an error that
        // would make the whole creation look failed. `unavailable` is still passed on as an error.
        if (error.kind() == RoomManagementError::Kind::unavailable)
            throw;
        co_return RoomCreation{room, QStringLiteral("The group was created, but its goal wasn't saved. ") +
                                         error.description() +
                                         QStringLiteral(" Open the group's settings to try again.")};
    }
}

// Refuses an unknown room or a bad draft, and otherwise sends the differences from the held room.
// The member minimum is the one for keeping a room, not the one for creating it.
QCoro::Task<ZuzodozizOrir::Room> LiveSessionModel::updateRoom(QString id, RoomDraft draft)
{
    const auto &rooms = m_fleet.fleet().groups;
    const auto room = std::find_if(rooms.cbegin(), rooms.cend(), [&](const auto &r) { return r.id == id; });
    if (room == rooms.cend())
        return refused<ZuzodozizOrir::Room>(
            RoomManagementError::invalid(QStringLiteral("This group no longer exists.")));
    if (const auto problem = draft.problem(RoomDraft::minimumMembersToKeep, m_fleet.fleet()))
        return refused<ZuzodozizOrir::Room>(RoomManagementError::invalid(*problem));
    const RoomChanges changes = draft.changes(*room);
    if (changes.isEmpty()) {
        // Nothing differs, so the held room comes back without a request. It is passed by value,
        // which puts a copy in the coroutine instead of a reference into the fleet's list.
        return [](ZuzodozizOrir::Room unchanged) -> QCoro::Task<ZuzodozizOrir::Room> {
            co_return unchanged;
        }(*room);
    }
    try {
        return updateRoomIn(QPointer(this), required(m_contracts.roomManagement), std::move(id), changes,
                            m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<ZuzodozizOrir::Room>(error);
    }
}

QCoro::Task<ZuzodozizOrir::Room>
LiveSessionModel::updateRoomIn(QPointer<LiveSessionModel> self,
                               std::shared_ptr<RoomManagementTransport> rooms, QString id,
                               RoomChanges changes, QUuid connectionId)
{
    auto updating = managed(self, connectionId, rooms->updateRoom(id, changes));
    const ZuzodozizOrir::Room room = co_await std::move(updating);
    self->upsertManagedRoom(room);
    co_return room;
}

QCoro::Task<> LiveSessionModel::deleteRoom(QString id)
{
    try {
        return deleteRoomIn(QPointer(this), required(m_contracts.roomManagement), std::move(id),
                            m_connectionId);
    } catch (const RoomManagementError &error) {
        return refusedVoid(error);
    }
}

QCoro::Task<> LiveSessionModel::deleteRoomIn(QPointer<LiveSessionModel> self,
                                             std::shared_ptr<RoomManagementTransport> rooms, QString id,
                                             QUuid connectionId)
{
    // The thread id is copied before the wait: the fleet can change meanwhile, and a room already
    // gone could no longer be looked up.
    std::optional<QString> threadId;
    for (const auto &room : self->fleet().groups) {
        if (room.id == id) {
            threadId = room.threadId;
            break;
        }
    }
    auto deleting = managedVoid(self, connectionId, rooms->deleteRoom(id));
    co_await std::move(deleting);
    // Reached only after the server agreed; a failed request throws above and leaves the room in
    // place. The transcript and pending sends go before the fleet entry.
    if (threadId) {
        self->removeTranscript(*threadId);
        self->m_sends.removeRoomThread(*threadId);
    }
    self->m_fleet.removeRoom(id);
    if (threadId) {
        // Emitted last, so listeners find the room gone. The next thread offered is the first
        // teammate's, or none when there are no teammates.
        const auto &bots = self->fleet().bots;
        Q_EMIT self->threadRemoved(*threadId, bots.isEmpty() ? std::nullopt
                                                             : std::optional<QString>(bots.first().threadId));
    }
}

QCoro::Task<AgentCreation> LiveSessionModel::createAgent(QString name)
{
    // The length is counted in graphemes after trimming, so an emoji built from several code
    // points counts as one. An empty name passes: it means keeping the name the server gave.
    const QString trimmedName = ZuzodozizOrir::UnicodeText::trimmed(name);
    if (ZuzodozizOrir::UnicodeText::graphemeCount(trimmedName) > RoomDraft::maximumNameLength)
        return refused<AgentCreation>(
            RoomManagementError::invalid(QStringLiteral("Keep the name under 100 characters.")));
    try {
        return createAgentIn(QPointer(this), required(m_contracts.roomManagement), trimmedName,
                             m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<AgentCreation>(error);
    }
}

// Same two steps as for a room: the agent is created and shown first, then renamed. The second
// request is skipped when no name was asked for or the server's name already matches.
QCoro::Task<AgentCreation> LiveSessionModel::createAgentIn(QPointer<LiveSessionModel> self,
                                                           std::shared_ptr<RoomManagementTransport> rooms,
                                                           QString name, QUuid connectionId)
{
    auto creating = managed(self, connectionId, rooms->createAgent());
    const ZuzodozizOrir::Bot bot = co_await std::move(creating);
    self->upsertManagedBot(bot);
    Q_EMIT self->threadOpened(bot.threadId);
    if (name.isEmpty() || name == bot.name)
        co_return AgentCreation{bot, std::nullopt};
    try {
        auto renaming = managed(self, connectionId, rooms->renameAgent(bot.id, name));
        const ZuzodozizOrir::Bot renamed = co_await std::move(renaming);
        self->upsertManagedBot(renamed);
        co_return AgentCreation{renamed, std::nullopt};
    } catch (const RoomManagementError &error) {
        // As with a room's goal, a failed rename still hands back the created agent, with the
        // reason as its warning; `unavailable` ends the call.
        if (error.kind() == RoomManagementError::Kind::unavailable)
            throw;
        co_return AgentCreation{bot, bot.name + QStringLiteral(" is ready, but the name ") + name +
                                         QStringLiteral(" wasn't saved. ") + error.description()};
    }
}

QCoro::Task<QList<BotModelChoice>> LiveSessionModel::modelChoices()
{
    try {
        return modelChoicesIn(QPointer(this), required(m_contracts.botSettings), m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<QList<BotModelChoice>>(error);
    }
}

QCoro::Task<QList<BotModelChoice>>
LiveSessionModel::modelChoicesIn(QPointer<LiveSessionModel> self,
                                 std::shared_ptr<BotSettingsTransport> settings, QUuid connectionId)
{
    auto loading = managed(self, connectionId, settings->modelInstances());
    const QList<ZuzodozizOrir::Instance> instances = co_await std::move(loading);
    co_return BotModelChoice::from(instances);
}

// Sends just what differs between the two drafts. An empty difference gives a finished task
// holding null, which tells the caller that no request was made; a saved change gives the updated
// bot.
QCoro::Task<std::optional<ZuzodozizOrir::Bot>>
LiveSessionModel::updateBot(QString id, BotSettingsDraft original, BotSettingsDraft draft)
{
    using Result = std::optional<ZuzodozizOrir::Bot>;
    if (const auto problem = draft.problem())
        return refused<Result>(RoomManagementError::invalid(*problem));
    nlohmann::json changes = draft.changes(original);
    if (changes.empty())
        return []() -> QCoro::Task<Result> { co_return std::nullopt; }();
    try {
        return updateBotIn(QPointer(this), required(m_contracts.botSettings), std::move(id),
                           std::move(changes), m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<Result>(error);
    }
}

QCoro::Task<std::optional<ZuzodozizOrir::Bot>>
LiveSessionModel::updateBotIn(QPointer<LiveSessionModel> self, std::shared_ptr<BotSettingsTransport> settings,
                              QString id, nlohmann::json changes, QUuid connectionId)
{
    auto updating = managed(self, connectionId, settings->updateBot(id, std::move(changes)));
    const ZuzodozizOrir::Bot bot = co_await std::move(updating);
    self->upsertManagedBot(bot);
    co_return bot;
}

QCoro::Task<> LiveSessionModel::deleteBot(QString id)
{
    try {
        return deleteBotIn(QPointer(this), required(m_contracts.botSettings), std::move(id), m_connectionId);
    } catch (const RoomManagementError &error) {
        return refusedVoid(error);
    }
}

QCoro::Task<> LiveSessionModel::deleteBotIn(QPointer<LiveSessionModel> self,
                                            std::shared_ptr<BotSettingsTransport> settings, QString id,
                                            QUuid connectionId)
{
    // Taken before the wait, while the record is still there; null when the id isn't in the fleet.
    std::optional<QString> threadId;
    if (const auto *bot = self->botWithId(id))
        threadId = bot->threadId;
    auto deleting = managedVoid(self, connectionId, settings->deleteBot(id));
    co_await std::move(deleting);
    // Must come before the removal: `removeBot` emits `assigned`, which syncs the account roster
    // at once, and the roster has to know of the deletion by then. A bot that left the fleet
    // during the wait is not noted.
    if (self->botWithId(id))
        self->m_roster.noteDeleted(id);
    self->m_fleet.removeBot(id);
    // Without a thread there is no transcript or pending send to clear, and no window to move.
    if (!threadId)
        co_return;
    self->removeTranscript(*threadId);
    self->m_sends.removeTeammateThread(*threadId);
    const auto &fleet = self->fleet();
    // The first teammate, else the first room: with no teammates left and one room, that room's
    // thread is offered, and null only for an empty fleet.
    std::optional<QString> next;
    if (!fleet.bots.isEmpty())
        next = fleet.bots.first().threadId;
    else if (!fleet.groups.isEmpty())
        next = fleet.groups.first().threadId;
    Q_EMIT self->threadRemoved(*threadId, next);
}

QCoro::Task<> LiveSessionModel::loadMemory(QString botId)
{
    if (!m_transport)
        return nothingToDo();
    return loadMemoryIn(QPointer(this), m_transport, std::move(botId), m_connectionId);
}

QCoro::Task<> LiveSessionModel::loadMemoryIn(QPointer<LiveSessionModel> self,
                                             std::shared_ptr<NativeSessionTransport> transport, QString botId,
                                             QUuid connectionId)
{
    QString text;
    try {
        auto reading = transport->memory(botId);
        text = co_await std::move(reading);
    } catch (...) {
        // A failed read is silent: text loaded earlier stays and no change is announced.
        co_return;
    }
    // Text read for an earlier sign-in must not land in the present one's memory.
    if (!self || !self->isCurrent(connectionId))
        co_return;
    self->m_memoryText.insert(botId, text);
    self->markChanged(MemoryTextChanged);
}

void LiveSessionModel::removeTranscript(const QString &threadId)
{
    const auto it = m_transcripts.find(threadId);
    if (it == m_transcripts.end())
        return;
    // Emptied first, since a view may still hold the pointer, and deleted later by the event loop
    // so that a handler running on it can finish. `release` leaves a null in the map, so `erase`
    // deletes nothing.
    it->second->reset({});
    it->second.release()->deleteLater();
    m_transcripts.erase(it);
    markChanged(TranscriptsChanged);
}

} // namespace TarselMacCore
