/*
 * Rebuilds a voice clip from the board's packets, whose first byte selects the case. Fragments
 * collect in m_frame, a complete frame moves to m_pcm, and the finish packet turns m_pcm into a
 * Clip. A packet that is malformed or merely adds audio yields no event.
 */
#include "TarselMacCore/Nearby/KavriAudioAssembler.h"

#include "ZuzodozizOrir/Kavri/KavriWire.h"

#include <QtEndian>

namespace TarselMacCore {

namespace Wire = ZuzodozizOrir::KavriWire;
using namespace KavriBoardEventCase;

namespace {
const QString interrupted = QStringLiteral("Audio link interrupted. Try again.");
}

std::optional<KavriBoardEvent> KavriAudioAssembler::receive(const QByteArray &packet)
{
    if (packet.isEmpty())
        return std::nullopt;
    switch (std::uint8_t(packet[0])) {
    case Wire::audioFragment: {
        // Five header bytes (kind, two of sequence, index, count) and at least one byte of audio.
        if (packet.size() < 6)
            return std::nullopt;
        const auto sequence = qFromLittleEndian<std::uint16_t>(packet.constData() + 1);
        const auto index = std::uint8_t(packet[3]);
        const auto count = std::uint8_t(packet[4]);
        if (count == 0 || count > 4 || index >= count)
            return std::nullopt;
        if (index == 0) {
            // A new frame may not start while another is unfinished, nor out of sequence: with 7
            // expected, 8 means a frame went missing.
            if (m_frameSequence || (m_expectedSequence && *m_expectedSequence != sequence)) {
                reset();
                return Problem{interrupted};
            }
            m_frameSequence = sequence;
            m_nextFragment = 0;
            m_fragmentCount = count;
            m_frame.clear();
        }
        // Fragments must come in order: after index 0 of 3, index 2 fails because m_nextFragment
        // is 1. A later fragment with no frame open also ends here.
        if (!m_frameSequence || sequence != *m_frameSequence || count != m_fragmentCount ||
            index != m_nextFragment) {
            // Only the frame in progress is lost: the frames before it stay, and so does what the next frame
            // must carry.
            m_frameSequence.reset();
            m_frame.clear();
            return Problem{interrupted};
        }
        m_frame.append(packet.sliced(5));
        m_nextFragment = std::uint8_t(index + 1);
        if (m_nextFragment != count)
            return std::nullopt;
        // Checked before appending, so m_pcm never grows past the limit; a clip of exactly that
        // size is accepted.
        if (m_pcm.size() + m_frame.size() > maximumClipBytes) {
            reset();
            return Problem{QStringLiteral("Voice clip was longer than 12 seconds")};
        }
        m_pcm.append(m_frame);
        m_frame.clear();
        m_frameSequence.reset();
        // The cast wraps the counter as the 16-bit field does: 65535 is followed by 0.
        m_expectedSequence = std::uint16_t(sequence + 1);
        return std::nullopt;
    }
    case Wire::captureStarted:
        reset();
        return Listening{};
    case Wire::tapToCorrect:
        reset();
        return Correction{};
    case Wire::captureFailed:
        reset();
        return Problem{QStringLiteral("The board's microphone could not start")};
    case Wire::captureFinished: {
        // Only complete frames count; fragments still in m_frame are not audio yet.
        if (m_pcm.isEmpty())
            return Problem{QStringLiteral("No audio received. Check the device microphone.")};
        // Copied out before reset() runs, so the clip keeps the collected audio.
        Clip clip{m_pcm};
        reset();
        return clip;
    }
    default:
        return std::nullopt;
    }
}

} // namespace TarselMacCore
