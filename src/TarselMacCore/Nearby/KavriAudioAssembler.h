#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace TarselMacCore {

// What the host learns from the board's capture packets.
namespace KavriBoardEventCase {
// The PCM of one whole capture (16-bit little-endian mono at 16 kHz).
struct Clip {
    QByteArray pcm;
    bool operator==(const Clip &) const = default;
};
// A sentence for the user.
struct Problem {
    QString sentence;
    bool operator==(const Problem &) const = default;
};
// A capture started.
struct Listening {
    bool operator==(const Listening &) const = default;
};
// The user tapped to correct.
struct Correction {
    bool operator==(const Correction &) const = default;
};
} // namespace KavriBoardEventCase

using KavriBoardEvent = std::variant<KavriBoardEventCase::Clip, KavriBoardEventCase::Problem,
                                     KavriBoardEventCase::Listening, KavriBoardEventCase::Correction>;

// Rebuilds one voice clip from the board's audio fragments: fragments make frames (in index order), frames
// make the capture (in consecutive sequence order, 65535 followed by 0). Lost or reordered pieces end the
// clip with a sentence; malformed fragments are dropped silently.
class KavriAudioAssembler {
public:
    // 12 seconds of audio.
    static constexpr qsizetype maximumClipBytes = 384000;

    // The event that `packet` completes, if any.
    std::optional<KavriBoardEvent> receive(const QByteArray &packet);
    void reset() { *this = KavriAudioAssembler(); }

    // The completed frames of the capture so far.
    const QByteArray &pcm() const { return m_pcm; }
    bool frameInProgress() const { return m_frameSequence.has_value(); }

    bool operator==(const KavriAudioAssembler &) const = default;

private:
    QByteArray m_pcm;
    QByteArray m_frame;
    std::optional<std::uint16_t> m_frameSequence;
    std::optional<std::uint16_t> m_expectedSequence;
    std::uint8_t m_nextFragment = 0;
    std::uint8_t m_fragmentCount = 0;
};

} // namespace TarselMacCore
