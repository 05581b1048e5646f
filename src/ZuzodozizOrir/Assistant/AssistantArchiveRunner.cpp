/*
 * Runs archive calls one at a time on a private worker thread and hands each result back as a
 * task. The methods move their arguments into a closure and pass it to `run`, which queues it on
 * the pool, so calls made here and work given to `run` directly share one order.
 */
#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"

namespace ZuzodozizOrir {

// Without an archive only `run` with the caller's own work can be used, since the other methods
// dereference the pointer unchecked.
AssistantArchiveRunner::AssistantArchiveRunner(std::shared_ptr<AssistantConversationArchive> archive)
    : m_pool(std::make_unique<QThreadPool>())
    , m_archive(std::move(archive))
{
    // The single thread is what keeps the order: with two, a load could overtake the append queued
    // before it.
    m_pool->setMaxThreadCount(1);
    // A storage call may wait on another process's lock for long; the one thread must not expire
    // between calls only to be made again.
    m_pool->setExpiryTimeout(-1);
}

AssistantArchiveRunner::~AssistantArchiveRunner()
{
    // Waits without a time limit until the pool has no work left, queued calls included, so
    // destroying the runner can block the calling thread.
    m_pool->waitForDone();
}

QCoro::Task<AssistantConversationArchiveRecord>
AssistantArchiveRunner::append(AssistantConversationRole role, QString text, AssistantOpaqueID threadID,
                               QList<AssistantOpaqueID> parentEventIDs, qint64 createdAtMilliseconds)
{
    // The closure owns all it needs: a copy of the shared pointer keeps the archive alive while
    // the work runs, and no `this` is captured, so the worker thread never touches the runner. The
    // methods below follow the same pattern.
    return run([archive = m_archive, role, text = std::move(text), threadID = std::move(threadID),
                parents = std::move(parentEventIDs), createdAtMilliseconds] {
        return archive->append(role, text, threadID, parents, createdAtMilliseconds);
    });
}

QCoro::Task<QList<AssistantConversationArchiveRecord>>
AssistantArchiveRunner::loadEvents(AssistantOpaqueID threadID)
{
    return run(
        [archive = m_archive, threadID = std::move(threadID)] { return archive->loadEvents(threadID); });
}

QCoro::Task<AssistantConversationArchive::Changes>
AssistantArchiveRunner::loadEventsSince(AssistantOpaqueID threadID,
                                        AssistantConversationArchive::ChangeCursor since)
{
    return run([archive = m_archive, threadID = std::move(threadID), since] {
        return archive->loadEventsSince(threadID, since);
    });
}

QCoro::Task<int> AssistantArchiveRunner::migrateLegacyEvents(AssistantOpaqueID threadID)
{
    return run([archive = m_archive, threadID = std::move(threadID)] {
        return archive->migrateLegacyEvents(threadID);
    });
}

QCoro::Task<QList<AssistantConversationArchiveRecord>>
AssistantArchiveRunner::causalAncestryContext(AssistantOpaqueID threadID, AssistantOpaqueID head)
{
    return run([archive = m_archive, threadID = std::move(threadID), head = std::move(head)] {
        return archive->causalAncestryContext(threadID, head);
    });
}

QCoro::Task<QList<AssistantConversationArchiveRecord>>
AssistantArchiveRunner::recentCausalAncestry(AssistantOpaqueID threadID, AssistantOpaqueID head,
                                             qsizetype count)
{
    return run([archive = m_archive, threadID = std::move(threadID), head = std::move(head), count] {
        return archive->recentCausalAncestry(threadID, head, count);
    });
}

} // namespace ZuzodozizOrir
