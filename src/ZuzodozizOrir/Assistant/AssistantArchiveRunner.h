#pragma once

#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Async/Background.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace ZuzodozizOrir {

// The one way the app reaches an account's archive (and, for the Drive synchronisation, its store and
// outbox): a pool of exactly one thread, so calls run one after another in the order they were made and
// the waits on file locks and the re-reading of whole threads never block the calling (GUI) thread.
// Each call is a task that resumes on the calling thread with the result, or rethrows the error the
// work threw there. The runner's end waits for the call under way.
class AssistantArchiveRunner {
public:
    explicit AssistantArchiveRunner(std::shared_ptr<AssistantConversationArchive> archive = nullptr);
    ~AssistantArchiveRunner();
    AssistantArchiveRunner(const AssistantArchiveRunner &) = delete;
    AssistantArchiveRunner &operator=(const AssistantArchiveRunner &) = delete;

    QCoro::Task<AssistantConversationArchiveRecord> append(AssistantConversationRole role, QString text,
                                                           AssistantOpaqueID threadID,
                                                           QList<AssistantOpaqueID> parentEventIDs,
                                                           qint64 createdAtMilliseconds);
    QCoro::Task<QList<AssistantConversationArchiveRecord>> loadEvents(AssistantOpaqueID threadID);
    QCoro::Task<AssistantConversationArchive::Changes>
    loadEventsSince(AssistantOpaqueID threadID, AssistantConversationArchive::ChangeCursor since);
    QCoro::Task<int> migrateLegacyEvents(AssistantOpaqueID threadID);
    QCoro::Task<QList<AssistantConversationArchiveRecord>> causalAncestryContext(AssistantOpaqueID threadID,
                                                                                 AssistantOpaqueID head);
    QCoro::Task<QList<AssistantConversationArchiveRecord>>
    recentCausalAncestry(AssistantOpaqueID threadID, AssistantOpaqueID head, qsizetype count);

    // Any other storage work in the same queue (a callable returning a value).
    template <typename Work> QCoro::Task<std::invoke_result_t<Work>> run(Work work)
    {
        return runIn(m_pool.get(), std::move(work));
    }

private:
    template <typename Work>
    static QCoro::Task<std::invoke_result_t<Work>> runIn(QThreadPool *pool, Work work)
    {
        return inBackground(std::move(work), pool);
    }

    std::unique_ptr<QThreadPool> m_pool;
    std::shared_ptr<AssistantConversationArchive> m_archive;
};

} // namespace ZuzodozizOrir
