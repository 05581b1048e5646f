// Requests to this computer's own addresses pass through the process's relay, which connects itself and
// hands bytes on only to a program of this user. Run against a real second user (uid 65534) that takes a
// port the moment its holder lets go of it.
#include "TarselMacCore/Transport/CheckedLoopbackProxy.h"

#include "Platform/LoopbackListener.h"
#include "TarselMacCore/Transport/HttpSession.h"
#include "support/OtherUserListener.h"
#include "support/RequiredTools.h"
#include "support/TaskRunner.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using namespace TarselMacCore;
using TestSupport::OtherUserListener;
using TestSupport::waitUntil;

namespace {

bool playsAnotherUser()
{
    if (OtherUserListener::available())
        return true;
    if (TestSupport::toolsMustBePresent())
        ADD_FAILURE() << "another user can be played only as root";
    return false;
}

// A request of a session, with a header that stands for its cookie, run until it ends.
struct Request {
    std::shared_ptr<HttpSession> session = HttpSession::makeEphemeral();
    QPointer<QNetworkReply> reply;

    explicit Request(quint16 port)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/devices").arg(port)));
        request.setRawHeader("Cookie", "session=the-secret");
        reply = session->manager()->get(request);
    }
    bool finished()
    {
        return waitUntil([&] { return reply && reply->isFinished(); });
    }
};

TEST(CheckedLoopbackProxy, aRequestToAListenerOfThisUserGoesThroughBothWays)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *connection = server.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, [&received, connection] {
            received += connection->readAll();
            if (received.contains("\r\n\r\n"))
                connection->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfound");
        });
    });
    Request request(server.serverPort());
    ASSERT_TRUE(request.finished());
    EXPECT_EQ(request.reply->error(), QNetworkReply::NoError) << request.reply->errorString().toStdString();
    EXPECT_EQ(request.reply->readAll(), QByteArray("found"));
    EXPECT_TRUE(received.startsWith("GET /api/devices HTTP/1.1\r\n")) << received.constData();
    EXPECT_TRUE(received.contains("Cookie: session=the-secret"));
}

// The listener answers nothing and dies with the request unanswered; another user takes its port at once.
// The network manager makes the broken connection again by itself and sends the request once more: that
// second try must not reach the other user.
TEST(CheckedLoopbackProxy, aRequestMadeAgainAfterItsListenerDiedDoesNotReachWhoeverTookThePort)
{
    if (!playsAnotherUser())
        GTEST_SKIP() << "another user can be played only as root";
    auto server = std::make_unique<QTcpServer>();
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
    const quint16 port = server->serverPort();
    std::unique_ptr<OtherUserListener> other;
    bool tookOver = false;
    QObject::connect(server.get(), &QTcpServer::newConnection, [&] {
        QTcpSocket *connection = server->nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, [&, connection] {
            if (!connection->readAll().contains("\r\n\r\n") || other)
                return;
            server->close();
            other = std::make_unique<OtherUserListener>(port);
            tookOver = other->listening();
            connection->abort();
        });
    });
    Request request(port);
    // Until the request ends, or the other user's listener has read it (and would keep it waiting for ever).
    waitUntil([&] {
        return (request.reply && request.reply->isFinished()) ||
               (other && other->received().contains("\r\n\r\n"));
    });
    ASSERT_TRUE(tookOver) << "the other user took the port";
    const QByteArray reached = other->received();
    EXPECT_FALSE(reached.contains("the-secret")) << reached.constData();
    EXPECT_EQ(reached, QByteArray()) << "not even a connection: " << reached.constData();
    ASSERT_TRUE(request.reply && request.reply->isFinished());
    EXPECT_NE(request.reply->error(), QNetworkReply::NoError);
}

// Asked of a connection already made, the kernel names the program that took it: not a check that can be
// overtaken between asking and connecting.
TEST(CheckedLoopbackProxy, theFarEndOfAConnectionIsNamedByItsOwner)
{
    if (!playsAnotherUser())
        GTEST_SKIP() << "another user can be played only as root";
    QTcpServer own;
    ASSERT_TRUE(own.listen(QHostAddress::LocalHost, 0));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 otherPort = probe.serverPort();
    probe.close();
    OtherUserListener other(otherPort);
    ASSERT_TRUE(other.listening());

    const struct {
        quint16 port;
        uint owner;
    } cases[] = {{own.serverPort(), uint(::geteuid())}, {otherPort, OtherUserListener::otherUid}};
    for (const auto &each : cases) {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, each.port);
        ASSERT_TRUE(socket.waitForConnected(10000)) << each.port;
        EXPECT_EQ(Platform::LoopbackListener::peerOwner(int(socket.socketDescriptor())), each.owner)
            << each.port;
    }
    EXPECT_EQ(Platform::LoopbackListener::peerOwner(-1), std::nullopt);
}

// The relay's port is open to every user of this computer: a client that does not give this process's
// name and password for it is turned away before it can ask for anything.
TEST(CheckedLoopbackProxy, aClientWithoutTheRelaysPasswordIsTurnedAway)
{
    const QNetworkProxy relay = CheckedLoopbackProxy::proxy();
    const struct {
        const char *what;
        QByteArray sent;
        QByteArray answer;
    } cases[] = {
        {"offers no password", QByteArray("\x05\x01\x00", 3), QByteArray("\x05\xff", 2)},
        {"a wrong password",
         QByteArray("\x05\x01\x02", 3) + '\x01' + char(relay.user().size()) + relay.user().toLatin1() +
             '\x05' + "guess",
         QByteArray("\x05\x02\x01\x01", 4)},
    };
    for (const auto &each : cases) {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, relay.port());
        ASSERT_TRUE(socket.waitForConnected(10000)) << each.what;
        socket.write(each.sent);
        QByteArray answer;
        waitUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        answer += socket.readAll();
        EXPECT_EQ(answer, each.answer) << each.what;
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState) << each.what << ": the relay hangs up";
    }
}

// A long reply through the relay arrives whole. With a small read buffer on the reply, Qt's SOCKS5 client
// stops reading after about 1 MiB: bounded reads of what the relay carries leave the buffer unbounded.
TEST(CheckedLoopbackProxy, aLongReplyArrivesWhole)
{
    const QByteArray body(8 * 1024 * 1024, 'p');
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *connection = server.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, [&body, connection] {
            if (connection->readAll().contains("\r\n\r\n"))
                connection->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\n\r\n" + body);
        });
    });
    Request request(server.serverPort());
    QByteArray received;
    QObject::connect(request.reply, &QNetworkReply::readyRead, [&] { received += request.reply->readAll(); });
    EXPECT_TRUE(request.finished()) << received.size() << " bytes";
    if (request.reply)
        received += request.reply->readAll();
    EXPECT_EQ(received.size(), body.size());
}

} // namespace
