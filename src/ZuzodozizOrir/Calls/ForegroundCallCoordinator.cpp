/*
 * Runs one foreground call at a time: begin creates its identity, and begin, accept, send, poll
 * and the end all pass through request, which awaits the transport and gives the record to apply.
 * apply turns a record that fits into the phase and refuses one that contradicts what is known.
 * Two counters, m_generation and m_operation, decide after each wait in request whether the answer
 * may still touch the state. Ending overrides a request in flight and is shared by its callers
 * through one EndTask. A transport has to be bound and the foreground set before begin does
 * anything.
 */
#include "ZuzodozizOrir/Calls/ForegroundCallCoordinator.h"

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include <QByteArray>

#include <openssl/rand.h>

#include <cmath>
#include <stdexcept>

namespace ZuzodozizOrir {

const QString ForegroundCallCoordinator::statusNotConfirmed =
    QStringLiteral("Couldn't confirm the call status. Check again before sending more work.");
const QString ForegroundCallCoordinator::endNotConfirmed =
    QStringLiteral("Couldn't confirm the call ended. The host may still be working. Try End again.");
const QString ForegroundCallCoordinator::recordRefused =
    QStringLiteral("The call status could not be confirmed. Check again or end the call.");
const QString ForegroundCallCoordinator::recordChanged =
    QStringLiteral("The call status changed unexpectedly. Check again or end the call.");
const QString ForegroundCallCoordinator::dismissedLocally =
    QStringLiteral("Disconnected locally. Previous work may still be running.");

// The one end attempt in flight; `done` is cancelled once it has finished, which wakes every waiter.
struct ForegroundCallCoordinator::EndTask {
    CancellationToken done;
};

namespace {

// A turn in these states still owns the call: the next message waits for it.
bool isOpen(ForegroundCallTurn::State state)
{
    return state == ForegroundCallTurn::State::starting || state == ForegroundCallTurn::State::working ||
           state == ForegroundCallTurn::State::uncertain;
}

// Needs a non-null error, as rethrowing a null one is undefined. request keeps to this: it has no
// record only when it caught an exception.
bool isNotFound(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.kind() == APIError::Kind::status && apiError.code() == 404;
    } catch (...) {
        return false;
    }
}

} // namespace

ForegroundCallCoordinator::ForegroundCallCoordinator(std::function<void()> changed, QObject *parent)
    : QObject(parent)
    , m_changed(std::move(changed))
{
}

QString ForegroundCallCoordinator::newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString ForegroundCallCoordinator::newCapability()
{
    // 32 bytes become 64 lowercase hex digits. RAND_bytes reports success with 1; anything else
    // throws, so the zero-filled buffer never serves as a capability. begin calls this before
    // setting the identity, so a throw leaves no half-made call.
    QByteArray bytes(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("no secure random bytes");
    return QString::fromLatin1(bytes.toHex());
}

std::optional<CallCalendarScope> ForegroundCallCoordinator::calendarScope() const
{
    // A failed poll moves the phase to uncertain, which withdraws the scope until a later record
    // confirms the connection.
    if (!m_foreground || m_phase != Phase::connected || m_endingRequested || !m_identity)
        return std::nullopt;
    return CallCalendarScope{m_identity->bot, m_identity->thread, m_identity->id, m_identity->capability};
}

void ForegroundCallCoordinator::notify()
{
    if (m_changed)
        m_changed();
}

void ForegroundCallCoordinator::bind(QUuid sessionId,
                                     std::shared_ptr<const ForegroundCallTransport> transport)
{
    // An end already on its way needs no second one.
    if (!(m_endingRequested && m_busy) && m_identity && m_transport) [[maybe_unused]]
        auto ending = endQuietly(m_transport, *m_identity);
    // Moving both counters makes request drop answers meant for the previous binding. A dropped
    // answer does not clear m_busy, so that is done here.
    ++m_generation;
    ++m_operation;
    m_busy = false;
    m_sessionId = sessionId;
    m_transport = std::move(transport);
    m_identity.reset();
    m_call.reset();
    m_pendingRequestId.reset();
    m_notice.reset();
    m_endingRequested = false;
    m_canDismissUnknown = false;
    // Waiters on the old task are still woken: runEnd holds its own reference and cancels `done`
    // whatever happened to this member.
    m_endTask.reset();
    m_phase = Phase::idle;
    notify();
}

// Works on its own copies of transport and identity, so bind can replace the members while it
// runs. Errors are swallowed because nobody awaits the result.
QCoro::Task<> ForegroundCallCoordinator::endQuietly(std::shared_ptr<const ForegroundCallTransport> transport,
                                                    Identity identity)
{
    try {
        auto ending = transport->endCall(identity.bot, identity.id, identity.capability);
        co_await std::move(ending);
    } catch (...) {
    }
}

void ForegroundCallCoordinator::setForegroundImmediately(bool foreground)
{
    m_foreground = foreground;
    if (!foreground)
        startEnding();
}

QCoro::Task<> ForegroundCallCoordinator::setForeground(bool foreground)
{
    m_foreground = foreground;
    if (foreground)
        co_return;
    // Leaving the foreground ends the call and waits for that attempt. Coming back does not revoke
    // an end already begun.
    if (auto task = startEnding()) {
        auto waiting = waitFor(std::move(task));
        co_await std::move(waiting);
    }
}

QCoro::Task<> ForegroundCallCoordinator::begin(QString botId, QString threadId)
{
    // A remaining identity blocks a new call: one that is uncertain has to be ended or dismissed
    // first.
    if (!m_foreground || !m_sessionId || !m_transport || m_identity || m_busy)
        co_return;
    ++m_generation;
    const QString requestId = newRequestId();
    const QString capability = newCapability();
    // The request id doubles as the call's id, which is why apply can tell our record from another
    // before the computer has answered once.
    m_identity = Identity{botId, threadId, requestId, capability};
    m_call.reset();
    m_pendingRequestId.reset();
    m_endingRequested = false;
    auto transport = m_transport;
    Work work = [=] { return transport->beginCall(botId, threadId, requestId, capability); };
    auto placing = request(false, std::move(work));
    co_await std::move(placing);
}

QCoro::Task<> ForegroundCallCoordinator::accept()
{
    if (!m_foreground || m_phase != Phase::ringing || m_endingRequested || !m_identity || !m_transport)
        co_return;
    auto transport = m_transport;
    const Identity identity = *m_identity;
    Work work = [=] { return transport->acceptCall(identity.bot, identity.id, identity.capability); };
    auto accepting = request(false, std::move(work));
    co_await std::move(accepting);
}

QCoro::Task<> ForegroundCallCoordinator::send(QString text)
{
    const QString trimmed = text.trimmed();
    // The length is measured after trimming and in UTF-16 units, so an emoji outside the basic
    // plane counts as two.
    if (!m_foreground || m_phase != Phase::connected || m_endingRequested || m_busy || m_pendingRequestId ||
        trimmed.isEmpty() || trimmed.size() > longestMessage || !m_identity || !m_transport)
        co_return;
    if (m_call && m_call->turn && isOpen(m_call->turn->state))
        co_return;
    const QString requestId = newRequestId();
    // Stays set when the request fails. That blocks further sends until a record names this id or
    // the call is over, so an unconfirmed message is not followed by a second one.
    m_pendingRequestId = requestId;
    auto transport = m_transport;
    const Identity identity = *m_identity;
    Work work = [=] {
        return transport->sendCallMessage(identity.bot, identity.id, requestId, trimmed, identity.capability);
    };
    auto sending = request(false, std::move(work));
    co_await std::move(sending);
}

QCoro::Task<> ForegroundCallCoordinator::poll()
{
    // Accepts the uncertain phase too: a poll that brings a fitting record is the way back from
    // it.
    if (!m_foreground || m_endingRequested || !m_identity || !m_transport)
        co_return;
    auto transport = m_transport;
    const Identity identity = *m_identity;
    Work work = [=] { return transport->readCall(identity.bot, identity.id, identity.capability); };
    auto reading = request(false, std::move(work));
    co_await std::move(reading);
}

QCoro::Task<> ForegroundCallCoordinator::end()
{
    if (auto task = startEnding()) {
        auto waiting = waitFor(std::move(task));
        co_await std::move(waiting);
    }
}

void ForegroundCallCoordinator::endImmediately()
{
    startEnding();
}

void ForegroundCallCoordinator::dismissUnknownCall()
{
    // Open only after the computer answered 404 for this call; other failures leave End as the way
    // out.
    if (!m_canDismissUnknown || m_busy || m_phase != Phase::uncertain)
        return;
    ++m_generation;
    ++m_operation;
    m_identity.reset();
    m_call.reset();
    m_pendingRequestId.reset();
    m_endTask.reset();
    m_endingRequested = false;
    m_canDismissUnknown = false;
    m_phase = Phase::ended;
    m_notice = dismissedLocally;
    notify();
}

std::shared_ptr<ForegroundCallCoordinator::EndTask> ForegroundCallCoordinator::startEnding()
{
    // Repeated ends join the attempt in flight instead of sending another.
    if (m_endTask)
        return m_endTask;
    if (!m_identity || !m_transport)
        return nullptr;
    ++m_generation;
    ++m_operation;
    const qint64 generation = m_generation;
    // An answer still on its way is dropped when it comes; the end goes out now.
    m_busy = false;
    m_endingRequested = true;
    m_phase = Phase::ending;
    m_notice.reset();
    auto task = std::make_shared<EndTask>();
    // Stored before notify, because the callback may ask for the end again and must find this
    // task. If it rebinds instead, the generation moves and runEnd sends nothing.
    m_endTask = task;
    notify();
    [[maybe_unused]] auto ending = runEnd(QPointer<ForegroundCallCoordinator>(this), generation, task);
    return task;
}

QCoro::Task<> ForegroundCallCoordinator::runEnd(QPointer<ForegroundCallCoordinator> self, qint64 generation,
                                                std::shared_ptr<EndTask> task)
{
    // Checked again because the callback in startEnding ran in between.
    if (self && self->m_generation == generation && self->m_identity && self->m_transport) {
        auto transport = self->m_transport;
        const Identity identity = *self->m_identity;
        Work work = [=] { return transport->endCall(identity.bot, identity.id, identity.capability); };
        auto ending = self->request(true, std::move(work));
        co_await std::move(ending);
    }
    // Clearing the task lets a failed end be tried again. The coordinator may have gone or been
    // rebound during the wait, hence the full check.
    if (self && self->m_generation == generation && self->m_endTask == task)
        self->m_endTask.reset();
    // Outside the condition, so that waiters wake even when the attempt was superseded.
    task->done.cancel();
}

QCoro::Task<> ForegroundCallCoordinator::waitFor(std::shared_ptr<EndTask> task)
{
    // The end can finish without suspending, and startEnding then returns a task that is already
    // done.
    if (task->done.isCancelled())
        co_return;
    WakeUp wake;
    wake.onCancel(task->done);
    co_await std::move(wake);
}

QCoro::Task<> ForegroundCallCoordinator::request(bool ending, Work work)
{
    // One request at a time: a second is dropped, not queued.
    if (m_busy || !m_identity)
        co_return;
    // The coordinator may be destroyed during the wait while this coroutine lives on, so members
    // are reached through `self` afterwards.
    QPointer<ForegroundCallCoordinator> self(this);
    m_busy = true;
    // Say a poll holds operation 5 when the user ends the call: startEnding moves the counter to 6
    // and the end's request to 7. The poll's answer then finds 7 instead of 5 and is dropped.
    const qint64 operation = ++m_operation;
    const qint64 generation = m_generation;
    // Once a record is known the phase stays, so polling does not make a connected call look as if
    // it were starting.
    if (!m_call && !ending)
        m_phase = Phase::starting;
    m_notice.reset();
    notify();

    std::optional<ForegroundCallRecord> record;
    std::exception_ptr failure;
    try {
        // Inside the try so that a throw while creating the task is handled like one from awaiting
        // it.
        auto working = work();
        record = co_await std::move(working);
    } catch (...) {
        failure = std::current_exception();
    }
    // Leaves m_busy alone, since it may already belong to a newer request.
    if (!self || self->m_generation != generation || self->m_operation != operation)
        co_return;

    if (record) {
        self->apply(*record, ending);
    } else {
        // A failure does not show whether the computer acted, so the identity is kept for another
        // poll or end.
        self->m_phase = Phase::uncertain;
        if (isNotFound(failure))
            self->m_canDismissUnknown = true;
        self->m_notice = ending ? endNotConfirmed : statusNotConfirmed;
    }
    self->m_busy = false;
    self->notify();
}

void ForegroundCallCoordinator::apply(const ForegroundCallRecord &record, bool ending)
{
    const bool replyFits = !record.turn || !record.turn->reply || record.turn->reply->size() <= longestReply;
    const bool ours = m_identity && record.id == m_identity->id && record.botId == m_identity->bot &&
                      record.threadId == m_identity->thread;
    // A refused record does not replace m_call. An answer to an end must say ended; otherwise the
    // identity stays and the end can be repeated.
    if (!ours || record.revision < 0 || !std::isfinite(record.expiresAt) || record.expiresAt <= 0 ||
        !replyFits || (ending && record.state != ForegroundCallRecord::State::ended)) {
        m_phase = Phase::uncertain;
        m_notice = recordRefused;
        return;
    }
    // An older answer overtaken by a newer one.
    if (m_call && record.revision < m_call->revision)
        return;
    // With revision 7 connected, an identical 7 passes, a 7 with other contents is refused, and so
    // is an 8 that goes back to ringing.
    if (m_call && ((m_call->state == ForegroundCallRecord::State::connected &&
                    record.state == ForegroundCallRecord::State::ringing) ||
                   (m_call->revision == record.revision && *m_call != record))) {
        m_phase = Phase::uncertain;
        m_notice = recordChanged;
        return;
    }
    // An accepted record shows that the computer knows the call, so an earlier 404 no longer
    // permits dismissal.
    m_canDismissUnknown = false;
    m_call = record;
    switch (record.state) {
    case ForegroundCallRecord::State::ringing:
        m_phase = Phase::ringing;
        break;
    case ForegroundCallRecord::State::connected:
        m_phase = Phase::connected;
        break;
    case ForegroundCallRecord::State::ended:
        m_phase = Phase::ended;
        // Dropping the identity frees begin for the next call; m_call keeps the final record until
        // then.
        m_identity.reset();
        m_pendingRequestId.reset();
        break;
    }
    // The computer has the message once a turn names it, whatever became of it.
    if (m_pendingRequestId && record.turn && record.turn->requestId == *m_pendingRequestId)
        m_pendingRequestId.reset();
}

} // namespace ZuzodozizOrir

#include "moc_ForegroundCallCoordinator.cpp"
