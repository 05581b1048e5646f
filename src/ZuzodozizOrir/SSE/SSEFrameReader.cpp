#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include "ZuzodozizOrir/Logging.h"
#include "ZuzodozizOrir/SSE/EventStream.h"

namespace ZuzodozizOrir {

SSEFrameReader::SSEFrameReader(Limits limits)
    : m_limits(limits)
    // A byte-order mark is text like any other here (QString::fromUtf8 would drop one at a line start).
    // Stateless: the end of each line ends its text, so a character cut off by the line feed is invalid
    // (U+FFFD) instead of pending bytes that the next line's reset would silently drop.
    , m_decoder(QStringConverter::Utf8,
                QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless)
{
}

QList<StreamFrame> &SSEFrameReader::feed(QByteArrayView chunk)
{
    m_frames.clear();
    qsizetype start = 0;
    while (true) {
        const qsizetype newline = chunk.indexOf('\n', start);
        if (newline < 0) {
            append(chunk.sliced(start));
            break;
        }
        append(chunk.sliced(start, newline - start));
        start = newline + 1;
        endLine();
    }
    return m_frames;
}

void SSEFrameReader::append(QByteArrayView bytes)
{
    if (m_lineTooLong)
        return;
    if (m_line.size() + bytes.size() > m_limits.lineBytes) {
        m_lineTooLong = true;
        m_line = QByteArray(); // the memory goes too
        return;
    }
    m_line.append(bytes);
}

void SSEFrameReader::endLine()
{
    if (m_lineTooLong) {
        m_lineTooLong = false;
        qCWarning(lcStream, "dropped an event with a line longer than %lld bytes",
                  static_cast<long long>(m_limits.lineBytes));
        dropEvent();
        return;
    }
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (m_skippingEvent) {
        // The parser ends an event at a line that is empty once one more carriage return is dropped.
        if (m_line.isEmpty() || m_line == "\r")
            m_skippingEvent = false;
        m_line.resize(0);
        return;
    }
    // Invalid UTF-8 becomes U+FFFD here, before the line is parsed.
    m_decoder.resetState();
    const QString text = m_decoder.decode(m_line);
    m_line.resize(0);
    const qsizetype fieldsBefore = m_parser.fields().size();
    std::optional<SSEEvent> event = m_parser.line(text);
    if (m_parser.fields().isEmpty()) {
        m_eventCharacters = 0;
    } else if (m_parser.fields().size() > fieldsBefore) {
        m_eventCharacters += text.size();
        if (m_eventCharacters > m_limits.eventCharacters) {
            qCWarning(lcStream, "dropped an event longer than %lld characters",
                      static_cast<long long>(m_limits.eventCharacters));
            dropEvent();
            return;
        }
    }
    if (event) {
        if (std::optional<StreamFrame> frame =
                EventStreamDetail::decodeEventData(event->data, m_undecodableLog))
            m_frames.append(std::move(*frame));
    }
}

void SSEFrameReader::dropEvent()
{
    m_parser.reset();
    m_eventCharacters = 0;
    m_skippingEvent = true;
}

} // namespace ZuzodozizOrir
