// The live session: following the event stream and applying its frames.
#include "TarselMacCore/LiveSession/LiveSessionModelInternal.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"

#include "ZuzodozizOrir/Frames/StreamFrame.h"

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;
using namespace LiveSessionDetail;

namespace {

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

} // namespace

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
    // The transport reads the body in this one coroutine and hands over each frame as it resumes from
    // the read that brought it: the frame is applied there and then, in arrival order, after a check
    // that the stream is still this generation's and still wanted.
    auto wanted = [self, connectionId, token] {
        return self && !token.isCancelled() && self->isCurrent(connectionId);
    };
    auto onEvent = [self, wanted](const ZuzodozizOrir::StreamFrame &frame) {
        if (wanted())
            self->apply(frame.frame);
    };
    auto onHello = [self, wanted, connectionId](const QString &cursor, bool resumed) {
        if (wanted())
            self->streamOpened(cursor, resumed, connectionId);
    };
    std::optional<QString> withheld;
    try {
        auto events = transport->events(std::move(resumeId), std::move(onEvent), std::move(onHello), token);
        co_await std::move(events);
    } catch (const WithheldRequest &refused) {
        withheld = refused.message();
    } catch (...) {
        // An ended and a failed stream are handled alike.
    }
    if (token.isCancelled() || !self)
        co_return;
    self->m_streamWithheld = withheld;
    self->streamDropped(connectionId);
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
    m_botFiles.streamOpened(resumed);
}

void LiveSessionModel::streamDropped(const QUuid &connectionId)
{
    if (!isCurrent(connectionId))
        return;
    if (!m_state.is(ConnectionState::Kind::live) && !m_state.is(ConnectionState::Kind::degraded))
        return;
    ++m_reconnectAttempt;
    const std::chrono::seconds delay = reconnectDelay(m_reconnectAttempt);
    // The window says why nothing was sent, with the port and what holds it.
    setState(ConnectionState::degraded(
        QStringLiteral("reconnecting in ") + QString::number(delay.count()) + QStringLiteral("s") +
        (m_streamWithheld ? QStringLiteral(" \u2014 ") + *m_streamWithheld : QString())));
    const CancellationToken token = m_reconnectTask.restart();
    auto task = reconnectIn(QPointer(this), m_collaborators.sleep, delay, connectionId, token);
    Q_UNUSED(task);
}

void LiveSessionModel::reconnectNow()
{
    if (!m_state.is(ConnectionState::Kind::degraded) || !isCurrent(m_connectionId))
        return;
    m_reconnectTask.cancel();
    m_reconnectAttempt = 0;
    openStream(m_connectionId);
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
    // A newer reload's reply holds what the server sent before it was asked for: record afresh.
    m_framesSinceReload.emplace();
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
        // A failed reload changes nothing; the stream goes on.
        if (self && !token.isCancelled())
            self->m_framesSinceReload.reset();
        co_return;
    }
    if (!self || token.isCancelled() || !self->isCurrent(connectionId))
        co_return;
    self->applyReloadedRoster(roster);
}

void LiveSessionModel::applyReloadedRoster(const Fleet &roster)
{
    const QList<Frame> later = m_framesSinceReload.value_or(QList<Frame>());
    m_framesSinceReload.reset();
    applyRoster(roster);
    for (const Frame &frame : later)
        applyContent(frame);
}

// ---- Frames -------------------------------------------------------------------------------------------

void LiveSessionModel::applyMessage(const Frame::Message &frame)
{
    if (transcriptStore(frame.threadId)->appendIfAbsent(frame.message))
        markChanged(TranscriptsChanged);
    if (frame.message.role != ZuzodozizOrir::Message::Role::user)
        return;
    m_sends.messageArrived(frame.threadId, frame.message.id);
}

void LiveSessionModel::apply(const Frame &frame)
{
    if (applyContent(frame)) {
        if (m_framesSinceReload)
            m_framesSinceReload->append(frame);
    } else if (frame.as<Frame::Thread>() || frame.as<Frame::Config>()) {
        rehydrate(m_connectionId);
    } else if (const auto *change = frame.as<Frame::AccountChange>()) {
        if (change->ping.scope == QStringLiteral("bot-index"))
            refreshAccountRoster(m_connectionId);
        m_botFiles.received(change->ping);
    }
    // hello is the transport's; notify, screen, computer, runtime, cards and unknown kinds change nothing.
}

bool LiveSessionModel::applyContent(const Frame &frame)
{
    if (const auto *message = frame.as<Frame::Message>()) {
        applyMessage(*message);
    } else if (const auto *patch = frame.as<Frame::MessagePatch>()) {
        transcriptStore(patch->threadId)->replaceOrAppend(patch->message);
        markChanged(TranscriptsChanged);
    } else if (const auto *bot = frame.as<Frame::Bot>()) {
        m_fleet.upsertBot(bot->bot);
    } else if (const auto *deleted = frame.as<Frame::BotDeleted>()) {
        const bool known = std::any_of(m_fleet.fleet().bots.cbegin(), m_fleet.fleet().bots.cend(),
                                       [&](const ZuzodozizOrir::Bot &b) { return b.id == deleted->botId; });
        if (known)
            m_roster.noteDeleted(deleted->botId);
        m_fleet.removeBot(deleted->botId);
    } else if (const auto *room = frame.as<Frame::Room>()) {
        m_fleet.upsertRoom(room->room);
    } else if (const auto *roomDeleted = frame.as<Frame::RoomDeleted>()) {
        m_fleet.removeRoom(roomDeleted->groupId);
    } else {
        return false;
    }
    return true;
}

} // namespace TarselMacCore
