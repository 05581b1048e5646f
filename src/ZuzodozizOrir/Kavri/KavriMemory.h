#pragma once

#include "ZuzodozizOrir/Memory/MemorySegmenter.h"
#include "ZuzodozizOrir/Memory/MemoryWatchAssembler.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace ZuzodozizOrir {

// Rebuilds the board's audio frames, one at a time, from its audio-fragment packets (code 2, sequence
// u16, index, count, PCM). A fragment that does not continue the frame drops it; after a lost frame every
// first fragment of another sequence is refused until the expected one comes or the host resynchronises.
class KavriAudioReassembler {
public:
    static constexpr std::uint8_t maximumFragments = 4;

    struct Outcome {
        enum class Kind { frame, incomplete, interrupted, ignored };
        Kind kind = Kind::ignored;
        QByteArray frame; // the PCM of a complete frame

        static Outcome of(Kind kind) { return {kind, {}}; }
        bool operator==(const Outcome &) const = default;
    };

    Outcome receive(const QByteArray &packet);
    void reset() { *this = KavriAudioReassembler(); }
    // Accepts the board's frames again after an interruption, whatever their sequence.
    void resynchronise() { reset(); }

    bool operator==(const KavriAudioReassembler &) const = default;

private:
    Outcome interrupt();

    std::optional<std::uint16_t> m_frameSequence;
    std::optional<std::uint16_t> m_expectedSequence;
    std::uint8_t m_nextFragment = 0;
    std::uint8_t m_fragmentCount = 0;
    QByteArray m_frame;
};

// One 30-second piece of a board recording with the chunk record the memory capture files it under.
struct KavriMemoryChunk {
    QByteArray pcm;
    MemoryWatchChunk metadata;

    bool operator==(const KavriMemoryChunk &) const = default;
};

// The PCM of one board recording, cut into 30-second chunks as it arrives; times follow the bytes
// received, not the clock.
class KavriMemorySession {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int bytesPerSecond = 32000;
    static constexpr double chunkDuration = 30;
    static constexpr qsizetype chunkBytes = qsizetype(chunkDuration) * bytesPerSecond;
    // The longest board recording, 20 minutes; the host enforces it.
    static constexpr double maximumDuration = 1200;
    static MemorySegmenter::Policy policy() { return MemorySegmenter::Policy::make(120, 10800, 2); }

    KavriMemorySession(QUuid recordingID, QDateTime startedAt);

    const QUuid &recordingID() const { return m_recordingID; }
    const QDateTime &startedAt() const { return m_startedAt; }
    bool isFinished() const { return m_finished; }
    double receivedDuration() const
    {
        return double(m_bytesBeforePending + m_pending.size()) / bytesPerSecond;
    }

    // The chunks that the bytes complete; nothing after `finish()`.
    QList<KavriMemoryChunk> append(const QByteArray &pcm);
    // The last chunk (possibly empty), once.
    std::optional<KavriMemoryChunk> finish();

private:
    KavriMemoryChunk chunk(const QByteArray &pcm, bool isLast);

    QUuid m_recordingID;
    QDateTime m_startedAt;
    QByteArray m_pending;
    qint64 m_nextIndex = 0;
    qint64 m_bytesBeforePending = 0;
    bool m_finished = false;
};

namespace KavriPCM {
// 16-bit little-endian samples as floats in [-1, 1); a trailing odd byte is ignored.
QList<float> floatSamples(const QByteArray &pcm);
// Some sample is louder than the threshold.
bool hasSound(const QList<float> &samples, float threshold);
} // namespace KavriPCM

} // namespace ZuzodozizOrir
