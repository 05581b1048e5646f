#pragma once

// A watch records a conversation as short audio chunks and sends them one by one; the phone recognises
// each chunk and must put the recording back together although chunks arrive out of order, twice or not
// at all. The talk board's recordings describe their chunks with the same record.

#include "ZuzodozizOrir/Memory/MemoryNote.h"
#include "ZuzodozizOrir/Memory/MemorySegmenter.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QVariantMap>

#include <map>
#include <optional>

namespace ZuzodozizOrir {

struct MemoryWatchChunk {
    static constexpr double duration = 30; // seconds of one standard chunk
    static constexpr const char *metadataKey = "tarsel.memory.watch-chunk.v1";

    QUuid recordingID;
    qint64 index = 0;
    QDateTime startedAt;
    QDateTime endedAt;
    bool isLast = false;

    // A chunk never ends before it starts. A chunk read from JSON keeps its stored dates.
    static MemoryWatchChunk make(QUuid recordingID, qint64 index, QDateTime startedAt, QDateTime endedAt,
                                 bool isLast);

    bool operator==(const MemoryWatchChunk &) const = default;

    // Dates are seconds (with fraction) since 2001-01-01 00:00:00 UTC, the id upper-case; all five keys
    // required, others ignored. Throws DecodingError.
    static MemoryWatchChunk fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

    // The one-entry dictionary that travels beside the chunk's audio: metadataKey → the JSON's UTF-8
    // bytes. Empty when the chunk has no JSON form.
    QVariantMap metadata() const;
    // Nothing unless the map holds bytes under metadataKey that decode to a chunk with an index of 0 or more.
    static std::optional<MemoryWatchChunk> decode(const std::optional<QVariantMap> &metadata);
};

// Feeds the recognised texts of each recording, in index order, to a segmenter of its own. A recording
// ends when every chunk up to the one marked last was fed, or when `expire` finds it silent; after that
// its chunks are ignored for the assembler's life.
class MemoryWatchAssembler {
public:
    explicit MemoryWatchAssembler(MemorySegmenter::Policy policy = MemorySegmenter::Policy::standard(),
                                  MemoryCaptureSource source = MemoryCaptureSource::watch);

    const MemorySegmenter::Policy &policy() const { return m_policy; }
    MemoryCaptureSource source() const { return m_source; }
    int openRecordings() const { return int(m_recordings.size()); }

    // The notes that became complete; `text` is absent when recognition gave nothing.
    QList<MemoryNote> receive(const MemoryWatchChunk &chunk, const std::optional<QString> &text,
                              const QDateTime &now);
    // Ends every recording that accepted no chunk for at least `timeout` seconds, with what it has.
    QList<MemoryNote> expire(const QDateTime &now, double timeout);

private:
    struct Waiting {
        MemoryWatchChunk chunk;
        std::optional<QString> text;
    };
    struct Recording {
        MemorySegmenter segmenter;
        std::map<qint64, Waiting> waiting;
        qint64 nextIndex = 0;
        std::optional<qint64> lastIndex;
        QDateTime lastHeard;
    };

    MemoryFragment fragmentOf(const Waiting &waiting) const;
    void finish(const QUuid &id, Recording &recording, QList<MemoryNote> &notes);

    MemorySegmenter::Policy m_policy;
    MemoryCaptureSource m_source;
    QHash<QUuid, Recording> m_recordings;
    QSet<QUuid> m_finished;
};

} // namespace ZuzodozizOrir
