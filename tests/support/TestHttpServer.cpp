/*
 * Parses requests arriving on loopback sockets, records each one and writes back a scripted reply,
 * all driven by socket signals and timers on one event loop. Every socket has a state record in a
 * shared hash, which is dropped when the socket disconnects; that can happen inside a write or
 * close, so the steps look the record up again instead of keeping a pointer. A request goes from
 * the read handler to the head writer, then through the chunk writer for streams, and ends in one
 * finishing step. A connection handles one request at a time: bytes of later ones stay buffered
 * until the current reply is finished.
 */
#include "support/TestHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace TestSupport {

namespace {

QByteArray standardReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // A status outside the table, such as 418, gets this word unless the reply brings its own
    // reason.
    default:
        return "Status";
    }
}

bool hasHeaderIn(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Closes with a reset rather than an orderly close, so the client sees a broken connection.
void resetSocket(QTcpSocket *socket)
{
    const struct linger reset {
        1, 0
    };
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    // This closes the descriptor, so the linger option must be set first. It also emits
    // disconnected at once, so the connection's state may be freed by the time it returns.
    socket->abort();
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Tells a header sent with an empty value from one that was not sent, which the value alone may
// not show.
bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return hasHeaderIn(headers, name);
}

// For "/a?b=1?c" this gives "/a" and query() gives "b=1?c".
QByteArray RecordedRequest::path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::query() const
{
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json");
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
    return reply;
}

// respond() still adds "Content-Length: 0", so the client knows the reply is complete without
// waiting for a close.
ScriptedReply ScriptedReply::empty(int status)
{
    ScriptedReply reply;
    reply.status = status;
    return reply;
}

ScriptedReply ScriptedReply::redirect(int status, const QByteArray &location)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Location"), QByteArray(location)));
    return reply;
}

ScriptedReply ScriptedReply::reset()
{
    ScriptedReply reply;
    reply.resetConnection = true;
    return reply;
}

ScriptedReply ScriptedReply::stream(const QList<Chunk> &pieces, const QByteArray &contentType, bool holdOpen)
{
    ScriptedReply reply;
    reply.framing = Framing::chunked;
    reply.chunks = pieces;
    reply.holdOpen = holdOpen;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
    reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return reply;
}

// Owned by m_connections under its socket; freed by the disconnected handler, or by the server's
// destructor for those still open.
struct TestHttpServer::Connection {
    QByteArray buffer;
    bool replying = false; // a reply is being written; further requests wait
    bool held = false;     // a stream is held open for pushToStreams
    // Kept here because pushToStreams() and finishStreams() no longer have the reply at hand.
    bool chunked = false;  // the current reply's framing
    // Set when the reply has ended or was dropped by the server, so that the disconnect that
    // follows is not counted as an abort.
    bool finished = false;
};

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Without this, abort() would run the disconnected handler, which removes the entry from
        // the hash under this loop and deletes the state a second time.
        it.key()->disconnect(this);
        it.key()->abort();
        delete it.value();
    }
    m_connections.clear();
}

bool TestHttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

// Zero until listen() has succeeded, so origin() and url() are of use only after it.
quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

QString TestHttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// The argument is appended as it is and must start with "/", or it would run into the port number.
QUrl TestHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(origin() + pathAndQuery);
}

// One entry answers one request, in order of arrival across all connections; the handler, in
// contrast, stays in place.
void TestHttpServer::enqueue(const ScriptedReply &reply)
{
    m_queue.push_back(reply);
}

void TestHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

int TestHttpServer::openStreamCount() const
{
    int count = 0;
    for (auto *c : m_connections)
        count += c->held ? 1 : 0;
    return count;
}

void TestHttpServer::pushToStreams(const QByteArray &data)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!it.value()->held)
            continue;
        QTcpSocket *socket = it.key();
        // A chunk is its size in hexadecimal, then the data: 26 bytes go out after "1a".
        if (it.value()->chunked)
            socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        else
            socket->write(data);
        socket->flush();
    }
}

void TestHttpServer::finishStreams()
{
    // A copy of the keys, because closing a stream can remove its entry from the hash during the
    // loop. Each socket is then looked up again and skipped if it has gone.
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        Connection *c = m_connections.value(socket);
        if (c && c->held) {
            // Cleared before finishing, since a held connection that disconnects is counted as an
            // abort.
            c->held = false;
            finishReply(socket, c->chunked, !c->chunked);
        }
    }
}

void TestHttpServer::dropStreams()
{
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        Connection *c = m_connections.value(socket);
        if (c && c->held) {
            c->held = false;
            // The reply never reached finishReply(), so replying is still true; without this mark
            // the reset below would count as a client abort.
            c->finished = true;
            resetSocket(socket);
        }
    }
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new Connection;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            Connection *c = m_connections.take(socket);
            // Counts a connection that ends with a stream held or a reply unfinished. One that
            // ends while idle, before a request or after a complete reply, is not counted.
            if (c && (c->held || (c->replying && !c->finished)))
                ++m_clientAborts;
            delete c;
            // The socket is still emitting its signal here, so it must not be deleted directly.
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    c->buffer += socket->readAll();
    // Goes round once per complete request in the buffer. It stops when bytes are missing, to
    // resume at the next readyRead, or when a delayed or held reply is pending, to resume from
    // finishReply().
    while (!c->replying) {
        const int headEnd = c->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.version = requestLine.value(2);
        for (int i = 1; i < lines.size(); ++i) {
            // Splitting at the line feed leaves a carriage return on each line but the last, whose
            // own was cut off with the blank line.
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append(qMakePair(line.left(colon), line.mid(colon + 1).trimmed()));
        }
        // No Content-Length gives 0, hence an empty body. For "GET / HTTP/1.1" without headers
        // headEnd is 14, so 18 bytes are taken from the buffer.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (c->buffer.size() < headEnd + 4 + length)
            return;
        request.body = c->buffer.mid(headEnd + 4, length);
        c->buffer.remove(0, headEnd + 4 + length);

        m_requests.append(request);
        // Emitted before the reply is chosen, so a directly connected slot can still enqueue the
        // answer to this very request.
        Q_EMIT requestReceived(request);

        ScriptedReply reply;
        if (!m_queue.empty()) {
            reply = m_queue.front();
            m_queue.pop_front();
        } else if (m_handler) {
            reply = m_handler(request);
        } else {
            reply = ScriptedReply::json(404, R"({"error":"no scripted reply"})");
        }
        // Set before any delay, so that bytes arriving meanwhile are only buffered.
        c->replying = true;
        c->finished = false;
        if (reply.headDelayMs > 0) {
            // The client may leave during the delay and the socket be deleted; the guard is then
            // null and nothing is written.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(reply.headDelayMs, this, [this, guard, reply] {
                if (guard)
                    respond(guard, reply);
            });
        } else {
            respond(socket, reply);
        }
        // Replying may have closed the connection, and with it freed its state.
        c = m_connections.value(socket);
        if (!c)
            return;
    }
}

void TestHttpServer::respond(QTcpSocket *socket, const ScriptedReply &reply)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    // Comes before any write, so the client gets no part of a head. The state may be gone after
    // the reset, hence the return.
    if (reply.resetConnection) {
        resetSocket(socket);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                      (reply.reason.isEmpty() ? standardReason(reply.status) : reply.reason) + "\r\n";
    for (const auto &h : reply.headers)
        head += h.first + ": " + h.second + "\r\n";
    const bool chunked = reply.framing == ScriptedReply::Framing::chunked;
    // With neither a length nor chunks, only the end of the connection marks the end of the body,
    // so such a reply must close.
    const bool closeDelimited =
        reply.framing == ScriptedReply::Framing::closeDelimited ||
        (reply.framing == ScriptedReply::Framing::contentLength && reply.omitContentLength);
    // A Content-Length among the reply's own headers is left alone, so a test can announce a
    // length that differs from the body.
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!closeDelimited && !hasHeaderIn(reply.headers, "Content-Length"))
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (closeDelimited)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    c->chunked = chunked;

    if (reply.framing == ScriptedReply::Framing::contentLength) {
        socket->write(reply.body);
        socket->flush();
        finishReply(socket, false, closeDelimited);
        return;
    }
    // Sends the head now, so the client has it before a delayed first piece.
    socket->flush();
    writeChunks(socket, reply, 0);
}

// Writes one piece, then calls itself for the next. With delays of 0 and 50 ms, piece 0 goes out
// at once, piece 1 from a timer, and index 2 ends or holds the stream. The reply is passed by
// value because the timers outlive the caller.
void TestHttpServer::writeChunks(QTcpSocket *socket, ScriptedReply reply, int index)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    if (index >= reply.chunks.size()) {
        if (reply.holdOpen) {
            // replying stays true as well, so later requests on this connection wait until
            // finishStreams() ends the stream.
            c->held = true;
            return;
        }
        finishReply(socket, c->chunked, !c->chunked);
        return;
    }
    const ScriptedReply::Chunk chunk = reply.chunks[index];
    auto write = [this, socket, reply, index, chunk] {
        Connection *c = m_connections.value(socket);
        if (!c)
            return;
        if (c->chunked)
            socket->write(QByteArray::number(chunk.data.size(), 16) + "\r\n" + chunk.data + "\r\n");
        else
            socket->write(chunk.data);
        socket->flush();
        writeChunks(socket, reply, index + 1);
    };
    if (chunk.delayMs > 0) {
        // The write step holds a plain pointer to the socket, so it may run only while this guard
        // shows that the socket still exists.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(chunk.delayMs, this, [guard, write] {
            if (guard)
                write();
        });
    } else {
        write();
    }
}

// Can run inside the loop of onReadyRead(), which then takes up the next request itself; the timer
// below serves replies that end later, and finds nothing to do otherwise.
void TestHttpServer::finishReply(QTcpSocket *socket, bool chunked, bool close)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    if (chunked)
        socket->write("0\r\n\r\n");
    socket->flush();
    // Both flags change before the close, because disconnecting may run the disconnected handler
    // at once, which reads them and frees the state.
    c->finished = true;
    c->replying = false;
    if (close) {
        // Unlike abort(), this lets data already written go out before the connection closes.
        socket->disconnectFromHost();
        return;
    }
    // A pipelined request may already be waiting.
    if (!c->buffer.isEmpty())
        QTimer::singleShot(0, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard)
                onReadyRead(guard);
        });
}

} // namespace TestSupport
