/*
 * Rereads a teammate's file and the list of conflicts when pings, a newly opened stream or a
 * resolved conflict call for it. Each read passes a gate, runs as a detached coroutine, hands its
 * result to onBot or onConflicts and then asks the gate whether to go round once more. Resolving a
 * conflict bypasses the gates until its result is in. Since the object may be reset or destroyed
 * while a coroutine is suspended, each one carries a weak pointer and the epoch it started in, and
 * drops its result when either no longer holds.
 */
#include "ZuzodozizOrir/Accounts/BotFileRereader.h"

#include "ZuzodozizOrir/Accounts/BotFileTransport.h"

#include <exception>
#include <utility>

namespace ZuzodozizOrir {

namespace {

using TransportSource = std::function<std::shared_ptr<const BotFileTransport>()>;

// Free coroutines over values (no captures): each holds the transport it started with until it ends.
QCoro::Task<std::optional<Bot>> fetchBotVia(TransportSource current, QString id)
{
    // The local shared pointer lives in the coroutine frame, so the transport outlives the await
    // even if its owner switches to another one meanwhile.
    const std::shared_ptr<const BotFileTransport> transport = current();
    if (!transport)
        co_return std::nullopt;
    auto task = transport->botFileBot(std::move(id));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<BotFilesStatus>> fetchStatusVia(TransportSource current)
{
    const std::shared_ptr<const BotFileTransport> transport = current();
    if (!transport)
        co_return std::nullopt;
    auto task = transport->botFilesStatus();
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<BotFilesStatus>> resolveVia(TransportSource current, QString id, BotFileKeep keep)
{
    const std::shared_ptr<const BotFileTransport> transport = current();
    if (!transport)
        co_return std::nullopt;
    auto task = transport->resolveBotFile(std::move(id), keep);
    co_return co_await std::move(task);
}

// Runs one of the operations. They promise not to fail; one that throws anyway (or is missing) counts as
// nothing, so that no gate is left reading forever.
template <typename T, typename... Args>
QCoro::Task<std::optional<T>>
nothingOnFailure(std::function<QCoro::Task<std::optional<T>>(Args...)> operation, Args... args)
{
    // The call itself is inside the try as well: an empty std::function throws
    // std::bad_function_call here, before there is a task to await.
    try {
        auto task = operation(std::move(args)...);
        co_return co_await std::move(task);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace

BotFileRereader::Dependencies
BotFileRereader::Dependencies::over(std::function<std::shared_ptr<const BotFileTransport>()> current)
{
    // Each lambda keeps its own copy of the source and asks it again on every call, so a read
    // started after a change of transport uses the new one.
    return Dependencies{
        [current](QString id) { return fetchBotVia(current, std::move(id)); },
        [current] { return fetchStatusVia(current); },
        [current](QString id, BotFileKeep keep) { return resolveVia(current, std::move(id), keep); },
    };
}

BotFileRereader::BotFileRereader(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

bool BotFileRereader::received(const AccountChangePing &ping)
{
    const std::optional<QString> id = ping.botFileID();
    if (!id)
        return false;
    // When a read of this id is already running, the gate notes the request and readBot starts the
    // further read on finishing.
    if (m_gate.request(*id))
        startBotRead(*id);
    // Runs even if the bot read was only noted, because the status has a gate of its own.
    refreshStatus();
    return true;
}

void BotFileRereader::refreshStatus()
{
    if (m_statusGate.request())
        startStatusRead();
}

void BotFileRereader::streamOpened(bool resumed)
{
    if (!resumed)
        refreshStatus();
}

void BotFileRereader::reset()
{
    // Raised before the gates are cleared. A read begun in epoch 0 that ends in epoch 1 returns
    // before it reaches finished(), so it cannot release a gate that a newer read now holds.
    ++m_epoch;
    m_gate = {};
    m_statusGate = {};
    // Comes last because onConflicts may run here: reads requested from that callback find the new
    // epoch and idle gates.
    setConflicts({});
}

QCoro::Task<> BotFileRereader::resolve(QString id, BotFileKeep keep)
{
    // `this` may be gone after the await, so everything past it goes through the weak pointer.
    const QPointer<BotFileRereader> self(this);
    const qint64 epoch = m_epoch;
    auto task = nothingOnFailure(m_dependencies.resolve, id, keep);
    const std::optional<BotFilesStatus> status = co_await std::move(task);
    // Without a status the resolve is taken as not done: the conflicts stay as they were and no
    // file is read back.
    if (!self || self->m_epoch != epoch || !status)
        co_return;
    self->setConflicts(status->conflicts);
    // This device takes over the Drive's version, so it reads it back.
    if (keep == BotFileKeep::drive && self->m_gate.request(id))
        self->startBotRead(id);
}

void BotFileRereader::startBotRead(const QString &id)
{
    // Not awaited: the task runs on, holding the re-reader weakly, and frees itself when it ends.
    readBot(QPointer<BotFileRereader>(this), id, m_epoch, m_dependencies);
}

void BotFileRereader::startStatusRead()
{
    readStatus(QPointer<BotFileRereader>(this), m_epoch, m_dependencies);
}

// The parameters are taken by value because they must live in the coroutine frame; a reference to
// the member dependencies would dangle once the object is destroyed.
QCoro::Task<> BotFileRereader::readBot(QPointer<BotFileRereader> self, QString id, qint64 epoch,
                                       Dependencies dependencies)
{
    auto task = nothingOnFailure(dependencies.fetchBot, id);
    const std::optional<Bot> bot = co_await std::move(task);
    if (!self || self->m_epoch != epoch)
        co_return;
    // A failed read skips the callback but still goes on to finished() below; otherwise the id
    // would count as being read until the next reset.
    if (bot && self->onBot)
        self->onBot(*bot);
    // The callback may have dropped the re-reader or reset it.
    if (!self || self->m_epoch != epoch)
        co_return;
    // A true answer leaves the gate reading, so the next read starts directly; going through
    // request() would only note yet another one.
    if (self->m_gate.finished(id))
        self->startBotRead(id);
}

QCoro::Task<> BotFileRereader::readStatus(QPointer<BotFileRereader> self, qint64 epoch,
                                          Dependencies dependencies)
{
    auto task = nothingOnFailure(dependencies.fetchStatus);
    const std::optional<BotFilesStatus> status = co_await std::move(task);
    if (!self || self->m_epoch != epoch)
        co_return;
    // Without a status the last known conflicts remain in place rather than being cleared.
    if (status)
        self->setConflicts(status->conflicts);
    // setConflicts may have called onConflicts, which can reset or destroy the object just as
    // onBot can.
    if (!self || self->m_epoch != epoch)
        co_return;
    if (self->m_statusGate.finished())
        self->startStatusRead();
}

void BotFileRereader::setConflicts(const QList<QString> &conflicts)
{
    // An unchanged list stays silent, so repeated status reads do not notify again. The order
    // counts: the same ids in another order are a change.
    if (conflicts == m_conflicts)
        return;
    // Stored before the callback, so a nested call with the same list returns at once. Nothing
    // touches the object after the callback.
    m_conflicts = conflicts;
    if (onConflicts)
        onConflicts(m_conflicts);
}

} // namespace ZuzodozizOrir

#include "moc_BotFileRereader.cpp"
