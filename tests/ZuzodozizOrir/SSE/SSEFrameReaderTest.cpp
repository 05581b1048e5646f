// Reading an event stream's body into frames, with limits on what one line and one event may hold.
#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

QStringList streamLog;
void captureStreamLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (QByteArrayView(context.category) == "com.tarsel.companion.stream")
        streamLog.append(message);
}

// A hello frame's line, padded with white space after the JSON to `bytes` bytes when asked.
QByteArray helloLine(const char *cursor, qsizetype bytes = 0)
{
    QByteArray line =
        QByteArray("data: {\"kind\":\"hello\",\"cursor\":\"") + cursor + "\",\"resumed\":false}";
    if (line.size() < bytes)
        line += QByteArray(bytes - line.size(), ' ');
    return line + '\n';
}

QStringList cursors(const QList<StreamFrame> &frames)
{
    QStringList result;
    for (const StreamFrame &frame : frames) {
        if (const auto *hello = std::get_if<Frame::Hello>(&frame.frame.payload))
            result.append(hello->cursor);
    }
    return result;
}

// A hello frame as one event of several data lines: its JSON is cut after the kind, and lines of white
// space, each well under the line limit, make the event's lines come to `characters` characters together.
QByteArray splitHello(const char *cursor, qsizetype characters)
{
    const QByteArray first = "data: {\"kind\":\"hello\",";
    const QByteArray last = QByteArray("data: \"cursor\":\"") + cursor + "\",\"resumed\":false}";
    QByteArray body = first + '\n';
    for (qsizetype left = characters - first.size() - last.size(); left > 0;) {
        const qsizetype line = left > 80 ? 50 : left; // never under the 6 characters of "data: "
        body += "data: " + QByteArray(line - 6, ' ') + '\n';
        left -= line;
    }
    return body + last + "\n\n";
}

struct LimitCase {
    const char *name;
    QByteArray body;
    QStringList cursors;
    QStringList log;
};

TEST(SSEFrameReader, DropsOverlongLinesAndEventsAndReadsOn)
{
    const SSEFrameReader::Limits limits{100, 200};
    const QString longLine = QStringLiteral("dropped an event with a line longer than 100 bytes");
    const QString longEvent = QStringLiteral("dropped an event longer than 200 characters");
    const QList<LimitCase> cases = {
        {"a line at the limit is read", helloLine("a", 100) + '\n', {"a"}, {}},
        {"a longer line drops its event; the next is read",
         helloLine("a", 101) + '\n' + helloLine("b") + '\n',
         {"b"},
         {longLine}},
        {"the rest of the dropped event is skipped to its blank line",
         helloLine("a", 150) + helloLine("b") + "id: 7\n\n" + helloLine("c") + "\r\n",
         {"c"},
         {longLine}},
        {"one log line however far the line goes",
         "data: " + QByteArray(5000, 'x') + "\n\n" + helloLine("d") + '\n',
         {"d"},
         {longLine}},
        {"an event at its limit is read", splitHello("e", 200), {"e"}, {}},
        {"a longer event is dropped; the next is read",
         splitHello("e", 201) + splitHello("f", 120),
         {"f"},
         {longEvent}},
        {"comments and blank lines count towards no event",
         QByteArray(": keep-alive\n").repeated(40) + "\n\n" + splitHello("g", 200),
         {"g"},
         {}},
    };
    const QtMessageHandler previous = qInstallMessageHandler(captureStreamLog);
    for (const LimitCase &c : cases) {
        // Whole, and in pieces that cut lines anywhere.
        for (const qsizetype chunk : {c.body.size(), qsizetype(7)}) {
            streamLog.clear();
            SSEFrameReader reader(limits);
            QList<StreamFrame> frames;
            for (qsizetype at = 0; at < c.body.size(); at += chunk)
                frames += reader.feed(QByteArrayView(c.body).sliced(at, qMin(chunk, c.body.size() - at)));
            EXPECT_EQ(cursors(frames), c.cursors) << c.name << " in pieces of " << chunk;
            EXPECT_EQ(streamLog, c.log) << c.name << " in pieces of " << chunk;
        }
    }
    qInstallMessageHandler(previous);
}

TEST(SSEFrameReader, UndecodableFramesWithHugeKindsWriteAFewShortLogLines)
{
    // A server names a made-up kind of a million characters in each of 100 frames that cannot be decoded.
    const QByteArray bad = "data: {\"kind\":\"" + QByteArray(1'000'000, 'k') + "\",\"seq\":\"x\"}\n\n";
    const QtMessageHandler previous = qInstallMessageHandler(captureStreamLog);
    streamLog.clear();
    SSEFrameReader reader;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(reader.feed(bad).isEmpty());
    // The frames still decode as before once a good one comes.
    EXPECT_EQ(cursors(reader.feed(QByteArray(helloLine("after") + "\n"))), QStringList{"after"});
    qInstallMessageHandler(previous);

    EXPECT_EQ(streamLog.size(), SSEFrameReader::undecodableLinesPerMinute);
    qsizetype logged = 0;
    for (const QString &line : streamLog)
        logged += line.size();
    EXPECT_LT(logged, 4000) << "instead of the 100 MB the kinds hold";
    const QString shown = "dropped an undecodable frame (kind: " + QString(maxLoggableCharacters, u'k') +
                          "… (1000000 characters))";
    EXPECT_EQ(streamLog.value(0), shown);
}

} // namespace
