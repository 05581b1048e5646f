#pragma once

// A small HTTP/1.1 server on loopback that answers scripted replies, for client tests: fixed bodies,
// chunked or close-delimited streams with delays, held-open streams fed by the test, redirects.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>

class QTcpSocket;

namespace TestSupport {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // as sent on the request line: path and query, still percent-encoded
    QByteArray version;
    HeaderList headers; // in the order received, names as sent
    QByteArray body;

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QByteArray path() const;  // target before any "?"
    QByteArray query() const; // target after the first "?", without it
};

struct ScriptedReply {
    enum class Framing { contentLength, chunked, closeDelimited };
    struct Chunk {
        QByteArray data;
        int delayMs = 0; // wait before writing this piece
    };

    int status = 200;
    QByteArray reason; // empty: the standard phrase
    HeaderList headers;
    QByteArray body; // with contentLength framing
    Framing framing = Framing::contentLength;
    QList<Chunk> chunks;            // with chunked or closeDelimited framing, written after the head
    bool holdOpen = false;          // after the chunks, keep the stream open for pushToStreams()
    bool omitContentLength = false; // contentLength framing without the header (and then close)
    int headDelayMs = 0;            // wait before writing the status line
    bool resetConnection = false;   // answer nothing: reset the connection instead

    ScriptedReply &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append(qMakePair(name, value));
        return *this;
    }

    static ScriptedReply json(int status, const QByteArray &body);
    static ScriptedReply text(int status, const QByteArray &body,
                              const QByteArray &contentType = "text/plain");
    static ScriptedReply empty(int status);
    static ScriptedReply redirect(int status, const QByteArray &location);
    // No answer at all: the connection is reset once the request has arrived.
    static ScriptedReply reset();
    // A chunked stream of the pieces; with holdOpen it stays open after them.
    static ScriptedReply stream(const QList<Chunk> &pieces,
                                const QByteArray &contentType = "text/event-stream", bool holdOpen = false);
};

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1 on a free port (or the one given); false when that failed.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:<port>"
    QUrl url(const QString &pathAndQuery) const;

    // Replies are taken from the queue first, then from the handler; with neither, 404.
    void enqueue(const ScriptedReply &reply);
    void setHandler(Handler handler);

    QList<RecordedRequest> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    RecordedRequest lastRequest() const
    {
        return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last();
    }

    // Held-open streams: write raw bytes (framed as a chunk where the reply is chunked) or end them.
    int openStreamCount() const;
    void pushToStreams(const QByteArray &data);
    void finishStreams(); // a clean end: the last chunk, or a close
    void dropStreams();   // an abrupt close (a reset) without the last chunk

    // Connections the client closed while a reply was still being written or held open.
    int clientAbortCount() const { return m_clientAborts; }

Q_SIGNALS:
    void requestReceived(const TestSupport::RecordedRequest &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const ScriptedReply &reply);
    void writeChunks(QTcpSocket *socket, ScriptedReply reply, int index);
    void finishReply(QTcpSocket *socket, bool chunked, bool close);

    QTcpServer m_server;
    std::deque<ScriptedReply> m_queue;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, Connection *> m_connections;
    int m_clientAborts = 0;
};

} // namespace TestSupport
