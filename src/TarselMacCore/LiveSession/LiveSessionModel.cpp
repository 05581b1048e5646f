// The live session: published state, connecting, disconnecting and the account's bot index.
#include "TarselMacCore/LiveSession/LiveSessionModelInternal.h"

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;
using namespace LiveSessionDetail;

namespace {

// Shared by lookups of unknown threads; being static, it lets `transcript` return a reference that
// stays valid.
const QList<ZuzodozizOrir::Message> &emptyTranscript()
{
    static const QList<ZuzodozizOrir::Message> empty;
    return empty;
}

QCoro::Task<> realSleep(std::chrono::milliseconds delay, CancellationToken token)
{
    co_await ZuzodozizOrir::sleep(delay, std::move(token));
}

} // namespace

// Ties the small stores to this session: their signals are noted per thread, teammate or room in
// `m_changes` and as coarse flags through `markChanged`. Listeners outside thus hear of them
// later, in one batch.
LiveSessionModel::LiveSessionModel(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_roster(AccountRosterStore::Dependencies{m_collaborators.rosterConsentStorage,
                                                m_collaborators.rosterClock,
                                                [this] { return indexableBots(); }})
    , m_botFiles(ZuzodozizOrir::BotFileRereader::Dependencies::over(
          [this]() -> std::shared_ptr<const ZuzodozizOrir::BotFileTransport> {
              // Gives null once the transport is gone, so nothing is read for a signed-out
              // account.
              return m_transport ? m_contracts.botFiles : nullptr;
          }))
{
    if (!m_collaborators.sleep)
        m_collaborators.sleep = &realSleep;
    QObject::connect(&m_fleet, &FleetStore::assigned, this, &LiveSessionModel::fleetAssigned);
    using Flag = SessionChanges::Flag;
    QObject::connect(&m_fleet, &FleetStore::inserted, this,
                     [this](qsizetype row) { noteFleetRow(row, Flag::Added | Flag::Record); });
    QObject::connect(&m_fleet, &FleetStore::changed, this,
                     [this](qsizetype row) { noteFleetRow(row, Flag::Record); });
    // Taken before the removal, because the id is looked up by row and the row must still hold the
    // leaving teammate or room.
    QObject::connect(&m_fleet, &FleetStore::aboutToRemove, this,
                     [this](qsizetype row) { noteFleetRow(row, Flag::Removed); });
    // A reset is noted twice, with the old ids before the swap and the new ones after; an id in
    // both fleets gets both notes.
    QObject::connect(&m_fleet, &FleetStore::aboutToReset, this, [this] { noteWholeFleet(Flag::Removed); });
    QObject::connect(&m_fleet, &FleetStore::wasReset, this,
                     [this] { noteWholeFleet(Flag::Added | Flag::Record); });
    // The small stores say which thread or teammate each change was for; the session only relays it.
    QObject::connect(&m_sends, &SendStore::teammateSendsChanged, this, [this](const QString &threadId) {
        m_changes.noteThread(threadId, Flag::PendingSends);
        markChanged(PendingSendsChanged);
    });
    QObject::connect(&m_sends, &SendStore::roomSendsChanged, this, [this](const QString &threadId) {
        m_changes.noteThread(threadId, Flag::PendingSends);
        markChanged(PendingRoomSendsChanged);
    });
    QObject::connect(&m_approvals, &ApprovalStore::answerChanged, this, [this](const QString &threadId) {
        m_changes.noteThread(threadId, Flag::Approval);
        markChanged(ApprovalResponsesChanged);
    });
    QObject::connect(&m_stops, &StopStore::changed, this, [this](const QString &botId) {
        m_changes.noteTeammate(botId, Flag::Stop);
        markChanged(StopStatesChanged);
    });
    QObject::connect(&m_roster, &AccountRosterStore::botsChanged, this, [this](const QStringList &botIds) {
        for (const QString &botId : botIds)
            m_changes.noteTeammate(botId, Flag::AccountIndex);
        markChanged(AccountRosterChanged);
    });
    QObject::connect(&m_roster, &AccountRosterStore::offerChanged, this,
                     [this] { markChanged(AccountRosterChanged); });
    QObject::connect(&m_botFiles, &BotFileConflictStore::conflictChanged, this, [this](const QString &botId) {
        m_changes.noteTeammate(botId, Flag::FileConflict);
        markChanged(BotFileConflictsChanged);
    });
    QObject::connect(&m_botFiles, &BotFileConflictStore::conflictsChanged, this,
                     [this] { markChanged(BotFileConflictsChanged); });
    QObject::connect(&m_botFiles, &BotFileConflictStore::botReread, this, &LiveSessionModel::applyRereadBot);
}

LiveSessionModel::~LiveSessionModel() = default;

// ---- Published state -----------------------------------------------------------------------------------

const QList<ZuzodozizOrir::Message> &LiveSessionModel::transcript(const QString &threadId) const
{
    // `find` keeps reading free of side effects: an unknown thread yields the empty list and no
    // store.
    const auto it = m_transcripts.find(threadId);
    return it == m_transcripts.end() ? emptyTranscript() : it->second->messages();
}

QStringList LiveSessionModel::transcriptThreadIds() const
{
    QStringList ids;
    for (const auto &[id, store] : m_transcripts)
        ids.append(id);
    return ids;
}

// Creates the thread's store on first use and watches it. The map keeps ownership, and the store
// ends with `removeTranscript` or a disconnect, so callers ask again instead of holding the
// pointer across a wait.
TranscriptStore *LiveSessionModel::transcriptStore(const QString &threadId)
{
    auto &store = m_transcripts[threadId];
    if (!store) {
        store = std::make_unique<TranscriptStore>(threadId);
        watchTranscript(store.get());
    }
    return store.get();
}

void LiveSessionModel::watchTranscript(TranscriptStore *store)
{
    const QString threadId = store->threadId();
    auto noted = [this, threadId] {
        m_changes.noteThread(threadId, SessionChanges::Transcript);
        // The empty set raises no coarse flag but still schedules the delivery, so the thread's
        // note goes out without `changed` being emitted for it alone.
        markChanged(Changes());
    };
    QObject::connect(store, &TranscriptStore::inserted, this, noted);
    QObject::connect(store, &TranscriptStore::changed, this, noted);
    QObject::connect(store, &TranscriptStore::wasReset, this, noted);
}

// Maps a combined row back to an id: with 3 teammates and 2 rooms, row 4 is the room at index 1. A
// row past the end notes nothing.
void LiveSessionModel::noteFleetRow(qsizetype row, SessionChanges::Flags flags)
{
    const auto &fleet = m_fleet.fleet();
    if (row < fleet.bots.size())
        m_changes.noteTeammate(fleet.bots.at(row).id, flags);
    else if (row - fleet.bots.size() < fleet.groups.size())
        m_changes.noteRoom(fleet.groups.at(row - fleet.bots.size()).id, flags);
    markChanged(Changes());
}

void LiveSessionModel::noteWholeFleet(SessionChanges::Flags flags)
{
    for (qsizetype row = 0; row < m_fleet.rowCount(); ++row)
        noteFleetRow(row, flags);
}

void LiveSessionModel::setOnSessionWillChangeExternally(std::function<void()> callback)
{
    m_onSessionWillChangeExternally = std::move(callback);
}

void LiveSessionModel::setState(ConnectionState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    markChanged(StateChanged);
}

// Collects changes until the event loop turns. Marking `FleetChanged` and then
// `TranscriptsChanged` in one handler queues a single `emitChanges`, which reports both, and
// listeners run after the handler is done instead of amid its edits.
void LiveSessionModel::markChanged(Changes changes)
{
    m_pendingChanges |= changes;
    if (m_emitScheduled)
        return;
    m_emitScheduled = true;
    QMetaObject::invokeMethod(this, &LiveSessionModel::emitChanges, Qt::QueuedConnection);
}

void LiveSessionModel::emitChanges()
{
    // Both the mark and the pending set are cleared before listeners run, so a change they make
    // schedules a new round instead of being lost.
    m_emitScheduled = false;
    const Changes changes = std::exchange(m_pendingChanges, Changes());
    m_changes.deliver();
    if (changes)
        Q_EMIT changed(changes);
}

void LiveSessionModel::fleetAssigned()
{
    markChanged(FleetChanged);
    // Also runs for the empty fleet that `disconnect` assigns; the transport is gone by then, so
    // the sync is skipped and the account's index doesn't see an emptied fleet.
    syncAccountRoster(m_connectionId);
}

// ---- Connecting ---------------------------------------------------------------------------------------

bool LiveSessionModel::isCurrent(const QUuid &connectionId) const
{
    // The id alone is not enough: `disconnect` also makes a new one, which would match itself
    // while signed out, hence the tests for account and transport.
    return connectionId == m_connectionId && m_account.has_value() && m_transport != nullptr;
}

void LiveSessionModel::connect(const ZerezuvAccount &account)
{
    // Clears the previous account and makes the connection id that this attempt then runs under.
    disconnect();
    m_account = account;
    markChanged(AccountChanged);
    setState(ConnectionState::connecting());

    SessionContracts contracts;
    try {
        // A throw and a result without a session end alike, in the failed state below. The account
        // stays set, so the name of the server can still be shown.
        contracts = m_collaborators.makeTransport(account);
    } catch (...) {
        contracts = SessionContracts();
    }
    std::shared_ptr<NativeSessionTransport> transport = contracts.session;
    if (!transport) {
        setState(ConnectionState::failed(QStringLiteral("That address doesn't look right.")));
        return;
    }
    m_contracts = std::move(contracts);
    // Must be in place before the bootstrap: the task starts running at the call, and its first
    // test needs the transport.
    m_transport = transport;
    m_roster.open(m_account->userID, m_contracts.accountRoster, m_contracts.accountRosterWrites);

    const CancellationToken token = m_bootstrapTask.restart();
    auto task = bootstrapIn(QPointer(this), std::move(transport), m_connectionId, token);
    Q_UNUSED(task); // runs on by itself; its results are fenced by the generation
}

// Loads the roster, then goes live. Model, connection and token are tested before the request and
// again after it, since a disconnect or a newer connect can happen while it waits.
QCoro::Task<> LiveSessionModel::bootstrapIn(QPointer<LiveSessionModel> self,
                                            std::shared_ptr<NativeSessionTransport> transport,
                                            QUuid connectionId, CancellationToken token)
{
    if (!self || !self->isCurrent(connectionId) || token.isCancelled())
        co_return;
    Fleet roster;
    try {
        auto load = transport->roster(transcriptPage);
        roster = co_await std::move(load);
    } catch (...) {
        // A failure of a superseded attempt must not overwrite the state of the one that replaced
        // it.
        if (self && self->isCurrent(connectionId) && !token.isCancelled())
            self->setState(ConnectionState::failed(currentFailureSentence(FailedOperation::liveSession)));
        co_return;
    }
    if (!self || !self->isCurrent(connectionId) || token.isCancelled())
        co_return;
    // The order counts: the fleet is filled before the state says live, and the stream opens last,
    // so its frames meet the loaded roster.
    self->applyRoster(roster);
    self->setState(ConnectionState::live());
    self->refreshAccountRoster(connectionId);
    self->openStream(connectionId);
}

// Transcripts are replaced before the fleet, so that listeners to the new fleet and to
// `rosterApplied` already find the messages. Pending sends are settled at the end, against the new
// transcripts.
void LiveSessionModel::applyRoster(const Fleet &roster)
{
    // Whole threads are replaced by the roster's pages; threads it carries no messages for stay.
    auto replaceThread = [this](const QString &threadId,
                                const std::optional<QList<ZuzodozizOrir::Message>> &page) {
        // A missing page differs from an empty one: an empty page clears the thread.
        if (page)
            transcriptStore(threadId)->reset(*page);
    };
    for (const auto &bot : roster.bots)
        replaceThread(bot.threadId, bot.messages);
    for (const auto &room : roster.groups)
        replaceThread(room.threadId, room.messages);
    markChanged(TranscriptsChanged);

    m_fleet.assign(roster);

    // The windows choose their first conversation from the fleet just assigned.
    Q_EMIT rosterApplied();

    // Looks through all threads, as a message id comes without its thread.
    auto held = [this](const QString &messageId) {
        return std::any_of(m_transcripts.begin(), m_transcripts.end(),
                           [&](const auto &entry) { return entry.second->contains(messageId); });
    };
    m_sends.reloaded(held);
}

void LiveSessionModel::refreshAccountRoster(const QUuid &connectionId)
{
    if (isCurrent(connectionId))
        m_roster.refresh();
}

QList<ZuzodozizOrir::IndexableBot> LiveSessionModel::indexableBots() const
{
    QList<ZuzodozizOrir::IndexableBot> bots;
    for (const auto &bot : m_fleet.fleet().bots)
        bots.append(ZuzodozizOrir::IndexableBot::from(bot));
    return bots;
}

void LiveSessionModel::syncAccountRoster(const QUuid &connectionId)
{
    if (isCurrent(connectionId))
        m_roster.sync();
}

QList<ZuzodozizOrir::AccountBot> LiveSessionModel::otherDeviceBots() const
{
    QList<QString> local;
    for (const auto &bot : m_fleet.fleet().bots)
        local.append(bot.id);
    return m_roster.otherDeviceBots(local);
}

qsizetype LiveSessionModel::rosterUploadCount() const
{
    return m_roster.uploadCount();
}

bool LiveSessionModel::offersRosterUpload() const
{
    return m_roster.offersUpload();
}

void LiveSessionModel::acceptRosterUpload()
{
    m_roster.answer(AccountRosterConsent::yes);
}

void LiveSessionModel::declineRosterUpload()
{
    m_roster.answer(AccountRosterConsent::no);
}

void LiveSessionModel::applyRereadBot(const ZuzodozizOrir::Bot &bot)
{
    // A bot deleted during the reread must not come back, and `upsertBot` would append it.
    if (botWithId(bot.id))
        m_fleet.upsertBot(bot);
}

QCoro::Task<> LiveSessionModel::resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep)
{
    return m_botFiles.resolve(std::move(id), keep);
}

void LiveSessionModel::clearTranscripts()
{
    if (m_transcripts.empty())
        return;
    // Views may still hold a store: empty it, then let the event loop delete it.
    for (auto &[id, store] : m_transcripts) {
        store->reset({});
        // `release` empties the slot, so the `clear` below deletes nothing while the store waits
        // for the event loop.
        store.release()->deleteLater();
    }
    m_transcripts.clear();
    markChanged(TranscriptsChanged);
}

void LiveSessionModel::disconnect()
{
    // Called first, while the account, fleet and transcripts are still those of the ending
    // session.
    if (m_onSessionWillChangeExternally)
        m_onSessionWillChangeExternally();
    // From here on, coroutines still waiting fail `isCurrent`, even if their task can't be
    // stopped.
    m_connectionId = QUuid::createUuid();
    m_botFiles.reset();
    m_bootstrapTask.cancel();
    m_reconnectTask.cancel();
    m_streamTask.cancel();
    m_rehydrateTasks.cancel();
    m_framesSinceReload.reset();
    m_roster.close();

    m_transport.reset();
    m_contracts = SessionContracts(); // the account's root goes with its last request
    if (m_account) {
        m_account.reset();
        markChanged(AccountChanged);
    }
    // The stream position belongs to this connection and must not carry over to another account.
    m_lastStreamId.reset();
    m_lastSeq.reset();
    m_reconnectAttempt = 0;

    // Must follow the transport's reset; see `fleetAssigned`.
    m_fleet.assign(Fleet());
    clearTranscripts();
    auto clearList = [this](auto &container, Change change) {
        // An empty container is left unannounced.
        if (!container.isEmpty()) {
            container.clear();
            markChanged(change);
        }
    };
    m_sends.clear();
    m_approvals.clear();
    m_stops.clear();
    clearList(m_memoryText, MemoryTextChanged);
    setState(ConnectionState::signedOut());
    Q_EMIT ended();
}

// Ends an attempt that is still connecting and tells whether it did; a live, failed or signed-out
// session is left alone.
bool LiveSessionModel::cancelConnecting()
{
    if (!m_state.is(ConnectionState::Kind::connecting))
        return false;
    disconnect();
    return true;
}

// Gives the host, with the port when the origin names one: port 8443 gives `host:8443`, no port
// the bare host. An origin that doesn't parse strictly or has no host is returned as it stands,
// and null means no account.
std::optional<QString> LiveSessionModel::connectingServerName() const
{
    if (!m_account)
        return std::nullopt;
    const QUrl url(m_account->origin, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) {
        if (url.port() >= 0)
            return url.host() + u':' + QString::number(url.port());
        return url.host();
    }
    return m_account->origin;
}

// The session lives as long as some window takes part. With two live windows, the first to leave
// changes nothing and the second disconnects, unless the state is signed out already.
void LiveSessionModel::updateWindowParticipation(const QUuid &windowId, bool isLive)
{
    if (isLive) {
        m_liveWindowIds.insert(windowId);
        return;
    }
    m_liveWindowIds.remove(windowId);
    if (m_liveWindowIds.isEmpty() && !m_state.is(ConnectionState::Kind::signedOut))
        disconnect();
}

} // namespace TarselMacCore

#include "moc_LiveSessionModel.cpp"
