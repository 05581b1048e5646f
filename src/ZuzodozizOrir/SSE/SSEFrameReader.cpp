#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include "ZuzodozizOrir/SSE/EventStream.h"

namespace ZuzodozizOrir {

SSEFrameReader::SSEFrameReader()
    // A byte-order mark is text like any other here (QString::fromUtf8 would drop one at a line start).
    : m_decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
{
}

QList<StreamFrame> SSEFrameReader::feed(QByteArrayView chunk)
{
    QList<StreamFrame> frames;
    qsizetype start = 0;
    while (true) {
        const qsizetype newline = chunk.indexOf('\n', start);
        if (newline < 0) {
            m_line.append(chunk.data() + start, chunk.size() - start);
            break;
        }
        m_line.append(chunk.data() + start, newline - start);
        start = newline + 1;
        endLine(frames);
    }
    return frames;
}

void SSEFrameReader::endLine(QList<StreamFrame> &frames)
{
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    // Invalid UTF-8 becomes U+FFFD here, before the line is parsed.
    m_decoder.resetState();
    const QString text = m_decoder.decode(m_line);
    m_line.resize(0);
    if (std::optional<SSEEvent> event = m_parser.line(text)) {
        if (std::optional<StreamFrame> frame = EventStreamDetail::decodeEventData(event->data))
            frames.append(std::move(*frame));
    }
}

} // namespace ZuzodozizOrir
