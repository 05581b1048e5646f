#include "TarselMacCore/Deliverables/DeliverableLibraryModel.h"

#include <QMutex>
#include <QThreadPool>

namespace TarselMacCore {

// One writer thread per model. Each save replaces the one still waiting, so a burst of changes writes
// the newest library once.
struct DeliverableLibraryModel::Writer {
    struct Job {
        DeliverableLibraryStore store;
        DeliverableLibrary library;
        bool moveAsideFirst = false;
    };
    QThreadPool pool;
    QMutex mutex;
    std::optional<Job> waiting;

    Writer() { pool.setMaxThreadCount(1); }

    void hand(Job job)
    {
        {
            QMutexLocker lock(&mutex);
            if (waiting && waiting->moveAsideFirst && waiting->store == job.store)
                job.moveAsideFirst = true; // the replaced save had not moved the old file aside yet
            waiting = std::move(job);
        }
        pool.start([this] { writeWaiting(); });
    }

    void writeWaiting()
    {
        std::optional<Job> job;
        {
            QMutexLocker lock(&mutex);
            job.swap(waiting);
        }
        if (!job)
            return; // an earlier run wrote it
        if (job->moveAsideFirst)
            job->store.moveAside();
        try {
            job->store.save(job->library);
        } catch (const std::exception &) {
            // Dropped: the library stays in memory and the next change writes it again.
        }
    }
};

DeliverableLibraryModel::DeliverableLibraryModel(std::optional<QString> base, QObject *parent)
    : QObject(parent)
    , m_base(std::move(base))
    , m_writer(std::make_shared<Writer>())
{
}

DeliverableLibraryModel::~DeliverableLibraryModel()
{
    waitForSaves();
}

void DeliverableLibraryModel::attach(const std::optional<QString> &accountKey)
{
    if (!accountKey) {
        const bool hadSomething = m_store || !m_library.items.isEmpty();
        m_store.reset();
        m_asidePending = false;
        m_library = {};
        if (hadSomething)
            Q_EMIT changed();
        return;
    }
    const DeliverableLibraryStore candidate = DeliverableLibraryStore::forAccount(*accountKey, m_base);
    if (m_store && *m_store == candidate)
        return;
    m_store = candidate;
    DeliverableLibraryStore::Loaded loaded = candidate.load();
    m_asidePending = loaded.unreadable;
    m_library = std::move(loaded.library);
    Q_EMIT changed();
}

void DeliverableLibraryModel::ingest(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts)
{
    DeliverableLibrary next = m_library;
    if (!next.ingest(fleet, transcripts, &m_cache))
        return;
    m_library = std::move(next);
    Q_EMIT changed();
    scheduleSave();
}

void DeliverableLibraryModel::scheduleSave()
{
    if (!m_store)
        return;
    m_writer->hand({*m_store, m_library, m_asidePending});
    m_asidePending = false;
}

void DeliverableLibraryModel::waitForSaves()
{
    m_writer->pool.waitForDone();
}

} // namespace TarselMacCore

#include "moc_DeliverableLibraryModel.cpp"
