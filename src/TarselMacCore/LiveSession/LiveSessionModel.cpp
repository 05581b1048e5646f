#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include "TarselMacCore/Composer/AttachmentRules.h"
#include "TarselMacCore/Composer/AttachmentUploadTransport.h"
#include "TarselMacCore/Logging.h"
#include "TarselMacCore/Messages/RoomMessageSendError.h"
#include "TarselMacCore/Rooms/RoomManagementTransport.h"
#include "TarselMacCore/Roster/AccountRosterConsentStore.h"
#include "TarselMacCore/Roster/AccountRosterTransport.h"
#include "TarselMacCore/TeammateSettings/BotSettingsTransport.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Accounts/AccountRosterFold.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"
#include "ZuzodozizOrir/Accounts/BotFileRereader.h"
#include "ZuzodozizOrir/Accounts/BotFileTransport.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;

namespace {

const QList<ZuzodozizOrir::Message> &emptyTranscript()
{
    static const QList<ZuzodozizOrir::Message> empty;
    return empty;
}

// A whole decimal number with an optional sign, within 64 bits; nothing else.
std::optional<qint64> strictInteger(const QString &text)
{
    qsizetype start = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // QString::toLongLong accepts a leading "+" and refuses values outside 64 bits.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QCoro::Task<> nothingToDo()
{
    co_return;
}

template <typename T> QCoro::Task<T> refused(RoomManagementError error)
{
    throw error;
    co_return T{};
}

QCoro::Task<> refusedVoid(RoomManagementError error)
{
    throw error;
    co_return;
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
    if (!store)
        store = std::make_unique<TranscriptStore>(threadId);
    return store.get();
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

    std::shared_ptr<NativeSessionTransport> transport;
    try {
        transport = m_collaborators.makeTransport(account);
    } catch (...) {
        transport.reset();
    }
    if (!transport) {
        setState(ConnectionState::failed(QStringLiteral("That address doesn't look right.")));
        return;
    }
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
    } catch (const TarselTransportError &error) {
        if (self && self->isCurrent(connectionId) && !token.isCancelled())
            self->setState(ConnectionState::failed(describe(error)));
        co_return;
    } catch (...) {
        if (self && self->isCurrent(connectionId) && !token.isCancelled())
            self->setState(ConnectionState::failed(QStringLiteral("Could not reach the server.")));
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
    const auto sendsBefore = m_pendingSends.size();
    m_pendingSends.removeIf([&](const PendingSend &send) {
        if (send.messageId)
            return held(*send.messageId);
        return send.state != QStringLiteral("pending") && !send.keptUntilDismissed;
    });
    if (m_pendingSends.size() != sendsBefore)
        markChanged(PendingSendsChanged);

    const auto roomSendsBefore = m_pendingRoomSends.size();
    m_pendingRoomSends.removeIf([&](const PendingRoomSend &send) {
        return send.status.kind == RoomSendStatus::Kind::accepted && send.messageId && held(*send.messageId);
    });
    if (m_pendingRoomSends.size() != roomSendsBefore)
        markChanged(PendingRoomSendsChanged);
}

void LiveSessionModel::refreshAccountRoster(const QUuid &connectionId)
{
    if (!isCurrent(connectionId) || !dynamic_cast<AccountRosterTransport *>(m_transport.get()))
        return;
    if (m_accountRosterRunning) {
        m_accountRosterStale = true; // requests during a read collapse into one more read
        return;
    }
    m_accountRosterRunning = true;
    auto task = accountRosterIn(QPointer(this), m_transport, connectionId, m_accountRosterTask.restart());
    Q_UNUSED(task);
}

QCoro::Task<> LiveSessionModel::accountRosterIn(QPointer<LiveSessionModel> self,
                                                std::shared_ptr<NativeSessionTransport> transport,
                                                QUuid connectionId, CancellationToken token)
{
    const auto *roster = dynamic_cast<AccountRosterTransport *>(transport.get());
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
        m_rosterSyncRunning || !dynamic_cast<AccountRosterWriteTransport *>(m_transport.get()))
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
    auto task = rosterSyncIn(QPointer(this), m_transport, std::move(puts), std::move(deletes), stamp,
                             connectionId, m_rosterSyncTask.restart());
    Q_UNUSED(task);
}

QCoro::Task<> LiveSessionModel::rosterSyncIn(QPointer<LiveSessionModel> self,
                                             std::shared_ptr<NativeSessionTransport> transport,
                                             QList<ZuzodozizOrir::AccountBot> puts, QList<QString> deletes,
                                             QString stamp, QUuid connectionId, CancellationToken token)
{
    const auto *writes = dynamic_cast<AccountRosterWriteTransport *>(transport.get());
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
           m_account->userID && dynamic_cast<AccountRosterWriteTransport *>(m_transport.get()) &&
           rosterUploadCount() > 0;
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
            auto *files = dynamic_cast<const ZuzodozizOrir::BotFileTransport *>(self->m_transport.get());
            if (!files)
                return nullptr;
            // Shares ownership with the session's transport.
            return std::shared_ptr<const ZuzodozizOrir::BotFileTransport>(self->m_transport, files);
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
    switch (error.kind()) {
    case TarselTransportError::Kind::signInFailed:
        return QStringLiteral("Sign-in failed.");
    case TarselTransportError::Kind::server:
        if (error.status() == 401)
            return QStringLiteral("Session expired \u2014 sign in again.");
        if (error.message())
            return *error.message();
        return QStringLiteral("The server answered with an error (") + QString::number(error.status()) +
               QStringLiteral(").");
    case TarselTransportError::Kind::badOrigin:
        return QStringLiteral("That address doesn't look right.");
    case TarselTransportError::Kind::redirectRefused:
        return QStringLiteral("The server redirected sign-in \u2014 refusing.");
    case TarselTransportError::Kind::noSession:
        return QStringLiteral("Sign-in returned no session. Nothing was saved.");
    case TarselTransportError::Kind::unreadable:
        return QStringLiteral("The server sent something this app couldn't read.");
    }
    return QStringLiteral("The server sent something this app couldn't read.");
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
    clearList(m_pendingSends, PendingSendsChanged);
    clearList(m_pendingRoomSends, PendingRoomSendsChanged);
    clearList(m_approvalResponses, ApprovalResponsesChanged);
    clearList(m_attachments, AttachmentsChanged);
    if (m_attachmentNotice) {
        m_attachmentNotice.reset();
        markChanged(AttachmentsChanged);
    }
    clearList(m_stopStates, StopStatesChanged);
    m_approvalAttempts.clear();
    m_nextApprovalSequence = 0;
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

// ---- Teammate sends -----------------------------------------------------------------------------------

const ZuzodozizOrir::Bot *LiveSessionModel::botWithId(const QString &botId) const
{
    const auto &bots = m_fleet.fleet().bots;
    const auto it =
        std::find_if(bots.cbegin(), bots.cend(), [&](const auto &bot) { return bot.id == botId; });
    return it == bots.cend() ? nullptr : &*it;
}

void LiveSessionModel::attachPaste(const QString &text)
{
    if (m_attachments.size() >= AttachmentRules::maxAttachments || text.isEmpty())
        return;
    m_attachments.append(ComposerAttachment::paste(newAttachmentId(), text));
    markChanged(AttachmentsChanged);
}

void LiveSessionModel::prepareDraft(const QString &text, const QString &botId)
{
    const QString addition = ZuzodozizOrir::UnicodeText::trimmed(text);
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    if (addition.isEmpty() || !bot)
        return;
    const QString current = ZuzodozizOrir::UnicodeText::trimmed(m_draft);
    setDraft(current.isEmpty() ? addition : current + QStringLiteral("\n\n") + addition);
    reveal(bot->threadId);
}

bool LiveSessionModel::canSendDraft() const
{
    return !ZuzodozizOrir::UnicodeText::trimmed(m_draft).isEmpty() || !m_attachments.isEmpty();
}

void LiveSessionModel::removeAttachment(const QString &id)
{
    if (m_attachments.removeIf([&](const ComposerAttachment &a) { return a.id == id; }))
        markChanged(AttachmentsChanged);
}

void LiveSessionModel::dismissAttachmentNotice()
{
    if (m_attachmentNotice) {
        m_attachmentNotice.reset();
        markChanged(AttachmentsChanged);
    }
}

void LiveSessionModel::reveal(const QString &threadId, std::optional<QString> messageId)
{
    setSelectedThreadId(threadId);
    m_revealRequest = RevealRequest{threadId, std::move(messageId), QUuid::createUuid()};
    markChanged(RevealChanged);
}

QList<LiveSessionModel::PendingCard> LiveSessionModel::pendingCards() const
{
    QList<PendingCard> cards;
    for (const auto &bot : m_fleet.fleet().bots) {
        const auto &messages = transcript(bot.threadId);
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->card && it->card->requestId && !it->card->answered &&
                !it->card->dismissed.value_or(false)) {
                cards.append({bot, *it});
                break;
            }
        }
    }
    return cards;
}

namespace {

// What reading one attached file found, off the window's thread.
struct FileRead {
    bool ok = false;
    QByteArray bytes;
};

FileRead readWholeFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError)
        return {};
    return {true, std::move(bytes)};
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString LiveSessionModel::newAttachmentId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<> LiveSessionModel::attach(QList<QString> filePaths)
{
    return attachIn(QPointer(this), std::move(filePaths), m_connectionId);
}

QCoro::Task<> LiveSessionModel::attachIn(QPointer<LiveSessionModel> self, QList<QString> filePaths,
                                         QUuid connectionId)
{
    QStringList notices;
    for (const QString &path : filePaths) {
        if (!self)
            co_return;
        if (self->m_attachments.size() >= AttachmentRules::maxAttachments) {
            notices.append(
                QStringLiteral("Up to %1 attachments per message.").arg(AttachmentRules::maxAttachments));
            break;
        }
        const QFileInfo info(path);
        const QString name = info.fileName();
        const qint64 size = info.exists() ? info.size() : 0;
        const bool local =
            self->m_account && AttachmentRules::serverIsOnThisComputer(self->m_account->origin);
        const AttachmentRules::Plan plan = AttachmentRules::plan(name, size, local);
        switch (plan.kind) {
        case AttachmentRules::Plan::Kind::reject:
            notices.append(plan.text);
            break;
        case AttachmentRules::Plan::Kind::path:
            self->m_attachments.append(
                ComposerAttachment::file(newAttachmentId(), info.absoluteFilePath(), name, size));
            self->markChanged(AttachmentsChanged);
            break;
        case AttachmentRules::Plan::Kind::inlineText: {
            auto reading = QtConcurrent::run(&readWholeFile, path, AttachmentRules::maxInlineTextBytes);
            const FileRead read = co_await std::move(reading);
            if (!self)
                co_return;
            const std::optional<QString> text = read.ok ? strictUtf8(read.bytes) : std::nullopt;
            if (!text) {
                notices.append(name + QStringLiteral(" isn\u2019t readable text."));
                break;
            }
            self->m_attachments.append(ComposerAttachment::paste(newAttachmentId(), *text));
            self->markChanged(AttachmentsChanged);
            break;
        }
        case AttachmentRules::Plan::Kind::uploadImage: {
            std::shared_ptr<NativeSessionTransport> transport = self->m_transport;
            auto *uploads = dynamic_cast<AttachmentUploadTransport *>(transport.get());
            FileRead read;
            if (uploads) {
                auto reading = QtConcurrent::run(&readWholeFile, path, AttachmentRules::maxImageBytes);
                read = co_await std::move(reading);
                if (!self)
                    co_return;
            }
            if (!uploads || !read.ok) {
                notices.append(name + QStringLiteral(" couldn\u2019t be read."));
                break;
            }
            std::optional<SavedAttachment> saved;
            QString detail = QStringLiteral("Check the connection and try again.");
            try {
                auto uploading = uploads->uploadAttachment(read.bytes, plan.text);
                saved = co_await std::move(uploading);
            } catch (const TarselTransportError &error) {
                if (error.kind() == TarselTransportError::Kind::server && error.message())
                    detail = *error.message();
            } catch (...) {
            }
            // A session that changed meanwhile ends the whole operation without a trace.
            if (!self || !self->isCurrent(connectionId))
                co_return;
            if (!saved) {
                notices.append(name + QStringLiteral(" didn\u2019t upload. ") + detail);
                break;
            }
            self->m_attachments.append(
                ComposerAttachment::image(newAttachmentId(), saved->path, name, saved->size));
            self->markChanged(AttachmentsChanged);
            break;
        }
        }
    }
    if (!self)
        co_return;
    self->m_attachmentNotice = notices.isEmpty() ? std::nullopt : std::optional<QString>(notices.join(u' '));
    self->markChanged(AttachmentsChanged);
}

QCoro::Task<std::optional<SidebarPlacement>>
LiveSessionModel::setSidebarPlacement(QString botId, std::optional<bool> pinned, std::optional<bool> hidden)
{
    using Result = std::optional<SidebarPlacement>;
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    if (!bot)
        return []() -> QCoro::Task<Result> { co_return std::nullopt; }();
    const SidebarPlacement before{botId, bot->pinned.value_or(false), bot->hidden.value_or(false)};
    nlohmann::json changes = nlohmann::json::object();
    if (pinned && *pinned != before.pinned)
        changes["pinned"] = *pinned;
    if (hidden && *hidden != before.hidden)
        changes["hidden"] = *hidden;
    if (changes.empty())
        return []() -> QCoro::Task<Result> { co_return std::nullopt; }();
    try {
        return placementIn(QPointer(this), capability<BotSettingsTransport>(), std::move(botId),
                           std::move(changes), before, m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<Result>(error);
    }
}

QCoro::Task<std::optional<SidebarPlacement>>
LiveSessionModel::placementIn(QPointer<LiveSessionModel> self,
                              std::shared_ptr<NativeSessionTransport> transport, QString botId,
                              nlohmann::json changes, SidebarPlacement before, QUuid connectionId)
{
    auto *settings = dynamic_cast<BotSettingsTransport *>(transport.get());
    auto updating = managed(self, connectionId, settings->updateBot(botId, std::move(changes)));
    const ZuzodozizOrir::Bot bot = co_await std::move(updating);
    self->upsertManagedBot(bot);
    co_return before;
}

QCoro::Task<> LiveSessionModel::sendDraft()
{
    const QString text =
        ZuzodozizOrir::ComposerText::normalized(AttachmentRules::compose(m_draft, m_attachments));
    if (text.isEmpty() || !m_selectedThreadId)
        return nothingToDo();
    const auto &bots = m_fleet.fleet().bots;
    const auto bot = std::find_if(bots.cbegin(), bots.cend(),
                                  [&](const auto &b) { return b.threadId == *m_selectedThreadId; });
    if (bot == bots.cend())
        return nothingToDo();

    PendingSend entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    entry.threadId = *m_selectedThreadId;
    entry.text = text;
    entry.draft = m_draft;
    entry.attachments = m_attachments;
    m_pendingSends.append(entry);
    markChanged(PendingSendsChanged);

    setDraft(QString());
    if (!m_attachments.isEmpty() || m_attachmentNotice) {
        m_attachments.clear();
        m_attachmentNotice.reset();
        markChanged(AttachmentsChanged);
    }
    if (!m_transport)
        return nothingToDo();
    return sendIn(QPointer(this), m_transport, std::move(entry), bot->id, m_connectionId);
}

QCoro::Task<> LiveSessionModel::sendIn(QPointer<LiveSessionModel> self,
                                       std::shared_ptr<NativeSessionTransport> transport, PendingSend entry,
                                       QString botId, QUuid connectionId)
{
    std::optional<SendReceipt> receipt;
    QString failure;
    try {
        auto call = transport->send(entry.text, botId, entry.id);
        receipt = co_await std::move(call);
    } catch (const TarselTransportError &error) {
        failure = describe(error);
    } catch (...) {
        failure = QStringLiteral("unknown");
    }
    if (!self || !self->isCurrent(connectionId))
        co_return;
    if (!receipt) {
        self->sendFailed(std::move(entry), failure);
        co_return;
    }
    entry.state = receipt->state;
    entry.messageId = receipt->messageId;
    self->replacePending(entry);
    // The stream may have delivered the message before the receipt came back.
    if (self->transcriptStore(entry.threadId)->contains(receipt->messageId)) {
        self->m_pendingSends.removeIf([&](const PendingSend &send) { return send.id == entry.id; });
        self->markChanged(PendingSendsChanged);
    }
}

// A refused send must not lose what the user wrote: it goes back into an empty composer of the same
// thread; otherwise the failed entry is kept (with its text) until the user dismisses it.
void LiveSessionModel::sendFailed(PendingSend entry, QString state)
{
    entry.state = std::move(state);
    const bool composerEmpty = m_draft.isEmpty() && m_attachments.isEmpty();
    if (composerEmpty && m_selectedThreadId == entry.threadId) {
        setDraft(entry.draft);
        if (!entry.attachments.isEmpty()) {
            m_attachments = entry.attachments;
            markChanged(AttachmentsChanged);
        }
    } else {
        entry.keptUntilDismissed = true;
    }
    replacePending(entry);
}

void LiveSessionModel::replacePending(const PendingSend &entry)
{
    for (PendingSend &send : m_pendingSends) {
        if (send.id == entry.id) {
            send = entry;
            markChanged(PendingSendsChanged);
            return;
        }
    }
}

void LiveSessionModel::dismissPendingSend(const QString &id)
{
    if (m_pendingSends.removeIf(
            [&](const PendingSend &send) { return send.id == id && send.state != u"pending"; }))
        markChanged(PendingSendsChanged);
}

// ---- Room sends ------------------------------------------------------------------------------------------

bool LiveSessionModel::isRoomSendBlocked(const QString &threadId, const QString &draft) const
{
    const QString text = ZuzodozizOrir::ComposerText::normalized(draft);
    if (text.isEmpty())
        return false;
    for (const PendingRoomSend &send : m_pendingRoomSends) {
        if (send.threadId != threadId)
            continue;
        switch (send.status.kind) {
        case RoomSendStatus::Kind::sending:
            return true;
        case RoomSendStatus::Kind::accepted:
        case RoomSendStatus::Kind::acceptedUntracked:
        case RoomSendStatus::Kind::unknown:
            if (send.text == text)
                return true;
            break;
        case RoomSendStatus::Kind::rejected:
            break;
        }
    }
    return false;
}

void LiveSessionModel::dismissRoomSend(const QString &id)
{
    if (m_pendingRoomSends.removeIf([&](const PendingRoomSend &send) { return send.id == id; }))
        markChanged(PendingRoomSendsChanged);
}

void LiveSessionModel::replacePendingRoomSend(const PendingRoomSend &entry)
{
    for (PendingRoomSend &send : m_pendingRoomSends) {
        if (send.id == entry.id) {
            send = entry;
            markChanged(PendingRoomSendsChanged);
            return;
        }
    }
}

QCoro::Task<> LiveSessionModel::sendRoomDraft()
{
    const QString text = ZuzodozizOrir::ComposerText::normalized(m_draft);
    if (text.isEmpty() || !m_selectedThreadId)
        return nothingToDo();
    const auto &rooms = m_fleet.fleet().groups;
    const auto room = std::find_if(rooms.cbegin(), rooms.cend(),
                                   [&](const auto &r) { return r.threadId == *m_selectedThreadId; });
    if (room == rooms.cend() || isRoomSendBlocked(*m_selectedThreadId, m_draft))
        return nothingToDo();

    PendingRoomSend entry{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), *m_selectedThreadId,
                          text, RoomSendStatus::sending(), std::nullopt};
    m_pendingRoomSends.append(entry);
    markChanged(PendingRoomSendsChanged);
    if (!m_transport) {
        entry.status = RoomSendStatus::rejected(
            QStringLiteral("Sign in to send a room message. Your draft is still here."));
        replacePendingRoomSend(entry);
        return nothingToDo();
    }
    if (!dynamic_cast<ZuzodozizOrir::ComposerTransport *>(m_transport.get())) {
        entry.status = RoomSendStatus::rejected(
            QStringLiteral("Room messaging isn't available in this session. Your draft is still here."));
        replacePendingRoomSend(entry);
        return nothingToDo();
    }
    const ZuzodozizOrir::ComposerTarget target{ZuzodozizOrir::ComposerTarget::Kind::room, room->id,
                                               room->threadId};
    return sendRoomIn(QPointer(this), m_transport, std::move(entry), m_draft, target, m_connectionId);
}

QCoro::Task<> LiveSessionModel::sendRoomIn(QPointer<LiveSessionModel> self,
                                           std::shared_ptr<NativeSessionTransport> transport,
                                           PendingRoomSend entry, QString rawDraft,
                                           ZuzodozizOrir::ComposerTarget target, QUuid connectionId)
{
    const auto *composer = dynamic_cast<ZuzodozizOrir::ComposerTransport *>(transport.get());
    std::optional<ZuzodozizOrir::ComposerAcknowledgment> acknowledgment;
    RoomSendStatus failure = RoomSendStatus::unknown();
    try {
        auto call = composer->sendOrdinary(rawDraft, target);
        acknowledgment = co_await std::move(call);
    } catch (const RoomMessageSendError &error) {
        failure = error.kind() == RoomMessageSendError::Kind::deliveryUnknown
                      ? RoomSendStatus::unknown()
                      : RoomSendStatus::rejected(error.description());
    } catch (const ZuzodozizOrir::ComposerSendError &error) {
        failure = RoomSendStatus::rejected(error.description());
    } catch (const TarselTransportError &error) {
        failure = RoomSendStatus::rejected(describe(error));
    } catch (const ZuzodozizOrir::OperationCancelled &) {
        failure = RoomSendStatus::rejected(QStringLiteral(
            "Sending was canceled before the room accepted the message. Your draft is still here."));
    } catch (...) {
        failure = RoomSendStatus::unknown();
    }
    if (!self || !self->isCurrent(connectionId))
        co_return;
    if (!acknowledgment) {
        entry.status = failure;
        self->replacePendingRoomSend(entry);
        co_return;
    }
    entry.messageId = acknowledgment->messageId;
    entry.status = entry.messageId ? RoomSendStatus::accepted() : RoomSendStatus::acceptedUntracked();
    self->replacePendingRoomSend(entry);
    if (self->m_draft == rawDraft)
        self->setDraft(QString());
    if (entry.messageId && self->transcriptStore(entry.threadId)->contains(*entry.messageId)) {
        self->m_pendingRoomSends.removeIf([&](const PendingRoomSend &send) { return send.id == entry.id; });
        self->markChanged(PendingRoomSendsChanged);
    }
}

// ---- Approval answers ----------------------------------------------------------------------------------

namespace {

ApprovalResponseState approvalState(ApprovalResponseState::Kind kind, QString text = {})
{
    return ApprovalResponseState{kind, std::move(text)};
}

QString notRecognized()
{
    return QStringLiteral(
        "Tarsel returned an unrecognized result. Check the conversation before deciding what to do "
        "next; it will not be resent automatically.");
}
QString notConfirmedByTarsel()
{
    return QStringLiteral(
        "Tarsel did not confirm the answer. Check the conversation before deciding what to do next; "
        "it will not be resent automatically.");
}
QString notConfirmedByServer()
{
    return QStringLiteral(
        "The server did not confirm the answer. Check the conversation before deciding what to do "
        "next; it will not be resent automatically.");
}
QString couldNotConfirm()
{
    return QStringLiteral(
        "Tarsel could not confirm the answer. Check the conversation before deciding what to do "
        "next; it will not be resent automatically.");
}

// The state after a refused answer.
ApprovalResponseState refusedAnswer(const TarselTransportError &error)
{
    using Kind = ApprovalResponseState::Kind;
    switch (error.kind()) {
    case TarselTransportError::Kind::server:
        if (error.status() == 401)
            return approvalState(Kind::retryable,
                                 QStringLiteral("Sign in again before retrying this answer."));
        if (error.status() == 403)
            return approvalState(Kind::retryable,
                                 QStringLiteral("This account cannot answer this request yet. "
                                                "Restore access, then retry the same answer."));
        if (error.status() >= 500)
            return approvalState(Kind::unknown, notConfirmedByServer());
        return approvalState(Kind::rejected, LiveSessionModel::describe(error));
    case TarselTransportError::Kind::signInFailed:
    case TarselTransportError::Kind::badOrigin:
    case TarselTransportError::Kind::noSession:
        return approvalState(Kind::rejected, LiveSessionModel::describe(error));
    case TarselTransportError::Kind::redirectRefused:
    case TarselTransportError::Kind::unreadable:
        return approvalState(Kind::unknown, couldNotConfirm());
    }
    return approvalState(Kind::unknown, couldNotConfirm());
}

} // namespace

QCoro::Task<> LiveSessionModel::respond(const QString &botId, const ZuzodozizOrir::Message &card,
                                        std::optional<QString> option)
{
    if (!option)
        return nothingToDo();
    const QString lowered = option->toLower();
    if (lowered == u"allow")
        return startApproval(botId, card, QStringLiteral("allow"), std::nullopt);
    if (lowered == u"deny")
        return startApproval(botId, card, QStringLiteral("deny"), std::nullopt);
    return startApproval(botId, card, QStringLiteral("answer"), *option);
}

QCoro::Task<> LiveSessionModel::respondWithRevision(const QString &botId, const ZuzodozizOrir::Message &card,
                                                    const ApprovalRevision &revision)
{
    const std::optional<QString> message = revision.message();
    if (!message)
        return nothingToDo();
    return startApproval(botId, card, QStringLiteral("deny"), *message);
}

QCoro::Task<> LiveSessionModel::startApproval(const QString &botId, const ZuzodozizOrir::Message &card,
                                              QString behavior, std::optional<QString> message)
{
    if (!card.card || !card.card->requestId)
        return nothingToDo();
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    const QString threadId = bot ? bot->threadId : m_selectedThreadId.value_or(QString());
    const QString key = approvalResponseKey(threadId, *card.card->requestId);
    if (m_approvalResponses.contains(key))
        return nothingToDo(); // answered at most once from this computer
    ApprovalAttempt attempt{botId,
                            *card.card->requestId,
                            threadId,
                            card.card->title,
                            std::move(behavior),
                            std::move(message),
                            m_nextApprovalSequence++};
    m_approvalAttempts.insert(key, attempt);
    return submitApproval(attempt);
}

QCoro::Task<> LiveSessionModel::retryApproval(const QString &threadId, const QString &requestId)
{
    const QString key = approvalResponseKey(threadId, requestId);
    const auto state = m_approvalResponses.constFind(key);
    const auto attempt = m_approvalAttempts.constFind(key);
    if (state == m_approvalResponses.constEnd() || state->kind != ApprovalResponseState::Kind::retryable ||
        attempt == m_approvalAttempts.constEnd())
        return nothingToDo();
    return submitApproval(*attempt);
}

QCoro::Task<> LiveSessionModel::submitApproval(const ApprovalAttempt &attempt)
{
    if (!m_transport) {
        setApprovalState(attempt.responseKey(),
                         approvalState(ApprovalResponseState::Kind::rejected,
                                       QStringLiteral("Sign in before answering this request.")));
        return nothingToDo();
    }
    // In the same turn as the check for an earlier answer, so a second tap finds this one.
    setApprovalState(attempt.responseKey(), approvalState(ApprovalResponseState::Kind::sending));
    return submitApprovalIn(QPointer(this), m_transport, attempt, m_connectionId);
}

QCoro::Task<> LiveSessionModel::submitApprovalIn(QPointer<LiveSessionModel> self,
                                                 std::shared_ptr<NativeSessionTransport> transport,
                                                 ApprovalAttempt attempt, QUuid connectionId)
{
    using Kind = ApprovalResponseState::Kind;
    ApprovalResponseState state;
    bool reload = true;
    try {
        auto call = transport->respond(attempt.botId, attempt.requestId, attempt.behavior, attempt.message);
        const ApprovalOutcome outcome = co_await std::move(call);
        if (!outcome.ok || !outcome.outcome) {
            state = approvalState(Kind::unknown, notConfirmedByTarsel());
            reload = false;
        } else if (*outcome.outcome == u"allowed-once" || *outcome.outcome == u"rejected" ||
                   *outcome.outcome == u"answered") {
            state = approvalState(Kind::answered, *outcome.outcome);
        } else if (*outcome.outcome == u"unavailable") {
            state = approvalState(Kind::unavailable);
        } else {
            state = approvalState(Kind::unknown, notRecognized());
        }
    } catch (const TarselTransportError &error) {
        state = refusedAnswer(error);
    } catch (...) {
        state = approvalState(Kind::unknown, couldNotConfirm());
        reload = false;
    }
    if (!self || !self->isCurrent(connectionId))
        co_return;
    self->setApprovalState(attempt.responseKey(), state);
    if (reload)
        self->rehydrate(connectionId); // the card then shows the answer the server recorded
}

void LiveSessionModel::setApprovalState(const QString &key, ApprovalResponseState state)
{
    m_approvalResponses.insert(key, std::move(state));
    markChanged(ApprovalResponsesChanged);
}

std::optional<ApprovalResponseState> LiveSessionModel::approvalResponseState(const QString &threadId,
                                                                             const QString &requestId) const
{
    const auto it = m_approvalResponses.constFind(approvalResponseKey(threadId, requestId));
    if (it == m_approvalResponses.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<ApprovalResponseNotice> LiveSessionModel::latestApprovalNotice(const QString &threadId) const
{
    const ApprovalAttempt *latest = nullptr;
    for (const ApprovalAttempt &attempt : m_approvalAttempts) {
        if (attempt.threadId == threadId && (!latest || attempt.sequence > latest->sequence))
            latest = &attempt;
    }
    if (!latest)
        return std::nullopt;
    const auto state = m_approvalResponses.constFind(latest->responseKey());
    if (state == m_approvalResponses.constEnd())
        return std::nullopt;
    return ApprovalResponseNotice{latest->requestId, latest->threadId, latest->title, *state};
}

// ---- Rooms, agents and teammate settings --------------------------------------------------------------

// The session's transport when it offers the capability; `unavailable` otherwise.
template <typename Capability> std::shared_ptr<NativeSessionTransport> LiveSessionModel::capability() const
{
    if (!m_account || !m_transport || !dynamic_cast<Capability *>(m_transport.get()))
        throw RoomManagementError::unavailable();
    return m_transport;
}

// Translates what a management request ended with; a result of a generation that ended is `unavailable`.
void LiveSessionModel::throwManaged(QPointer<LiveSessionModel> self, QUuid connectionId,
                                    std::exception_ptr error)
{
    const bool current = self && self->isCurrent(connectionId);
    if (!current)
        throw RoomManagementError::unavailable();
    try {
        std::rethrow_exception(error);
    } catch (const TarselTransportError &transportError) {
        throw RoomManagementError::failed(describe(transportError));
    } catch (const RoomManagementError &) {
        throw;
    } catch (...) {
        throw RoomManagementError::failed(
            QStringLiteral("Could not reach the server. Check the sidebar before trying again."));
    }
}

template <typename T>
QCoro::Task<T> LiveSessionModel::managed(QPointer<LiveSessionModel> self, QUuid connectionId,
                                         QCoro::Task<T> operation)
{
    std::exception_ptr error;
    try {
        T value = co_await std::move(operation);
        if (!self || !self->isCurrent(connectionId))
            throw RoomManagementError::unavailable();
        co_return value;
    } catch (const RoomManagementError &) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    throwManaged(self, connectionId, error);
    throw RoomManagementError::unavailable(); // not reached
}

QCoro::Task<> LiveSessionModel::managedVoid(QPointer<LiveSessionModel> self, QUuid connectionId,
                                            QCoro::Task<> operation)
{
    std::exception_ptr error;
    try {
        co_await std::move(operation);
        if (!self || !self->isCurrent(connectionId))
            throw RoomManagementError::unavailable();
        co_return;
    } catch (const RoomManagementError &) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    throwManaged(self, connectionId, error);
}

void LiveSessionModel::upsertManagedRoom(const ZuzodozizOrir::Room &room)
{
    m_fleet.upsertRoom(room, FleetStore::NewAt::front);
}

void LiveSessionModel::upsertManagedBot(const ZuzodozizOrir::Bot &bot)
{
    if (bot.messages) {
        transcriptStore(bot.threadId)->reset(*bot.messages);
        markChanged(TranscriptsChanged);
    }
    m_fleet.upsertBot(bot, FleetStore::NewAt::front);
}

QCoro::Task<RoomCreation> LiveSessionModel::createRoom(RoomDraft draft)
{
    if (const auto problem = draft.problem(RoomDraft::minimumMembersToCreate, m_fleet.fleet()))
        return refused<RoomCreation>(RoomManagementError::invalid(*problem));
    try {
        return createRoomIn(QPointer(this), capability<RoomManagementTransport>(), std::move(draft),
                            m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<RoomCreation>(error);
    }
}

QCoro::Task<RoomCreation> LiveSessionModel::createRoomIn(QPointer<LiveSessionModel> self,
                                                         std::shared_ptr<NativeSessionTransport> transport,
                                                         RoomDraft draft, QUuid connectionId)
{
    auto *rooms = dynamic_cast<RoomManagementTransport *>(transport.get());
    auto creating = managed(self, connectionId, rooms->createRoom(draft.trimmedName(), draft.memberIds));
    const ZuzodozizOrir::Room room = co_await std::move(creating);
    self->upsertManagedRoom(room);
    self->transcriptStore(room.threadId);
    self->setSelectedThreadId(room.threadId);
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
        if (error.kind() == RoomManagementError::Kind::unavailable)
            throw;
        co_return RoomCreation{room, QStringLiteral("The group was created, but its goal wasn't saved. ") +
                                         error.description() +
                                         QStringLiteral(" Open the group's settings to try again.")};
    }
}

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
        return [](ZuzodozizOrir::Room unchanged) -> QCoro::Task<ZuzodozizOrir::Room> {
            co_return unchanged;
        }(*room);
    }
    try {
        return updateRoomIn(QPointer(this), capability<RoomManagementTransport>(), std::move(id), changes,
                            m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<ZuzodozizOrir::Room>(error);
    }
}

QCoro::Task<ZuzodozizOrir::Room>
LiveSessionModel::updateRoomIn(QPointer<LiveSessionModel> self,
                               std::shared_ptr<NativeSessionTransport> transport, QString id,
                               RoomChanges changes, QUuid connectionId)
{
    auto *rooms = dynamic_cast<RoomManagementTransport *>(transport.get());
    auto updating = managed(self, connectionId, rooms->updateRoom(id, changes));
    const ZuzodozizOrir::Room room = co_await std::move(updating);
    self->upsertManagedRoom(room);
    co_return room;
}

QCoro::Task<> LiveSessionModel::deleteRoom(QString id)
{
    try {
        return deleteRoomIn(QPointer(this), capability<RoomManagementTransport>(), std::move(id),
                            m_connectionId);
    } catch (const RoomManagementError &error) {
        return refusedVoid(error);
    }
}

QCoro::Task<> LiveSessionModel::deleteRoomIn(QPointer<LiveSessionModel> self,
                                             std::shared_ptr<NativeSessionTransport> transport, QString id,
                                             QUuid connectionId)
{
    std::optional<QString> threadId;
    for (const auto &room : self->fleet().groups) {
        if (room.id == id) {
            threadId = room.threadId;
            break;
        }
    }
    auto *rooms = dynamic_cast<RoomManagementTransport *>(transport.get());
    auto deleting = managedVoid(self, connectionId, rooms->deleteRoom(id));
    co_await std::move(deleting);
    if (threadId) {
        self->removeTranscript(*threadId);
        if (self->m_pendingRoomSends.removeIf(
                [&](const PendingRoomSend &send) { return send.threadId == *threadId; }))
            self->markChanged(PendingRoomSendsChanged);
        if (self->m_selectedThreadId == *threadId) {
            const auto &bots = self->fleet().bots;
            self->setSelectedThreadId(bots.isEmpty() ? std::nullopt
                                                     : std::optional<QString>(bots.first().threadId));
        }
    }
    self->m_fleet.removeRoom(id);
}

QCoro::Task<AgentCreation> LiveSessionModel::createAgent(QString name)
{
    const QString trimmedName = ZuzodozizOrir::UnicodeText::trimmed(name);
    if (ZuzodozizOrir::UnicodeText::graphemeCount(trimmedName) > RoomDraft::maximumNameLength)
        return refused<AgentCreation>(
            RoomManagementError::invalid(QStringLiteral("Keep the name under 100 characters.")));
    try {
        return createAgentIn(QPointer(this), capability<RoomManagementTransport>(), trimmedName,
                             m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<AgentCreation>(error);
    }
}

QCoro::Task<AgentCreation> LiveSessionModel::createAgentIn(QPointer<LiveSessionModel> self,
                                                           std::shared_ptr<NativeSessionTransport> transport,
                                                           QString name, QUuid connectionId)
{
    auto *rooms = dynamic_cast<RoomManagementTransport *>(transport.get());
    auto creating = managed(self, connectionId, rooms->createAgent());
    const ZuzodozizOrir::Bot bot = co_await std::move(creating);
    self->upsertManagedBot(bot);
    self->setSelectedThreadId(bot.threadId);
    if (name.isEmpty() || name == bot.name)
        co_return AgentCreation{bot, std::nullopt};
    try {
        auto renaming = managed(self, connectionId, rooms->renameAgent(bot.id, name));
        const ZuzodozizOrir::Bot renamed = co_await std::move(renaming);
        self->upsertManagedBot(renamed);
        co_return AgentCreation{renamed, std::nullopt};
    } catch (const RoomManagementError &error) {
        if (error.kind() == RoomManagementError::Kind::unavailable)
            throw;
        co_return AgentCreation{bot, bot.name + QStringLiteral(" is ready, but the name ") + name +
                                         QStringLiteral(" wasn't saved. ") + error.description()};
    }
}

QCoro::Task<QList<BotModelChoice>> LiveSessionModel::modelChoices()
{
    try {
        return modelChoicesIn(QPointer(this), capability<BotSettingsTransport>(), m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<QList<BotModelChoice>>(error);
    }
}

QCoro::Task<QList<BotModelChoice>>
LiveSessionModel::modelChoicesIn(QPointer<LiveSessionModel> self,
                                 std::shared_ptr<NativeSessionTransport> transport, QUuid connectionId)
{
    auto *settings = dynamic_cast<BotSettingsTransport *>(transport.get());
    auto loading = managed(self, connectionId, settings->modelInstances());
    const QList<ZuzodozizOrir::Instance> instances = co_await std::move(loading);
    co_return BotModelChoice::from(instances);
}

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
        return updateBotIn(QPointer(this), capability<BotSettingsTransport>(), std::move(id),
                           std::move(changes), m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<Result>(error);
    }
}

QCoro::Task<std::optional<ZuzodozizOrir::Bot>>
LiveSessionModel::updateBotIn(QPointer<LiveSessionModel> self,
                              std::shared_ptr<NativeSessionTransport> transport, QString id,
                              nlohmann::json changes, QUuid connectionId)
{
    auto *settings = dynamic_cast<BotSettingsTransport *>(transport.get());
    auto updating = managed(self, connectionId, settings->updateBot(id, std::move(changes)));
    const ZuzodozizOrir::Bot bot = co_await std::move(updating);
    self->upsertManagedBot(bot);
    co_return bot;
}

QCoro::Task<> LiveSessionModel::deleteBot(QString id)
{
    try {
        return deleteBotIn(QPointer(this), capability<BotSettingsTransport>(), std::move(id), m_connectionId);
    } catch (const RoomManagementError &error) {
        return refusedVoid(error);
    }
}

QCoro::Task<> LiveSessionModel::deleteBotIn(QPointer<LiveSessionModel> self,
                                            std::shared_ptr<NativeSessionTransport> transport, QString id,
                                            QUuid connectionId)
{
    std::optional<QString> threadId;
    if (const auto *bot = self->botWithId(id))
        threadId = bot->threadId;
    auto *settings = dynamic_cast<BotSettingsTransport *>(transport.get());
    auto deleting = managedVoid(self, connectionId, settings->deleteBot(id));
    co_await std::move(deleting);
    if (self->botWithId(id))
        self->m_rosterDeletedIds.insert(id);
    self->m_fleet.removeBot(id);
    if (!threadId)
        co_return;
    self->removeTranscript(*threadId);
    if (self->m_pendingSends.removeIf([&](const PendingSend &send) { return send.threadId == *threadId; }))
        self->markChanged(PendingSendsChanged);
    if (self->m_selectedThreadId == *threadId) {
        const auto &fleet = self->fleet();
        std::optional<QString> next;
        if (!fleet.bots.isEmpty())
            next = fleet.bots.first().threadId;
        else if (!fleet.groups.isEmpty())
            next = fleet.groups.first().threadId;
        self->setSelectedThreadId(next);
    }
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
        co_return;
    }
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
    it->second->reset({});
    it->second.release()->deleteLater();
    m_transcripts.erase(it);
    markChanged(TranscriptsChanged);
}

// ---- Stopping a turn -----------------------------------------------------------------------------------

QCoro::Task<> LiveSessionModel::stop(const QString &botId)
{
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    if (!bot || !bot->busy.value_or(false))
        return nothingToDo();
    return runStop(*bot, StopReplyOperation::stop);
}

QCoro::Task<> LiveSessionModel::retryStopCleanup(const QString &botId)
{
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    const StopReplyState state = stopState(botId);
    if (!bot || !state.recovery || !state.recovery->receipt)
        return nothingToDo();
    return runStop(*bot, StopReplyOperation::cleanup);
}

void LiveSessionModel::dismissStop(const QString &botId)
{
    if (stopState(botId).pending)
        return;
    if (m_stopStates.remove(botId))
        markChanged(StopStatesChanged);
}

QCoro::Task<> LiveSessionModel::runStop(const ZuzodozizOrir::Bot &bot, StopReplyOperation operation)
{
    if (!m_transport || stopState(bot.id).pending)
        return nothingToDo();
    const std::optional<StopReplyRecovery> oldRecovery = stopState(bot.id).recovery;
    // Set in the same turn as the check, so a second call sees the request in flight.
    m_stopStates.insert(
        bot.id,
        StopReplyState{operation, operation == StopReplyOperation::cleanup ? oldRecovery : std::nullopt});
    markChanged(StopStatesChanged);
    return runStopIn(QPointer(this), m_transport, bot, operation, oldRecovery, m_connectionId);
}

QCoro::Task<> LiveSessionModel::runStopIn(QPointer<LiveSessionModel> self,
                                          std::shared_ptr<NativeSessionTransport> transport,
                                          ZuzodozizOrir::Bot bot, StopReplyOperation operation,
                                          std::optional<StopReplyRecovery> oldRecovery, QUuid connectionId)
{
    const QString thread = oldRecovery ? oldRecovery->threadId : bot.threadId;
    std::optional<StopReplyRecovery> recovery;
    bool stopped = false;
    try {
        std::optional<StopReplyOutcome> outcome;
        if (operation == StopReplyOperation::stop) {
            auto call = transport->interrupt(bot.id);
            outcome = co_await std::move(call);
        } else {
            auto call = transport->retryStopCleanup(
                bot.id, oldRecovery && oldRecovery->receipt ? *oldRecovery->receipt : QString());
            outcome = co_await std::move(call);
        }
        switch (outcome->kind) {
        case StopReplyOutcome::Kind::stopped:
            stopped = true;
            break;
        case StopReplyOutcome::Kind::cleanupPending:
            recovery = StopReplyRecovery{thread, outcome->receipt, outcome->message};
            break;
        case StopReplyOutcome::Kind::failed:
            recovery = StopReplyRecovery{thread, std::nullopt, outcome->message};
            break;
        }
    } catch (...) {
        if (operation == StopReplyOperation::cleanup && oldRecovery)
            recovery =
                StopReplyRecovery{oldRecovery->threadId, oldRecovery->receipt, StopReplyCopy::retryFailed()};
        else
            recovery = StopReplyRecovery{bot.threadId, std::nullopt, StopReplyCopy::unknown()};
    }
    // Only the generation is compared: a disconnect has already emptied the table.
    if (!self || self->m_connectionId != connectionId)
        co_return;
    if (stopped)
        self->m_stopStates.remove(bot.id);
    else
        self->m_stopStates.insert(bot.id, StopReplyState{std::nullopt, recovery});
    self->markChanged(StopStatesChanged);
}

// ---- The event stream ---------------------------------------------------------------------------------

std::chrono::seconds LiveSessionModel::reconnectDelay(int attempt)
{
    // 2^attempt seconds, capped: 2, 4, 8, 16, 30, 30, ...
    static constexpr int capSeconds = 30;
    const double delay = std::min(std::pow(2.0, double(attempt)), double(capSeconds));
    return std::chrono::seconds(qint64(delay));
}

void LiveSessionModel::openStream(const QUuid &connectionId)
{
    if (!isCurrent(connectionId) || !m_transport)
        return;
    std::optional<QString> resumeId;
    if (m_lastStreamId && m_lastSeq)
        resumeId = *m_lastStreamId + u':' + QString::number(*m_lastSeq);
    const CancellationToken token = m_streamTask.restart();
    auto task = streamIn(QPointer(this), m_transport, std::move(resumeId), connectionId, token);
    Q_UNUSED(task);
}

QCoro::Task<> LiveSessionModel::streamIn(QPointer<LiveSessionModel> self,
                                         std::shared_ptr<NativeSessionTransport> transport,
                                         std::optional<QString> resumeId, QUuid connectionId,
                                         CancellationToken token)
{
    // Each frame and hello is applied in a turn of its own, in arrival order, and only while its
    // generation is current when that turn comes.
    auto onEvent = [self, connectionId](const ZuzodozizOrir::StreamFrame &frame) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, connectionId, frame = frame.frame] {
                if (self && self->isCurrent(connectionId))
                    self->apply(frame);
            },
            Qt::QueuedConnection);
    };
    auto onHello = [self, connectionId](const QString &cursor, bool resumed) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, connectionId, cursor, resumed] {
                if (self)
                    self->streamOpened(cursor, resumed, connectionId);
            },
            Qt::QueuedConnection);
    };
    try {
        auto events = transport->events(std::move(resumeId), std::move(onEvent), std::move(onHello), token);
        co_await std::move(events);
    } catch (...) {
        // An ended and a failed stream are handled alike.
    }
    if (token.isCancelled() || !self)
        co_return;
    // After the frames the stream delivered before it ended, so that none is applied after the drop.
    QMetaObject::invokeMethod(
        self.data(),
        [self, connectionId, token] {
            if (self && !token.isCancelled())
                self->streamDropped(connectionId);
        },
        Qt::QueuedConnection);
}

void LiveSessionModel::streamOpened(const QString &cursor, bool resumed, const QUuid &connectionId)
{
    if (!isCurrent(connectionId))
        return;
    // ":" at the start is skipped; the first part runs to the next ":", the second is all the rest.
    qsizetype start = 0;
    while (start < cursor.size() && cursor.at(start) == u':')
        ++start;
    const QString rest = cursor.mid(start);
    const qsizetype colon = rest.indexOf(u':');
    if (colon > 0 && colon + 1 < rest.size()) {
        m_lastStreamId = rest.left(colon);
        m_lastSeq = strictInteger(rest.mid(colon + 1));
    }
    m_reconnectAttempt = 0;
    if (!m_state.is(ConnectionState::Kind::live))
        setState(ConnectionState::live());
    if (!resumed) {
        rehydrate(connectionId);
        refreshAccountRoster(connectionId);
    }
    botFiles().streamOpened(resumed);
}

void LiveSessionModel::streamDropped(const QUuid &connectionId)
{
    if (!isCurrent(connectionId))
        return;
    if (!m_state.is(ConnectionState::Kind::live) && !m_state.is(ConnectionState::Kind::degraded))
        return;
    ++m_reconnectAttempt;
    const std::chrono::seconds delay = reconnectDelay(m_reconnectAttempt);
    setState(ConnectionState::degraded(QStringLiteral("reconnecting in ") + QString::number(delay.count()) +
                                       QStringLiteral("s")));
    const CancellationToken token = m_reconnectTask.restart();
    auto task = reconnectIn(QPointer(this), m_collaborators.sleep, delay, connectionId, token);
    Q_UNUSED(task);
}

QCoro::Task<> LiveSessionModel::reconnectIn(QPointer<LiveSessionModel> self, Sleeper sleep,
                                            std::chrono::seconds delay, QUuid connectionId,
                                            CancellationToken token)
{
    try {
        auto wait = sleep(delay, token);
        co_await std::move(wait);
    } catch (...) {
        co_return; // cancelled
    }
    if (!self || token.isCancelled() || !self->isCurrent(connectionId))
        co_return;
    self->openStream(connectionId);
}

void LiveSessionModel::rehydrate(const QUuid &connectionId)
{
    if (!isCurrent(connectionId) || !m_transport)
        return;
    const CancellationToken token = m_rehydrateTasks.restart();
    auto task = rehydrateIn(QPointer(this), m_transport, connectionId, token);
    Q_UNUSED(task);
}

QCoro::Task<> LiveSessionModel::rehydrateIn(QPointer<LiveSessionModel> self,
                                            std::shared_ptr<NativeSessionTransport> transport,
                                            QUuid connectionId, CancellationToken token)
{
    Fleet roster;
    try {
        auto load = transport->roster(transcriptPage);
        roster = co_await std::move(load);
    } catch (...) {
        co_return; // a failed reload changes nothing; the stream goes on
    }
    if (!self || token.isCancelled() || !self->isCurrent(connectionId))
        co_return;
    self->applyRoster(roster);
}

// ---- Frames -------------------------------------------------------------------------------------------

void LiveSessionModel::applyMessage(const Frame::Message &frame)
{
    if (transcriptStore(frame.threadId)->appendIfAbsent(frame.message))
        markChanged(TranscriptsChanged);
    if (frame.message.role != ZuzodozizOrir::Message::Role::user)
        return;
    const QString &messageId = frame.message.id;
    const auto send = std::find_if(m_pendingSends.cbegin(), m_pendingSends.cend(),
                                   [&](const PendingSend &entry) { return entry.messageId == messageId; });
    if (send != m_pendingSends.cend()) {
        const QString id = send->id;
        m_pendingSends.removeIf([&](const PendingSend &entry) { return entry.id == id; });
        markChanged(PendingSendsChanged);
    }
    const auto roomSend = std::find_if(
        m_pendingRoomSends.cbegin(), m_pendingRoomSends.cend(), [&](const PendingRoomSend &entry) {
            return entry.threadId == frame.threadId && entry.messageId == messageId;
        });
    if (roomSend != m_pendingRoomSends.cend()) {
        const QString id = roomSend->id;
        m_pendingRoomSends.removeIf([&](const PendingRoomSend &entry) { return entry.id == id; });
        markChanged(PendingRoomSendsChanged);
    }
}

void LiveSessionModel::apply(const Frame &frame)
{
    if (const auto *message = frame.as<Frame::Message>()) {
        applyMessage(*message);
    } else if (const auto *patch = frame.as<Frame::MessagePatch>()) {
        transcriptStore(patch->threadId)->replaceOrAppend(patch->message);
        markChanged(TranscriptsChanged);
    } else if (frame.as<Frame::Thread>() || frame.as<Frame::Config>()) {
        rehydrate(m_connectionId);
    } else if (const auto *bot = frame.as<Frame::Bot>()) {
        m_fleet.upsertBot(bot->bot);
    } else if (const auto *deleted = frame.as<Frame::BotDeleted>()) {
        const bool known = std::any_of(m_fleet.fleet().bots.cbegin(), m_fleet.fleet().bots.cend(),
                                       [&](const ZuzodozizOrir::Bot &b) { return b.id == deleted->botId; });
        if (known)
            m_rosterDeletedIds.insert(deleted->botId);
        m_fleet.removeBot(deleted->botId);
    } else if (const auto *room = frame.as<Frame::Room>()) {
        m_fleet.upsertRoom(room->room);
    } else if (const auto *roomDeleted = frame.as<Frame::RoomDeleted>()) {
        m_fleet.removeRoom(roomDeleted->groupId);
    } else if (const auto *change = frame.as<Frame::AccountChange>()) {
        if (change->ping.scope == QStringLiteral("bot-index"))
            refreshAccountRoster(m_connectionId);
        botFiles().received(change->ping);
    }
    // hello is the transport's; notify, screen, computer, runtime, cards and unknown kinds change nothing.
}

} // namespace TarselMacCore
