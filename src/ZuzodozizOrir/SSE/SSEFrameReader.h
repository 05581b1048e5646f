#pragma once

#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/SSE/SSEParser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringDecoder>

namespace ZuzodozizOrir {

// The body of an event stream, read as it arrives: bytes are split into lines at line feeds (a carriage
// return before one is dropped), each line is decoded as UTF-8 (invalid sequences become U+FFFD), the
// lines are collected into events and every event's data is decoded as a frame. An undecodable frame is
// logged with its kind and skipped. A partial line waits for the next chunk.
class SSEFrameReader {
public:
    SSEFrameReader();

    // Feeds the next bytes of the body; returns the frames they complete, in arrival order.
    QList<StreamFrame> feed(QByteArrayView chunk);

private:
    void endLine(QList<StreamFrame> &frames);

    QByteArray m_line; // one line buffer for the connection; its capacity is kept between lines
    SSEParser m_parser;
    QStringDecoder m_decoder;
};

} // namespace ZuzodozizOrir
