/*
 * Rebuilds audio frames from fragment packets, cuts a recording's PCM into timed chunks, and
 * converts samples for a loudness test. The reassembler and the session share no state: a caller
 * takes the bytes of a finished frame and appends them to a session. Both depend on order, the
 * first on sequence and fragment numbers, the second on bytes arriving in the order they were
 * recorded.
 */
#include "ZuzodozizOrir/Kavri/KavriMemory.h"

#include "ZuzodozizOrir/Kavri/KavriWire.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ZuzodozizOrir {

using Kind = KavriAudioReassembler::Outcome::Kind;

// Keeps m_expectedSequence, so a later frame is still measured against the last complete one; only
// reset() clears that.
KavriAudioReassembler::Outcome KavriAudioReassembler::interrupt()
{
    m_frameSequence.reset();
    m_frame.clear();
    return Outcome::of(Kind::interrupted);
}

KavriAudioReassembler::Outcome KavriAudioReassembler::receive(const QByteArray &packet)
{
    // Five header bytes and at least one byte of PCM.
    if (packet.size() < 6 || quint8(packet.at(0)) != KavriWire::audioFragment)
        return Outcome::of(Kind::ignored);
    const auto sequence = std::uint16_t(quint8(packet.at(1)) | (quint8(packet.at(2)) << 8));
    const auto index = std::uint8_t(packet.at(3));
    const auto count = std::uint8_t(packet.at(4));
    // A malformed fragment says nothing about the frame in progress.
    if (count == 0 || count > maximumFragments || index >= count)
        return Outcome::of(Kind::interrupted);
    if (index == 0) {
        // A first fragment that arrives while a frame is open is dropped with that frame; it does
        // not start a new one.
        if (m_frameSequence || (m_expectedSequence && *m_expectedSequence != sequence))
            return interrupt();
        m_frameSequence = sequence;
        m_nextFragment = 0;
        m_fragmentCount = count;
        m_frame.clear();
    }
    if (!m_frameSequence || *m_frameSequence != sequence || count != m_fragmentCount ||
        index != m_nextFragment)
        return interrupt();
    m_frame.append(packet.mid(5));
    m_nextFragment = index + 1;
    if (m_nextFragment != count)
        return Outcome::of(Kind::incomplete);
    Outcome done{Kind::frame, m_frame};
    m_frame.clear();
    m_frameSequence.reset();
    // The cast wraps the sequence, so 65535 is followed by 0.
    m_expectedSequence = std::uint16_t(sequence + 1);
    return done;
}

KavriMemorySession::KavriMemorySession(QUuid recordingID, QDateTime startedAt)
    : m_recordingID(recordingID)
    , m_startedAt(std::move(startedAt))
{
}

// Both times come from the running byte total, so each chunk starts exactly where the previous one
// ended and rounding never adds up. A first full chunk of 960000 bytes runs from 0 to 30000 ms.
// The index and the total must advance only after the record is made.
KavriMemoryChunk KavriMemorySession::chunk(const QByteArray &pcm, bool isLast)
{
    // Milliseconds of audio: 32 bytes each.
    const auto at = [this](qint64 bytes) { return m_startedAt.addMSecs(std::llround(double(bytes) / 32.0)); };
    const QDateTime start = at(m_bytesBeforePending);
    const QDateTime end = at(m_bytesBeforePending + pcm.size());
    KavriMemoryChunk made{pcm, MemoryWatchChunk::make(m_recordingID, m_nextIndex, start, end, isLast)};
    ++m_nextIndex;
    m_bytesBeforePending += pcm.size();
    return made;
}

QList<KavriMemoryChunk> KavriMemorySession::append(const QByteArray &pcm)
{
    QList<KavriMemoryChunk> chunks;
    if (m_finished || pcm.isEmpty())
        return chunks;
    m_pending.append(pcm);
    // One call can complete several chunks: 2000000 bytes on an empty buffer give two and leave
    // 80000 pending.
    while (m_pending.size() >= chunkBytes) {
        const QByteArray piece = m_pending.first(chunkBytes);
        m_pending.remove(0, chunkBytes);
        chunks << chunk(piece, false);
    }
    return chunks;
}

std::optional<KavriMemoryChunk> KavriMemorySession::finish()
{
    if (m_finished)
        return std::nullopt;
    m_finished = true;
    // Chunks from append() are never marked last, so this one is made even when nothing is
    // pending; its start and end are then equal.
    const QByteArray rest = std::exchange(m_pending, QByteArray());
    return chunk(rest, true);
}

namespace KavriPCM {

QList<float> floatSamples(const QByteArray &pcm)
{
    QList<float> samples;
    samples.reserve(pcm.size() / 2);
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        // Joined as unsigned first, then read as signed: bytes 00 80 give 0x8000, which is -32768
        // and becomes -1.0.
        const auto value = qint16(quint16(quint8(pcm.at(i)) | (quint8(pcm.at(i + 1)) << 8)));
        samples << float(value) / 32768.0f;
    }
    return samples;
}

bool hasSound(const QList<float> &samples, float threshold)
{
    return std::any_of(samples.cbegin(), samples.cend(),
                       [threshold](float sample) { return std::fabs(sample) > threshold; });
}

} // namespace KavriPCM

} // namespace ZuzodozizOrir
