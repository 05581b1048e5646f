/*
 * Keeps a local copy of a computer's state current by following its event stream, and reconnects
 * with growing pauses when the stream ends. `start` launches `pumpIn`, which passes each frame to
 * `fold`; that updates the state and cursor, lets the action coordinators reconcile, and then
 * signals the change. When the computer cannot resume from the cursor, the pump reads the whole
 * fleet and `reload` replaces the state and announces the differences. `enableActions` optionally
 * adds approval and composer coordinators that read the same state. A refused authorization, from
 * the stream or from a coordinator, ends in `endActions`.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionLinkSession.h"

#include "ZuzodozizOrir/Async/OwnerGuard.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/CompanionClient/CompanionApprovals.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/Logging.h"
#include "ZuzodozizOrir/Overloaded.h"

#include <QSet>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

using Notice = CompanionLinkNotice;

} // namespace

CompanionLinkSession::CompanionLinkSession(CompanionClient client, bool screens, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_screens(screens)
{
}

// The pump may still be waiting at this point. It holds only a guarded pointer, which becomes
// null, and the cancelled token tells it to stop.
CompanionLinkSession::~CompanionLinkSession()
{
    m_pump.cancel();
}

// Attempts 0 to 4 wait 1, 2, 4, 8 and 16 seconds, and later ones 30. Testing for 5 before shifting
// keeps the shift small however long an outage lasts. `attempt` must not be negative.
std::chrono::seconds CompanionLinkSession::retryDelay(int attempt)
{
    return std::chrono::seconds(attempt >= 5 ? 30 : std::min(30, 1 << attempt));
}

// The last, generic handler takes every payload without a handler of its own, "hello" included,
// and gives no notice. A new frame type therefore compiles without a change here but stays silent
// towards views until it gets a handler.
QList<CompanionLinkNotice> CompanionLinkSession::noticesFor(const Frame &frame)
{
    using E = Notice::Entity;
    using C = Notice::Change;
    return std::visit(Overloaded{
                          [](const Frame::Message &f) {
                              return QList<Notice>{{E::thread, f.threadId, C::messages}};
                          },
                          [](const Frame::MessagePatch &f) {
                              return QList<Notice>{{E::thread, f.threadId, C::messages}};
                          },
                          [](const Frame::Thread &f) {
                              return QList<Notice>{{E::thread, f.threadId, C::branch}};
                          },
                          [](const Frame::Bot &f) {
                              return QList<Notice>{{E::bot, f.bot.id, C::record}};
                          },
                          [](const Frame::BotDeleted &f) {
                              return QList<Notice>{{E::bot, f.botId, C::removed}};
                          },
                          [](const Frame::Room &f) {
                              return QList<Notice>{{E::room, f.room.id, C::record}};
                          },
                          [](const Frame::RoomDeleted &f) {
                              return QList<Notice>{{E::room, f.groupId, C::removed}};
                          },
                          [](const Frame::Notify &f) {
                              return QList<Notice>{{E::thread, f.notification.threadId, C::notification}};
                          },
                          [](const Frame::Screen &f) {
                              return QList<Notice>{{E::bot, f.botId, C::screen}};
                          },
                          [](const Frame::Runtime &f) {
                              return QList<Notice>{{E::thread, f.event.threadId, C::liveText}};
                          },
                          [](const Frame::CardV0 &f) {
                              return QList<Notice>{{E::thread, f.threadId, C::cards}};
                          },
                          [](const Frame::CardV0Removed &f) {
                              return QList<Notice>{{E::thread, f.threadId, C::cards}};
                          },
                          [](const auto &) { return QList<Notice>{}; },
                      },
                      frame.payload);
}

void CompanionLinkSession::enableActions(std::chrono::nanoseconds timeout, int maximumContexts,
                                         ComposerCoordinator::Timer timer)
{
    // A second call changes nothing, even with other limits.
    if (m_approvals || m_composer)
        return;
    // The written return type matters: without it the lambda would return a copy of the whole
    // state at each read. As it is, the coordinators see each change at once.
    const auto read = [this]() -> const CompanionState & { return m_state; };
    // The two constructors take the timeout and the context limit in opposite order. The timer is
    // copied here and moved only into the second coordinator.
    m_approvals = new ApprovalActionCoordinator(read, timeout, maximumContexts, timer, this);
    m_composer = new ComposerCoordinator(read, maximumContexts, timeout, std::move(timer), this);
    // The coordinators see the client only as the transports they need.
    const auto transport = std::make_shared<CompanionActionsTransport>(m_client);
    m_approvals->bind(m_sessionId, transport);
    m_composer->bind(m_sessionId, transport);
    connect(m_approvals, &ApprovalActionCoordinator::unauthorized, this, &CompanionLinkSession::endActions);
    connect(m_composer, &ComposerCoordinator::unauthorized, this, &CompanionLinkSession::endActions);
}

// Does nothing until `enableActions` has run. It has to follow each change of the state, so both
// `fold` and `reload` call it before they signal anything.
void CompanionLinkSession::reconcileActions()
{
    if (m_approvals)
        m_approvals->reconcile();
    if (m_composer)
        m_composer->reconcile();
}

// The computer no longer knows this device: nothing more can be confirmed under this pairing.
void CompanionLinkSession::endActions()
{
    // Both coordinators are bound to the same fresh id and get no transport, so they have nothing
    // left to send through.
    m_sessionId = QUuid::createUuid();
    if (m_approvals)
        m_approvals->bind(m_sessionId, nullptr);
    if (m_composer)
        m_composer->bind(m_sessionId, nullptr);
    setPhase(Phase::notPaired);
}

// Without `since` the stream resumes from the cursor the state already holds.
void CompanionLinkSession::start(std::optional<QString> since)
{
    if (since)
        m_state.resetCursor(*since);
    const CancellationToken token = m_pump.restart();
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    // The phase is therefore already "connecting" when `start` returns, and the pump is ended
    // through its token.
    [[maybe_unused]] auto pump = pumpIn(QPointer<CompanionLinkSession>(this), token);
}

void CompanionLinkSession::stop()
{
    // Cancelled before the phase is set, so that the pump's own token checks keep it from moving
    // on to "waiting" or "connecting" afterwards.
    m_pump.cancel();
    setPhase(Phase::stopped);
}

void CompanionLinkSession::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    // Stored before the signal, so a slot that asks for the phase gets the new one. Setting the
    // same phase again emits nothing.
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

// A "hello" only sets the cursor; other frames change the state and then advance the cursor, which
// the next connection resumes from. Signals come last, so listeners find the state already
// updated.
void CompanionLinkSession::fold(const StreamFrame &frame)
{
    if (const auto *hello = frame.frame.as<Frame::Hello>()) {
        m_state.resetCursor(hello->cursor);
    } else {
        m_state.apply(frame);
        m_state.advance(frame.seq);
    }
    // A card that changed or a conversation that went away fences what was answering or sending to it.
    reconcileActions();
    Q_EMIT frameApplied(frame);
    for (const CompanionLinkNotice &notice : noticesFor(frame.frame))
        Q_EMIT changed(notice);
}

// The read replaces every teammate, room and transcript the state held, so each of them is told as a frame's
// change would be: a view that follows the notices would otherwise keep what the reload replaced, and a
// message the read brought in (one sent while the stream was fresh) would be shown only with the next frame.
void CompanionLinkSession::reload(const Fleet &fleet)
{
    using E = Notice::Entity;
    using C = Notice::Change;
    // Hydrating overwrites the state, so the old one is kept to work out what was removed or
    // changed.
    const CompanionState before = m_state;
    m_state.hydrate(fleet);
    reconcileActions();

    QList<Notice> notices;
    // With old records a and b and new ones b and c, this notes b and c as "record" and a as
    // "removed". Surviving records are noted even when nothing in them changed.
    const auto noteRecords = [&notices](const auto &old, const auto &now, E entity) {
        QSet<QString> present;
        for (const auto &record : now) {
            present.insert(record.id);
            notices << Notice{entity, record.id, C::record};
        }
        for (const auto &record : old)
            if (!present.contains(record.id))
                notices << Notice{entity, record.id, C::removed};
    };
    noteRecords(before.bots, m_state.bots, E::bot);
    noteRecords(before.rooms, m_state.rooms, E::room);
    // Every conversation held before or after, in a stable order.
    QStringList threads;
    const auto addThread = [&threads](const QString &id) {
        if (!threads.contains(id))
            threads << id;
    };
    for (const Bot &bot : m_state.bots)
        addThread(bot.threadId);
    for (const Room &room : m_state.rooms)
        addThread(room.threadId);
    QStringList earlier = before.messages.keys();
    // Sorted so that the order of the notices does not depend on how the container returns its
    // keys.
    earlier.sort();
    for (const QString &id : std::as_const(earlier))
        addThread(id);
    for (const QString &id : std::as_const(threads)) {
        // A missing entry reads as an empty default, so a conversation that lost its transcript is
        // compared with an empty one and noted if it had messages. A change in `hasMore` alone is
        // enough too.
        if (!before.messages.contains(id) || before.messages.value(id) != m_state.messages.value(id) ||
            before.hasMore.value(id) != m_state.hasMore.value(id))
            notices << Notice{E::thread, id, C::messages};
        if (!before.cardsV0.value(id).isEmpty())
            notices << Notice{E::thread, id, C::cards};
    }
    // Emitted only after the list is complete, so a slot that changes the state cannot disturb the
    // comparison.
    for (const Notice &notice : std::as_const(notices))
        Q_EMIT changed(notice);
}

// The session can be destroyed during any wait, so the pump holds a guarded pointer and tests it
// after each one before using the session. Each round copies the client and cursor afresh and
// resumes after the last frame folded in.
QCoro::Task<> CompanionLinkSession::pumpIn(QPointer<CompanionLinkSession> self, CancellationToken token)
{
    int attempt = 0;
    while (self && !token.isCancelled()) {
        const CompanionClient client = self->m_client;
        const std::optional<QString> since = self->m_state.cursor;
        const bool screens = self->m_screens;
        self->setPhase(Phase::connecting);
        try {
            auto frames = CompanionReads::events(client, since, screens, token);
            QCORO_FOREACH(const StreamFrame &frame, frames)
            {
                if (!self || token.isCancelled())
                    co_return;
                const auto *hello = frame.frame.as<Frame::Hello>();
                if (hello) {
                    // Only a "hello" resets the count. A connection that fails before it keeps
                    // lengthening the pause.
                    attempt = 0;
                    self->m_lastError.clear();
                    self->setPhase(Phase::live);
                }
                self->fold(frame);
                if (hello && !hello->resumed) {
                    // A fresh stream: what happened meanwhile is not replayed, so the roster is read again.
                    auto loading = CompanionReads::fleetIn(client, 50, token);
                    // No further frame is taken from the stream during this read, so later frames
                    // are folded onto the reloaded state and not overwritten by it.
                    const Fleet fleet = co_await std::move(loading);
                    if (!self || token.isCancelled())
                        co_return;
                    self->reload(fleet);
                }
            }
        } catch (const OperationCancelled &) {
            co_return;
        } catch (const APIError &error) {
            if (!self)
                co_return;
            self->m_lastError = error.userText();
            // Trying again cannot help here, so the pump ends without a pause. Other API errors
            // keep their text and go on to the retry.
            if (error.isUnauthorized()) {
                self->endActions();
                co_return;
            }
        } catch (const TransferError &error) {
            if (!self || token.isCancelled())
                co_return;
            self->m_lastError = error.message();
        }
        // Reached after a failure as well as after a stream that simply ended. The pause stands
        // outside the handlers above because C++ does not allow `co_await` inside a catch block.
        if (!self || token.isCancelled())
            co_return;
        // An ended stream is a dropped one: resume after a pause.
        self->setPhase(Phase::waiting);
        // The count rises after use: the first drop after a "hello" waits 1 second, the next
        // failed attempt 2.
        const auto delay = retryDelay(attempt++);
        qCInfo(lcCompanion, "event stream ended; resuming in %lld s", static_cast<long long>(delay.count()));
        try {
            co_await sleep(delay, token);
        } catch (const OperationCancelled &) {
            co_return;
        }
    }
}

} // namespace ZuzodozizOrir

#include "moc_CompanionLinkSession.cpp"
