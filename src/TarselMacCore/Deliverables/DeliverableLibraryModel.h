#pragma once

#include "TarselMacCore/Deliverables/DeliverableExtractor.h"
#include "TarselMacCore/Deliverables/DeliverableLibrary.h"
#include "TarselMacCore/Deliverables/DeliverableLibraryStore.h"

#include <QObject>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The signed-in account's deliverables library, as the window's shell keeps it: attached to the account's
// file and fed from the live transcripts. Reading happens at attach (at most 1000 items); writing goes to
// a worker thread, coalesced so that the newest library wins, and atomic.
class DeliverableLibraryModel : public QObject {
    Q_OBJECT
public:
    // Without a base, the application's data folder.
    explicit DeliverableLibraryModel(std::optional<QString> base = std::nullopt, QObject *parent = nullptr);
    ~DeliverableLibraryModel() override;

    const DeliverableLibrary &library() const { return m_library; }
    const std::optional<DeliverableLibraryStore> &store() const { return m_store; }

    // No key: no store and an empty library. A key: that account's store, read unless it is the one
    // already attached.
    void attach(const std::optional<QString> &accountKey);
    // Adds what the transcripts mention; publishes and saves only when the library changed.
    void ingest(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts);

    // Waits until every save handed to the worker is written (for tests and shutdown).
    void waitForSaves();

Q_SIGNALS:
    // The library was replaced.
    void changed();

private:
    struct Writer;
    void scheduleSave();

    std::optional<QString> m_base;
    DeliverableLibrary m_library;
    std::optional<DeliverableLibraryStore> m_store;
    bool m_asidePending = false;
    DeliverableCandidateCache m_cache;
    std::shared_ptr<Writer> m_writer;
};

} // namespace TarselMacCore
