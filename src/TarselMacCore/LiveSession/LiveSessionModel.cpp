// The live session: published state, connecting, disconnecting and the account's bot index.
#include "TarselMacCore/LiveSession/LiveSessionModelInternal.h"

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;
using namespace LiveSessionDetail;

namespace {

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

LiveSessionModel::LiveSessionModel(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
{
    if (!m_collaborators.sleep)
        m_collaborators.sleep = &realSleep;
    QObject::connect(&m_fleet, &FleetStore::assigned, this, &LiveSessionModel::fleetAssigned);
    using Flag = SessionChanges::Flag;
    QObject::connect(&m_fleet, &FleetStore::inserted, this,
                     [this](qsizetype row) { noteFleetRow(row, Flag::Added | Flag::Record); });
    QObject::connect(&m_fleet, &FleetStore::changed, this,
                     [this](qsizetype row) { noteFleetRow(row, Flag::Record); });
    QObject::connect(&m_fleet, &FleetStore::aboutToRemove, this,
                     [this](qsizetype row) { noteFleetRow(row, Flag::Removed); });
    QObject::connect(&m_fleet, &FleetStore::aboutToReset, this, [this] { noteWholeFleet(Flag::Removed); });
    QObject::connect(&m_fleet, &FleetStore::wasReset, this,
                     [this] { noteWholeFleet(Flag::Added | Flag::Record); });
}

LiveSessionModel::~LiveSessionModel() = default;

// ---- Published state -----------------------------------------------------------------------------------

const QList<ZuzodozizOrir::Message> &LiveSessionModel::transcript(const QString &threadId) const
{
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
        markChanged(Changes());
    };
    QObject::connect(store, &TranscriptStore::inserted, this, noted);
    QObject::connect(store, &TranscriptStore::changed, this, noted);
    QObject::connect(store, &TranscriptStore::wasReset, this, noted);
}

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

// The small tables are keyed at delivery: what differs from the last delivery, by thread or teammate.
void LiveSessionModel::noteTableChanges(Changes changes)
{
    using Flag = SessionChanges::Flag;
    // A thread is noted when its own entries differ, in content or order.
    auto noteLists = [this](const auto &before, const auto &now, SessionChanges::Flags flags) {
        QSet<QString> threads;
        for (const auto &entry : before)
            threads.insert(entry.threadId);
        for (const auto &entry : now)
            threads.insert(entry.threadId);
        for (const QString &thread : threads) {
            auto inThread = [&thread](const auto &list) {
                std::decay_t<decltype(list)> picked;
                for (const auto &entry : list) {
                    if (entry.threadId == thread)
                        picked.append(entry);
                }
                return picked;
            };
            if (inThread(before) != inThread(now))
                m_changes.noteThread(thread, flags);
        }
    };
    if (changes & PendingSendsChanged) {
        noteLists(m_deliveredPendingSends, m_sends.teammateSends(), Flag::PendingSends);
        m_deliveredPendingSends = m_sends.teammateSends();
    }
    if (changes & PendingRoomSendsChanged) {
        noteLists(m_deliveredPendingRoomSends, m_sends.roomSends(), Flag::PendingSends);
        m_deliveredPendingRoomSends = m_sends.roomSends();
    }
    if (changes & ApprovalResponsesChanged) {
        for (auto it = m_approvals.attempts().cbegin(); it != m_approvals.attempts().cend(); ++it)
            m_approvalThreads.insert(it.key(), it->threadId);
        QSet<QString> keys;
        for (auto it = m_deliveredApprovalResponses.cbegin(); it != m_deliveredApprovalResponses.cend(); ++it)
            keys.insert(it.key());
        for (auto it = m_approvals.responses().cbegin(); it != m_approvals.responses().cend(); ++it)
            keys.insert(it.key());
        for (const QString &key : keys) {
            if (m_deliveredApprovalResponses.value(key) != m_approvals.responses().value(key) ||
                m_deliveredApprovalResponses.contains(key) != m_approvals.responses().contains(key))
                m_changes.noteThread(m_approvalThreads.value(key), Flag::Approval);
        }
        m_deliveredApprovalResponses = m_approvals.responses();
        if (m_approvals.responses().isEmpty())
            m_approvalThreads.clear();
    }
    if (changes & StopStatesChanged) {
        QSet<QString> bots;
        for (auto it = m_deliveredStopStates.cbegin(); it != m_deliveredStopStates.cend(); ++it)
            bots.insert(it.key());
        for (auto it = m_stops.states().cbegin(); it != m_stops.states().cend(); ++it)
            bots.insert(it.key());
        for (const QString &bot : bots) {
            if (m_deliveredStopStates.value(bot) != m_stops.states().value(bot) ||
                m_deliveredStopStates.contains(bot) != m_stops.states().contains(bot))
                m_changes.noteTeammate(bot, Flag::Stop);
        }
        m_deliveredStopStates = m_stops.states();
    }
}

void LiveSessionModel::setSelectedThreadId(std::optional<QString> threadId)
{
    if (m_selectedThreadId == threadId)
        return;
    m_selectedThreadId = std::move(threadId);
    markChanged(SelectionChanged);
}

void LiveSessionModel::setDraft(QString draft)
{
    if (m_draft == draft)
        return;
    m_draft = std::move(draft);
    markChanged(DraftChanged);
}

void LiveSessionModel::setAppearance(Appearance appearance)
{
    if (m_appearance == appearance)
        return;
    m_appearance = appearance;
    markChanged(AppearanceChanged);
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
    m_emitScheduled = false;
    const Changes changes = std::exchange(m_pendingChanges, Changes());
    noteTableChanges(changes);
    m_changes.deliver();
    if (changes)
        Q_EMIT changed(changes);
}

void LiveSessionModel::fleetAssigned()
{
    markChanged(FleetChanged);
    syncAccountRoster(m_connectionId);
}

// ---- Connecting ---------------------------------------------------------------------------------------

bool LiveSessionModel::isCurrent(const QUuid &connectionId) const
{
    return connectionId == m_connectionId && m_account.has_value() && m_transport != nullptr;
}

void LiveSessionModel::connect(const ZerezuvAccount &account)
{
    disconnect();
    m_account = account;
    markChanged(AccountChanged);
    setState(ConnectionState::connecting());

    SessionContracts contracts;
    try {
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
    m_transport = transport;
    if (m_account->userID && m_collaborators.rosterConsentStorage) {
        m_rosterConsent =
            AccountRosterConsentStore::read(*m_collaborators.rosterConsentStorage, *m_account->userID);
        markChanged(AccountRosterChanged);
    }

    const CancellationToken token = m_bootstrapTask.restart();
    auto task = bootstrapIn(QPointer(this), std::move(transport), m_connectionId, token);
    Q_UNUSED(task); // runs on by itself; its results are fenced by the generation
}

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
        if (self && self->isCurrent(connectionId) && !token.isCancelled())
            self->setState(ConnectionState::failed(describeFailure(std::current_exception())));
        co_return;
    }
    if (!self || !self->isCurrent(connectionId) || token.isCancelled())
        co_return;
    self->applyRoster(roster);
    self->setState(ConnectionState::live());
    self->refreshAccountRoster(connectionId);
    self->openStream(connectionId);
}

void LiveSessionModel::applyRoster(const Fleet &roster)
{
    // Whole threads are replaced by the roster's pages; threads it carries no messages for stay.
    auto replaceThread = [this](const QString &threadId,
                                const std::optional<QList<ZuzodozizOrir::Message>> &page) {
        if (page)
            transcriptStore(threadId)->reset(*page);
    };
    for (const auto &bot : roster.bots)
        replaceThread(bot.threadId, bot.messages);
    for (const auto &room : roster.groups)
        replaceThread(room.threadId, room.messages);
    markChanged(TranscriptsChanged);

    m_fleet.assign(roster);

    if (!m_selectedThreadId || m_selectedThreadId->isEmpty()) {
        if (!roster.bots.isEmpty())
            setSelectedThreadId(roster.bots.first().threadId);
        else if (!roster.groups.isEmpty())
            setSelectedThreadId(roster.groups.first().threadId);
    }

    auto held = [this](const QString &messageId) {
        return std::any_of(m_transcripts.begin(), m_transcripts.end(),
                           [&](const auto &entry) { return entry.second->contains(messageId); });
    };
    noteSends(m_sends.reloaded(held));
}

void LiveSessionModel::noteSends(SendStore::Touched touched)
{
    if (touched.teammate)
        markChanged(PendingSendsChanged);
    if (touched.room)
        markChanged(PendingRoomSendsChanged);
}

void LiveSessionModel::refreshAccountRoster(const QUuid &connectionId)
{
    if (!isCurrent(connectionId) || !m_contracts.accountRoster)
        return;
    if (m_accountRosterRunning) {
        m_accountRosterStale = true; // requests during a read collapse into one more read
        return;
    }
    m_accountRosterRunning = true;
    auto task = accountRosterIn(QPointer(this), m_contracts.accountRoster, connectionId,
                                m_accountRosterTask.restart());
    Q_UNUSED(task);
}

QCoro::Task<> LiveSessionModel::accountRosterIn(QPointer<LiveSessionModel> self,
                                                std::shared_ptr<AccountRosterTransport> roster,
                                                QUuid connectionId, CancellationToken token)
{
    auto reading = roster->accountBots();
    const ZuzodozizOrir::AccountRosterReadResult result = co_await std::move(reading);
    if (!self || token.isCancelled() || !self->isCurrent(connectionId))
        co_return;
    if (std::holds_alternative<QList<ZuzodozizOrir::AccountBot>>(result))
        self->m_accountRosterLoaded = true;
    else if (std::get<ZuzodozizOrir::AccountRosterUnavailable>(result) !=
             ZuzodozizOrir::AccountRosterUnavailable::failed)
        self->m_accountRosterLoaded = false;
    self->m_accountBots = ZuzodozizOrir::AccountRosterFold::apply(result, self->m_accountBots);
    self->markChanged(AccountRosterChanged);
    self->m_accountRosterRunning = false;
    if (std::exchange(self->m_accountRosterStale, false))
        self->refreshAccountRoster(connectionId);
    else
        self->syncAccountRoster(connectionId);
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
    if (!isCurrent(connectionId) || !m_accountRosterLoaded || m_rosterConsent != AccountRosterConsent::yes ||
        m_rosterSyncRunning || !m_contracts.accountRosterWrites)
        return;
    const QDateTime now =
        m_collaborators.rosterClock ? m_collaborators.rosterClock() : QDateTime::currentDateTimeUtc();
    const QString stamp = ZuzodozizOrir::AccountRosterRules::timestamp(now);
    const auto plan = ZuzodozizOrir::AccountRosterRules::planSync(indexableBots(), m_accountBots,
                                                                  m_rosterDeletedIds, stamp);

    QSet<QString> planned;
    for (const auto &put : plan.puts)
        planned.insert(put.botId);
    m_rosterAttemptedPuts.removeIf([&](const auto &entry) { return !planned.contains(entry.key()); });
    // A record content, and a deletion, is sent at most once per session.
    QList<ZuzodozizOrir::AccountBot> puts;
    for (const auto &put : plan.puts) {
        const auto attempted = m_rosterAttemptedPuts.constFind(put.botId);
        if (attempted == m_rosterAttemptedPuts.constEnd() ||
            !ZuzodozizOrir::AccountRosterRules::sameIndexedFields(*attempted, put))
            puts.append(put);
    }
    QList<QString> deletes;
    for (const QString &id : plan.deletes) {
        if (!m_rosterAttemptedDeletes.contains(id))
            deletes.append(id);
    }
    for (const auto &put : puts)
        m_rosterAttemptedPuts.insert(put.botId, put);
    if (puts.isEmpty() && deletes.isEmpty())
        return;
    for (const QString &id : deletes)
        m_rosterAttemptedDeletes.insert(id);
    m_rosterSyncRunning = true;
    auto task = rosterSyncIn(QPointer(this), m_contracts.accountRosterWrites, std::move(puts),
                             std::move(deletes), stamp, connectionId, m_rosterSyncTask.restart());
    Q_UNUSED(task);
}

QCoro::Task<> LiveSessionModel::rosterSyncIn(QPointer<LiveSessionModel> self,
                                             std::shared_ptr<AccountRosterWriteTransport> writes,
                                             QList<ZuzodozizOrir::AccountBot> puts, QList<QString> deletes,
                                             QString stamp, QUuid connectionId, CancellationToken token)
{
    for (const auto &put : puts) {
        auto writing = writes->putAccountBot(put);
        co_await std::move(writing);
    }
    for (const QString &id : deletes) {
        auto deleting = writes->deleteAccountBot(id, stamp);
        co_await std::move(deleting);
    }
    if (!self || token.isCancelled() || !self->isCurrent(connectionId))
        co_return;
    self->m_rosterSyncRunning = false;
    self->refreshAccountRoster(connectionId);
}

QList<ZuzodozizOrir::AccountBot> LiveSessionModel::otherDeviceBots() const
{
    QList<QString> local;
    for (const auto &bot : m_fleet.fleet().bots)
        local.append(bot.id);
    return ZuzodozizOrir::AccountRosterRules::otherDeviceBots(m_accountBots, local, std::nullopt);
}

qsizetype LiveSessionModel::rosterUploadCount() const
{
    return ZuzodozizOrir::AccountRosterRules::unlistedCount(indexableBots(), m_accountBots);
}

bool LiveSessionModel::offersRosterUpload() const
{
    return m_accountRosterLoaded && m_rosterConsent == AccountRosterConsent::unset && m_account &&
           m_account->userID && m_contracts.accountRosterWrites && rosterUploadCount() > 0;
}

void LiveSessionModel::acceptRosterUpload()
{
    answerRosterUpload(AccountRosterConsent::yes);
}

void LiveSessionModel::declineRosterUpload()
{
    answerRosterUpload(AccountRosterConsent::no);
}

void LiveSessionModel::answerRosterUpload(AccountRosterConsent consent)
{
    if (!m_account || !m_account->userID)
        return;
    if (m_collaborators.rosterConsentStorage)
        AccountRosterConsentStore::write(*m_collaborators.rosterConsentStorage, *m_account->userID, consent);
    m_rosterConsent = consent;
    markChanged(AccountRosterChanged);
    syncAccountRoster(m_connectionId);
}

ZuzodozizOrir::BotFileRereader &LiveSessionModel::botFiles()
{
    if (!m_botFiles) {
        QPointer<LiveSessionModel> self(this);
        auto current = [self]() -> std::shared_ptr<const ZuzodozizOrir::BotFileTransport> {
            if (!self || !self->m_transport)
                return nullptr;
            return self->m_contracts.botFiles;
        };
        m_botFiles = std::make_unique<ZuzodozizOrir::BotFileRereader>(
            ZuzodozizOrir::BotFileRereader::Dependencies::over(current));
        m_botFiles->onBot = [self](const ZuzodozizOrir::Bot &bot) {
            if (self)
                self->applyRereadBot(bot);
        };
        m_botFiles->onConflicts = [self](const QList<QString> &conflicts) {
            if (!self)
                return;
            self->m_botFileConflicts = conflicts;
            self->markChanged(BotFileConflictsChanged);
        };
    }
    return *m_botFiles;
}

void LiveSessionModel::applyRereadBot(const ZuzodozizOrir::Bot &bot)
{
    if (botWithId(bot.id))
        m_fleet.upsertBot(bot);
}

QCoro::Task<> LiveSessionModel::resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep)
{
    return botFiles().resolve(std::move(id), keep);
}

QString LiveSessionModel::describe(const TarselTransportError &error)
{
    return describeFailure(std::make_exception_ptr(error));
}

QString LiveSessionModel::describeFailure(const std::exception_ptr &error)
{
    const std::optional<TransportFailure> failure = TransportFailure::from(error);
    if (!failure)
        return QStringLiteral("Could not reach the server.");
    using Kind = TransportFailure::Kind;
    switch (failure->kind) {
    case Kind::signInFailed:
        return QStringLiteral("Sign-in failed.");
    case Kind::server:
        if (failure->status == 401)
            return QStringLiteral("Session expired \u2014 sign in again.");
        if (failure->message)
            return *failure->message;
        return QStringLiteral("The server answered with an error (") + QString::number(failure->status) +
               QStringLiteral(").");
    case Kind::badOrigin:
        return QStringLiteral("That address doesn't look right.");
    case Kind::redirectRefused:
        return QStringLiteral("The server redirected sign-in \u2014 refusing.");
    case Kind::noSession:
        return QStringLiteral("Sign-in returned no session. Nothing was saved.");
    case Kind::unreadable:
        return QStringLiteral("The server sent something this app couldn't read.");
    case Kind::transfer:
    case Kind::cancelled:
        return QStringLiteral("Could not reach the server.");
    }
    return QStringLiteral("Could not reach the server.");
}

void LiveSessionModel::clearTranscripts()
{
    if (m_transcripts.empty())
        return;
    // Views may still hold a store: empty it, then let the event loop delete it.
    for (auto &[id, store] : m_transcripts) {
        store->reset({});
        store.release()->deleteLater();
    }
    m_transcripts.clear();
    markChanged(TranscriptsChanged);
}

void LiveSessionModel::disconnect()
{
    if (m_onSessionWillChangeExternally)
        m_onSessionWillChangeExternally();
    m_connectionId = QUuid::createUuid();
    botFiles().reset();
    m_bootstrapTask.cancel();
    m_reconnectTask.cancel();
    m_streamTask.cancel();
    m_rehydrateTasks.cancel();
    m_framesSinceReload.reset();
    m_accountRosterTask.cancel();
    m_accountRosterRunning = false;
    m_accountRosterStale = false;
    m_accountRosterLoaded = false;
    m_rosterSyncTask.cancel();
    m_rosterSyncRunning = false;
    m_rosterDeletedIds.clear();
    m_rosterAttemptedPuts.clear();
    m_rosterAttemptedDeletes.clear();
    if (m_rosterConsent != AccountRosterConsent::unset || !m_accountBots.isEmpty()) {
        m_rosterConsent = AccountRosterConsent::unset;
        m_accountBots.clear();
        markChanged(AccountRosterChanged);
    }

    m_transport.reset();
    m_contracts = SessionContracts(); // the account's root goes with its last request
    if (m_account) {
        m_account.reset();
        markChanged(AccountChanged);
    }
    m_lastStreamId.reset();
    m_lastSeq.reset();
    m_reconnectAttempt = 0;

    setSelectedThreadId(std::nullopt);
    setDraft(QString());
    m_fleet.assign(Fleet());
    clearTranscripts();
    auto clearList = [this](auto &container, Change change) {
        if (!container.isEmpty()) {
            container.clear();
            markChanged(change);
        }
    };
    noteSends(m_sends.clear());
    if (m_approvals.clear())
        markChanged(ApprovalResponsesChanged);
    clearList(m_attachments, AttachmentsChanged);
    if (m_attachmentNotice) {
        m_attachmentNotice.reset();
        markChanged(AttachmentsChanged);
    }
    if (m_stops.clear())
        markChanged(StopStatesChanged);
    clearList(m_memoryText, MemoryTextChanged);
    setState(ConnectionState::signedOut());
}

bool LiveSessionModel::cancelConnecting()
{
    if (!m_state.is(ConnectionState::Kind::connecting))
        return false;
    disconnect();
    return true;
}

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
