/*
 * Holds one teammate's runs and audit, and loads them in two steps: a first load that reads both
 * together, then older audit pages by cursor. The public methods set the state and signal it, then
 * hand over to static coroutines that hold the model only through a QPointer. After their last
 * await these check that the model still exists before touching it. New entries are stored before
 * the audit signals go out, because the list reads them straight from the model.
 */
#include "TarselMacCore/TeammateActivity/BotActivityModel.h"

#include "TarselMacCore/Transport/FailureSentences.h"

#include <QSet>

namespace TarselMacCore {

namespace {

QString failureText(const std::exception_ptr &error)
{
    return failureSentence(FailedOperation::teammateActivity, error);
}

// Gives loadMore() a task to return when there is nothing to fetch; it finishes without
// suspending.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

QString BotActivityModel::failureSentence()
{
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no arguments.
    return TarselMacCore::failureSentence(FailedOperation::teammateActivity,
                                          std::optional<TransportFailure>());
}

BotActivityModel::BotActivityModel(QString botId, std::shared_ptr<const BotActivityTransport> transport,
                                   QObject *parent)
    : QObject(parent)
    , m_botId(std::move(botId))
    , m_transport(std::move(transport))
{
}

BotActivityModel::ApprovalCounts BotActivityModel::approvalCounts() const
{
    // Counts only the entries loaded so far. Other decision words are left out, so the three
    // counts can add up to less than the audit's size.
    ApprovalCounts counts;
    for (const AuditEntry &entry : m_audit) {
        if (entry.decision == u"approved")
            ++counts.allowed;
        else if (entry.decision == u"denied")
            ++counts.denied;
        else if (entry.decision == u"auto")
            ++counts.rules;
    }
    return counts;
}

QCoro::Task<> BotActivityModel::load()
{
    m_phase = Phase{Phase::Kind::loading, {}};
    Q_EMIT changed();
    return loadIn(this, m_transport, m_botId);
}

QCoro::Task<> BotActivityModel::loadIn(QPointer<BotActivityModel> self,
                                       std::shared_ptr<const BotActivityTransport> transport, QString botId)
{
    const ZuzodozizOrir::CancellationToken auditToken;
    std::exception_ptr failure;
    std::optional<QCoro::Task<QList<WhyRun>>> runsReading;
    std::optional<QCoro::Task<AuditPage>> auditReading;
    // Both reads start before either is awaited.
    try {
        runsReading.emplace(transport->whyRuns(botId, pageSize));
        auditReading.emplace(transport->auditPage(botId, pageSize, std::nullopt, auditToken));
    } catch (...) {
        // A throw from the second call leaves the first read started, so it is still awaited
        // below.
        failure = std::current_exception();
    }
    QList<WhyRun> runs;
    if (runsReading) {
        try {
            runs = co_await std::move(*runsReading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    std::optional<AuditPage> page;
    if (auditReading) {
        // After a failed run read the audit read is cancelled, waited for and dropped.
        if (failure)
            auditToken.cancel();
        try {
            page = co_await std::move(*auditReading);
        } catch (...) {
            // Keeps the earlier error, since the audit read's own exception may be nothing more
            // than the result of the cancellation.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // On failure the runs, audit and cursor of an earlier load stay as they were; only the phase
    // changes.
    if (failure || !page) {
        self->m_phase = Phase{Phase::Kind::failed, failureText(failure)};
        Q_EMIT self->changed();
        co_return;
    }
    self->m_runs = std::move(runs);
    self->m_audit = std::move(page->entries);
    self->m_nextBefore = std::move(page->nextBefore);
    self->m_phase = Phase{Phase::Kind::ready, {}};
    Q_EMIT self->auditReplaced();
    Q_EMIT self->changed();
}

QCoro::Task<> BotActivityModel::loadMore()
{
    // The flag admits one older page at a time, so two calls in a row cannot fetch the same cursor
    // twice.
    if (!m_nextBefore || m_loadingMore)
        return nothing();
    m_loadingMore = true;
    Q_EMIT changed();
    return loadMoreIn(this, m_transport, m_botId, *m_nextBefore);
}

QCoro::Task<> BotActivityModel::loadMoreIn(QPointer<BotActivityModel> self,
                                           std::shared_ptr<const BotActivityTransport> transport,
                                           QString botId, QString cursor)
{
    std::optional<AuditPage> page;
    try {
        auto reading = transport->auditPage(botId, pageSize, cursor);
        // An exception leaves the page empty, and that is what marks the failure below.
        page = co_await std::move(reading);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!page) {
        // A failed page ends paging quietly; what is shown stays.
        self->m_nextBefore.reset();
        self->m_loadingMore = false;
        Q_EMIT self->changed();
        co_return;
    }
    // Pages may overlap, so entries whose id is already shown are skipped. With 50 shown and a
    // page of 5 that repeats 2, first is 50 and added is 3.
    QSet<QString> known;
    known.reserve(self->m_audit.size());
    for (const AuditEntry &entry : std::as_const(self->m_audit))
        known.insert(entry.id);
    const int first = int(self->m_audit.size());
    for (AuditEntry &entry : page->entries) {
        if (!known.contains(entry.id))
            self->m_audit.append(std::move(entry));
    }
    const int added = int(self->m_audit.size()) - first;
    // A server that hands back the cursor it was given would page for ever.
    if (page->nextBefore == cursor)
        self->m_nextBefore.reset();
    else
        self->m_nextBefore = page->nextBefore;
    self->m_loadingMore = false;
    // A page of nothing but repeats adds no rows, and an insertion of zero rows must not be
    // announced; the cursor has still moved on.
    if (added > 0)
        Q_EMIT self->auditAppended(first, added);
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_BotActivityModel.cpp"
