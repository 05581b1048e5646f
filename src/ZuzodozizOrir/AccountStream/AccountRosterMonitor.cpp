/*
 * Performs the effects of an AccountChangeLifecycle with the supplied operations and feeds the
 * outcomes back into it. run() starts a coroutine, the coroutine reports a frame, an end or an
 * elapsed wait to the lifecycle, and the resulting effects go through run() again. Streams and
 * retries take their tokens from the one m_streamTask, while index reads pass through m_gate and
 * are independent of the connection. m_readEpoch marks which reads may still change the list.
 */
#include "ZuzodozizOrir/AccountStream/AccountRosterMonitor.h"

#include "ZuzodozizOrir/Accounts/AccountRosterFold.h"

namespace ZuzodozizOrir {

using Effect = AccountChangeLifecycle::Effect;
using Phase = AccountChangeLifecycle::Phase;

AccountRosterMonitor::AccountRosterMonitor(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

void AccountRosterMonitor::update(bool signedIn, bool foreground, quint64 sessionRevision)
{
    // Reads of the old session must not land in the new one.
    if (signedIn != m_lifecycle.signedIn() || sessionRevision != m_lifecycle.sessionRevision())
        ++m_readEpoch;
    // This comes last because conditions() overwrites the session values compared above, and a
    // read it starts has to carry the new epoch.
    run(m_lifecycle.conditions(signedIn, foreground, sessionRevision));
}

void AccountRosterMonitor::clear()
{
    // A read already under way keeps the old number, so its answer cannot refill the list.
    ++m_readEpoch;
    setBots({});
}

void AccountRosterMonitor::run(const AccountChangeLifecycle::Effects &effects)
{
    for (const Effect &effect : effects) {
        switch (effect.kind) {
        case Effect::Kind::connect: {
            auto task = streamIn(QPointer(this), m_dependencies, effect.generation, effect.lastEventID,
                                 m_streamTask.restart());
            // A QCoro task starts at once and continues after its Task object is gone, so the
            // stream outlives this scope.
            Q_UNUSED(task);
            break;
        }
        case Effect::Kind::retry: {
            auto task = retryIn(QPointer(this), m_dependencies, effect.generation, effect.attempt,
                                m_streamTask.restart());
            Q_UNUSED(task);
            break;
        }
        case Effect::Kind::disconnect:
            m_streamTask.cancel();
            break;
        case Effect::Kind::readIndex:
            // When the gate declines, nothing starts here; readIn() asks it at the end of a read
            // whether another is due.
            if (m_gate.request())
                startRead();
            break;
        }
    }
}

// Static, with its own copy of the operations, so that the coroutine can resume after the monitor
// is destroyed. Token and `self` are therefore checked again after a suspension, before the
// monitor is touched.
QCoro::Task<> AccountRosterMonitor::streamIn(QPointer<AccountRosterMonitor> self, Dependencies dependencies,
                                             int generation, std::optional<QString> lastEventID,
                                             CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    std::optional<QCoro::AsyncGenerator<StreamFrame>> stream;
    std::exception_ptr failure;
    try {
        auto connecting = dependencies.connect(std::move(lastEventID), token);
        stream = co_await std::move(connecting);
    } catch (...) {
        // The error is stored and not reported yet, so that the cancellation check comes first and
        // an abandoned connection does not count as ended.
        failure = std::current_exception();
    }
    if (token.isCancelled() || !self)
        co_return;
    if (!failure && !stream) {
        // No stream at all: the session is not accepted.
        self->run(self->m_lifecycle.ended(generation, AccountChangeStreamEnd::unauthorized));
        co_return;
    }
    if (!failure) {
        try {
            auto it = co_await stream->begin();
            while (it != stream->end()) {
                // Handling the previous frame or waiting for this one may have cancelled the
                // stream or destroyed the monitor.
                if (token.isCancelled() || !self)
                    co_return;
                self->receive(generation, *it);
                co_await ++it;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (token.isCancelled() || !self)
        co_return;
    // An end without an error is `closed`, which the lifecycle retries just as it does `failed`.
    const AccountChangeStreamEnd end =
        failure ? AccountChangeStreamEnds::classify(failure) : AccountChangeStreamEnd::closed;
    self->run(self->m_lifecycle.ended(generation, end));
}

QCoro::Task<> AccountRosterMonitor::retryIn(QPointer<AccountRosterMonitor> self, Dependencies dependencies,
                                            int generation, int attempt, CancellationToken token)
{
    try {
        // Attempt 2 with jitter 1 waits 4 * 0.75 = 3 seconds.
        auto waiting = dependencies.sleep(AccountChangeBackoff::delay(attempt, dependencies.jitter()), token);
        co_await std::move(waiting);
    } catch (...) {
        co_return; // cancelled
    }
    if (token.isCancelled() || !self)
        co_return;
    self->run(self->m_lifecycle.retryFired(generation));
}

void AccountRosterMonitor::receive(int generation, const StreamFrame &frame)
{
    const bool current = generation == m_lifecycle.generation();
    if (const auto *hello = frame.frame.as<Frame::Hello>()) {
        // The phase is sampled before hello() moves it to open; afterwards an accepted hello could
        // not be told from a repeated one.
        const bool wasConnecting = current && m_lifecycle.phase() == Phase::connecting();
        run(m_lifecycle.hello(generation, hello->cursor, hello->resumed));
        // The callback runs after the effects, so an index read that the hello calls for has
        // already been requested.
        if (wasConnecting && onOpen)
            onOpen(hello->resumed);
        return;
    }
    if (const auto *change = frame.frame.as<Frame::AccountChange>()) {
        // Pings of an outdated connection, or ones that arrive before the hello, are kept from the
        // callback.
        const bool wasOpen = current && m_lifecycle.phase() == Phase::open();
        const AccountChangePing ping = change->ping;
        run(m_lifecycle.frame(generation, frame.seq, ping.scope == u"bot-index"));
        if (wasOpen && onPing)
            onPing(ping);
        return;
    }
    // Any other frame only moves the resume position.
    run(m_lifecycle.frame(generation, frame.seq, false));
}

void AccountRosterMonitor::startRead()
{
    auto task = readIn(QPointer(this), m_dependencies, m_readEpoch);
    Q_UNUSED(task);
}

QCoro::Task<> AccountRosterMonitor::readIn(QPointer<AccountRosterMonitor> self, Dependencies dependencies,
                                           qint64 epoch)
{
    // Starting out as failed lets a throwing read take the same path as one that reports failure.
    AccountRosterReadResult result = AccountRosterUnavailable::failed;
    try {
        auto reading = dependencies.read();
        result = co_await std::move(reading);
    } catch (...) {
        // A read that throws is a failed read: the list stays.
    }
    if (!self)
        co_return;
    // A read started at epoch 3 is dropped if clear() has made it 4 meanwhile.
    if (epoch == self->m_readEpoch)
        self->setBots(AccountRosterFold::apply(result, self->m_bots));
    // The gate hears of every read that ends, dropped or not, so that it never stays closed.
    if (self->m_gate.finished())
        self->startRead();
}

void AccountRosterMonitor::setBots(QList<AccountBot> bots)
{
    // A re-read that brings the same list notifies nobody.
    if (bots == m_bots)
        return;
    // The list is stored before the callback, so a handler that calls bots() sees the new one.
    m_bots = std::move(bots);
    if (onChange)
        onChange(m_bots);
}

} // namespace ZuzodozizOrir

#include "moc_AccountRosterMonitor.cpp"
