#pragma once

#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/Logging.h"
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
//
// A line or an event longer than its limit is no frame this client can use, and holding it would let a
// faulty or hostile server fill the memory: the whole event it belongs to is dropped with one log line,
// and reading goes on after the blank line that ends it.
class SSEFrameReader {
public:
    struct Limits {
        qsizetype lineBytes = 32 * 1024 * 1024;       // far above the largest frame (a screen image)
        qsizetype eventCharacters = 64 * 1024 * 1024; // the fields of one event together
    };

    SSEFrameReader()
        : SSEFrameReader(Limits{})
    {
    }
    explicit SSEFrameReader(Limits limits);

    // Feeds the next bytes of the body; returns the frames they complete, in arrival order. The list is
    // the reader's own, kept for its capacity between calls: it holds until the next call.
    QList<StreamFrame> &feed(QByteArrayView chunk);

private:
    void append(QByteArrayView bytes);
    void endLine();
    void dropEvent();

    Limits m_limits;
    QByteArray m_line;            // one line buffer for the connection; its capacity is kept between lines
    bool m_lineTooLong = false;   // the current line passed the limit and is being skipped
    bool m_skippingEvent = false; // the current event was dropped: lines are skipped to its blank line
    qsizetype m_eventCharacters = 0;
    SSEParser m_parser;
    QStringDecoder m_decoder;
    QList<StreamFrame> m_frames;
    // A server that keeps sending undecodable frames gets a few log lines a minute, not one per frame.
    LogRateLimit m_undecodableLog{undecodableLinesPerMinute, 60'000};

public:
    static constexpr int undecodableLinesPerMinute = 10;
};

} // namespace ZuzodozizOrir
