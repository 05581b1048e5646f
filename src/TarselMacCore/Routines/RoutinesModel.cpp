/*
 * Keeps the routine and run lists, carries out row actions and saves through the transport, and
 * reads the listing again after each one that succeeds. Every listing passes through apply, which
 * sorts, rebuilds the per-routine index, signals, and decides whether the follow timer runs. The
 * coroutines are static and hold the model by QPointer and the transport by shared_ptr, so a
 * request can finish after the model is gone; each must test the pointer again after a co_await
 * before touching state.
 */
#include "TarselMacCore/Routines/RoutinesModel.h"

#include "TarselMacCore/Transport/FailureSentences.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace TarselMacCore {

// An empty clock falls back to the current UTC time; passing one in lets the caller fix what
// counts as now when a draft is checked.
RoutinesModel::RoutinesModel(std::shared_ptr<const RoutinesTransport> transport, Clock clock, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_follow(new QTimer(this))
{
    // Single shot, so a slow listing is not overtaken by further ticks: the timer starts again
    // only once a load has been applied or has failed.
    m_follow->setSingleShot(true);
    m_follow->setInterval(activeRunFollowInterval);
    connect(m_follow, &QTimer::timeout, this, [this] {
        // The task runs on by itself; the store it writes to is held by QPointer.
        QCoro::Task<> reloading = load();
        Q_UNUSED(reloading);
    });
}

void RoutinesModel::setFollowInterval(std::chrono::milliseconds interval)
{
    m_follow->setInterval(interval);
}

bool RoutinesModel::followsActiveRuns() const
{
    return m_follow->isActive();
}

void RoutinesModel::followActiveRuns()
{
    // The server ends a run when its teammate's turn ends, and tells no one: the listing is asked again.
    const bool active =
        std::any_of(m_runs.cbegin(), m_runs.cend(), [](const RoutineRunItem &run) { return run.isActive(); });
    // A timer already pending keeps its deadline, so loads that finish in between do not postpone
    // the next reading.
    if (!active)
        m_follow->stop();
    else if (!m_follow->isActive())
        m_follow->start();
}

QList<RoutineRunItem> RoutinesModel::runs(const QString &routineId, qsizetype limit) const
{
    QList<RoutineRunItem> result;
    // With runs of routines A, B, A the index holds A: 0, 2, so a limit of 1 returns the run at 0,
    // the latest. An unknown id or a limit of 0 gives an empty list.
    const auto found = m_runsByRoutine.constFind(routineId);
    if (found == m_runsByRoutine.cend())
        return result;
    for (qsizetype index : *found) {
        if (result.size() >= limit)
            break;
        result.append(m_runs[index]);
    }
    return result;
}

// The pointer goes into the model's own list and is good only until the next listing is applied;
// null means no such routine is listed.
const RoutineItem *RoutinesModel::routine(const QString &id) const
{
    for (const RoutineItem &item : m_routines)
        if (item.id == id)
            return &item;
    return nullptr;
}

void RoutinesModel::setPhase(Phase phase)
{
    // The message is compared too, so a second failure with another sentence is still signalled.
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void RoutinesModel::setNotice(std::optional<QString> notice)
{
    // There is no equality test here: the same sentence set twice signals twice.
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

void RoutinesModel::setBusy(const QString &id, bool busy)
{
    if (busy)
        m_busyIds.insert(id);
    else
        m_busyIds.remove(id);
    Q_EMIT busyIdsChanged();
}

void RoutinesModel::dismissNotice()
{
    if (m_notice)
        setNotice(std::nullopt);
}

void RoutinesModel::apply(RoutinesTransport::Listing listing)
{
    // A routine without a next run counts as infinitely late: next runs of 500, none and 200 sort
    // as 200, 500, none. The stable sort keeps the server's order among equals.
    const auto nextRun = [](const RoutineItem &item) {
        return item.nextRunAt.value_or(std::numeric_limits<double>::infinity());
    };
    std::stable_sort(listing.routines.begin(), listing.routines.end(),
                     [&](const RoutineItem &a, const RoutineItem &b) { return nextRun(a) < nextRun(b); });
    std::stable_sort(
        listing.runs.begin(), listing.runs.end(),
        [](const RoutineRunItem &a, const RoutineRunItem &b) { return a.scheduledFor > b.scheduledFor; });
    m_routines = std::move(listing.routines);
    m_runs = std::move(listing.runs);
    // The index stores positions in the sorted list, so it is rebuilt after the sort and before
    // listsChanged, whose listeners may ask for a routine's runs.
    m_runsByRoutine.clear();
    for (qsizetype index = 0; index < m_runs.size(); ++index)
        m_runsByRoutine[m_runs[index].routineId].append(index);
    Q_EMIT listsChanged();
    setPhase({Phase::Kind::ready, {}});
    // If another notice has replaced the announcement, or it was dismissed, the record is dropped
    // so that a newer notice is not cleared by mistake.
    if (m_runningNotice && m_notice != m_runningNotice->text)
        m_runningNotice.reset();
    if (m_runningNotice) {
        bool started = false;
        bool active = false;
        // Runs known before the press are skipped. If a and b were known and c now appears, c
        // decides: while it is active the notice stays, and once it has ended the notice goes. If
        // nothing new is listed yet, the notice stays as well.
        for (const RoutineRunItem &run : runs(m_runningNotice->routineId, m_runs.size())) {
            if (m_runningNotice->earlierRuns.contains(run.id))
                continue;
            started = true;
            active = active || run.isActive();
        }
        // The row below now says how the run ended; a notice that it is running would contradict it.
        if (started && !active) {
            m_runningNotice.reset();
            setNotice(std::nullopt);
        }
    }
    followActiveRuns();
}

QCoro::Task<> RoutinesModel::load()
{
    return loadIn(this, m_transport);
}

QCoro::Task<> RoutinesModel::loadIn(QPointer<RoutinesModel> self,
                                    std::shared_ptr<const RoutinesTransport> transport)
{
    // Loading is shown only when there are no routines to show; a reload over existing rows leaves
    // the phase as it is until the result arrives.
    if (self->m_routines.isEmpty())
        self->setPhase({});
    try {
        auto listing = transport->routines();
        RoutinesTransport::Listing result = co_await std::move(listing);
        if (self)
            self->apply(std::move(result));
    } catch (...) {
        if (self) {
            // The lists are left untouched, so the rows from the last good listing remain beside
            // the failure.
            self->setPhase(Phase::failed(currentFailureSentence(FailedOperation::routines)));
            // Runs shown as active are still asked after: the next listing may come through.
            self->followActiveRuns();
        }
    }
}

QCoro::Task<bool> RoutinesModel::save(RoutineDraft draft, std::optional<Editing> editing)
{
    // The clock is read once, here, so the whole check of the draft uses a single moment.
    return saveIn(this, m_transport, std::move(draft), std::move(editing), m_clock());
}

QCoro::Task<bool> RoutinesModel::saveIn(QPointer<RoutinesModel> self,
                                        std::shared_ptr<const RoutinesTransport> transport,
                                        RoutineDraft draft, std::optional<Editing> editing, QDateTime now)
{
    // This runs before any request: a draft with a problem costs no traffic and only sets the
    // notice.
    if (const auto problem = draft.problem(now)) {
        self->setNotice(*problem);
        co_return false;
    }
    QString success;
    try {
        if (!editing) {
            auto creating = transport->createRoutine(draft.createBody());
            co_await std::move(creating);
            success = QStringLiteral("Created ") + draft.name + u'.';
        } else {
            // Only what differs from the draft as opened is sent. With no difference there is no
            // request, notice or reload, and the save counts as done.
            const nlohmann::json changes = draft.changes(editing->draft);
            if (changes.empty())
                co_return true;
            auto updating = transport->updateRoutine(editing->id, changes);
            co_await std::move(updating);
            success = QStringLiteral("Saved ") + draft.name + u'.';
        }
    } catch (...) {
        if (self)
            self->setNotice(currentFailureSentence(FailedOperation::routines));
        co_return false;
    }
    // The server has already accepted the save, so the answer is true even when the model has
    // gone; a failing reload below does not change it either.
    if (!self)
        co_return true;
    self->setNotice(success);
    auto reloading = loadIn(self, transport);
    co_await std::move(reloading);
    co_return true;
}

QCoro::Task<> RoutinesModel::setEnabled(RoutineItem routine, bool enabled)
{
    return actIn(this, m_transport, enabled ? Action::turnOn : Action::pause, routine.id, routine.name);
}

QCoro::Task<> RoutinesModel::runNow(RoutineItem routine)
{
    return actIn(this, m_transport, Action::runNow, routine.id, routine.name);
}

QCoro::Task<> RoutinesModel::remove(RoutineItem routine)
{
    return actIn(this, m_transport, Action::remove, routine.id, routine.name);
}

QCoro::Task<> RoutinesModel::cancel(RoutineRunItem run)
{
    return actIn(this, m_transport, Action::cancel, run.id, run.routineName);
}

// Takes no model, so nothing here can touch a store that has gone. Errors pass through to actIn,
// which words them.
QCoro::Task<> RoutinesModel::workOf(std::shared_ptr<const RoutinesTransport> transport, Action action,
                                    QString id)
{
    switch (action) {
    case Action::turnOn:
    case Action::pause: {
        // Sends just the one field, {"enabled": true} or {"enabled": false}, and leaves the rest
        // of the routine alone.
        auto updating = transport->updateRoutine(id, {{"enabled", action == Action::turnOn}});
        co_await std::move(updating);
        break;
    }
    case Action::runNow: {
        auto running = transport->runRoutine(id);
        co_await std::move(running);
        break;
    }
    case Action::remove: {
        auto deleting = transport->deleteRoutine(id);
        co_await std::move(deleting);
        break;
    }
    case Action::cancel: {
        auto cancelling = transport->cancelRoutineRun(id);
        co_await std::move(cancelling);
        break;
    }
    }
}

QCoro::Task<> RoutinesModel::actIn(QPointer<RoutinesModel> self,
                                   std::shared_ptr<const RoutinesTransport> transport, Action action,
                                   QString id, QString name)
{
    // A second press on the same id is ignored until the first has finished, its reload included.
    if (self->m_busyIds.contains(id))
        co_return;
    self->setBusy(id, true);
    QSet<QString> earlierRuns;
    // Taken before the request, because afterwards the new run could no longer be told from the
    // old ones. Only runNow uses the set; for cancel the id is a run's.
    for (const RoutineRunItem &run : self->runs(id, self->m_runs.size()))
        earlierRuns.insert(run.id);
    try {
        auto working = workOf(transport, action, id);
        co_await std::move(working);
    } catch (...) {
        if (self) {
            self->setNotice(currentFailureSentence(FailedOperation::routines));
            self->setBusy(id, false);
        }
        co_return;
    }
    if (!self)
        co_return;
    switch (action) {
    case Action::turnOn:
        self->setNotice(name + QStringLiteral(" is on."));
        break;
    case Action::pause:
        self->setNotice(name + QStringLiteral(" is paused."));
        break;
    case Action::runNow:
        self->setNotice(name + QStringLiteral(" is running now."));
        // Recorded before the reload below, whose apply may already find that the new run has
        // ended.
        self->m_runningNotice = RunningNotice{id, *self->m_notice, std::move(earlierRuns)};
        break;
    case Action::remove:
        self->setNotice(QStringLiteral("Deleted ") + name + u'.');
        break;
    case Action::cancel:
        self->setNotice(QStringLiteral("Cancelled ") + name + u'.');
        break;
    }
    auto reloading = loadIn(self, transport);
    // The id stays busy until the new lists are in, so the row is not released while showing its
    // old state. loadIn catches its own failures, so the release is reached after a failed reload
    // too.
    co_await std::move(reloading);
    if (self)
        self->setBusy(id, false);
}

} // namespace TarselMacCore

#include "moc_RoutinesModel.cpp"
