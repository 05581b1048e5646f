// The whole application in this process when its local server cannot start: the sign-in card shows the
// server's own sentence with "Try again" (not a sentence about an unreachable address after Continue),
// and a port that another program holds is told apart and never spoken to.
#include "TarselMac/App/WholeApplication.h"
#include "support/WindowStill.h"

#include "TarselMac/SignIn/LocalServerStatusView.h"

#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace WholeApplication;
using TestSupport::waitUntil;

namespace {

// Holds the port as another program would: bound, but not answering connections.
class BoundPort {
public:
    explicit BoundPort(int port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connections of an earlier server on the port may linger for a minute after it closed them.
        waitUntil(
            [&] { return ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0; },
            std::chrono::seconds(75));
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        m_bound = ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&bound), &length) == 0 &&
                  ntohs(bound.sin_port) == quint16(port);
    }
    ~BoundPort() { ::close(m_socket); }
    bool bound() const { return m_bound; }

private:
    int m_socket = -1;
    bool m_bound = false;
};

struct Failing {
    QTemporaryDir data;
    std::unique_ptr<TarselMac::TarselMacApp> app;
    QMainWindow *window = nullptr;

    explicit Failing(const std::function<void(const QString &serverData)> &prepare,
                     const QHash<QString, QString> &environment = {})
    {
        const QString serverData = data.filePath(QStringLiteral("server"));
        QDir().mkpath(serverData);
        prepare(serverData);
        qputenv("TARSEL_REPO_ROOT", sourceDir().toUtf8());
        qputenv("ZUV_DATA_DIR", serverData.toUtf8());
        // The variables hold only while the application looks for its programs.
        QHash<QString, QByteArray> before;
        for (auto it = environment.begin(); it != environment.end(); ++it) {
            before.insert(it.key(), qgetenv(it.key().toUtf8().constData()));
            qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
        }
        app = std::make_unique<TarselMac::TarselMacApp>(QStringList{QStringLiteral("TarselMac")},
                                                        TarselMac::TarselMacApp::Factories::system());
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.value().isEmpty())
                qunsetenv(it.key().toUtf8().constData());
            else
                qputenv(it.key().toUtf8().constData(), it.value());
        }
        app->start();
        EXPECT_TRUE(waitUntil([&] { return !app->mainWindows().isEmpty(); }));
        if (app->mainWindows().isEmpty())
            return;
        window = app->mainWindows().first();
        window->resize(1040, 720);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    ~Failing()
    {
        if (app) {
            auto stopping = app->services()->stopAll();
            EXPECT_TRUE(TestSupport::runTask(std::move(stopping), std::chrono::seconds(30)));
            // The bridge's child outlives its controller until the process ends; the next application of
            // this test process needs its port.
            if (TarselMacCore::ComputerBridge *bridge = app->bridge()) {
                bridge->stop();
                EXPECT_TRUE(TestSupport::waitUntil([bridge] { return !bridge->hasProcess(); },
                                                   std::chrono::seconds(10)));
            }
        }
    }

    template <typename T> T *find(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Signs in with a password at the default address and returns the sentence the form shows.
    QString signInError()
    {
        QTest::mouseClick(find<QPushButton>("signIn.switchMode"), Qt::LeftButton);
        QTest::keyClicks(find<QLineEdit>("signIn.email"), "someone@example.test");
        QTest::keyClicks(find<QLineEdit>("signIn.password"), "correct horse battery");
        QTest::mouseClick(find<QPushButton>("signIn.continue"), Qt::LeftButton);
        auto *error = find<QLabel>("signIn.error");
        EXPECT_TRUE(waitUntil([&] { return error->isVisible() && !error->text().isEmpty(); }));
        EXPECT_TRUE(TestSupport::waitUntilStill()) << "the password stage never finishes fading in";
        return error->text();
    }

    // Waits until the card shows a failure and returns its sentence.
    QString failureShown()
    {
        auto *status = find<TarselMac::LocalServerStatusView>("signIn.localServer");
        if (!status) {
            ADD_FAILURE() << "no local server status on the sign-in card";
            return {};
        }
        auto *text = find<QLabel>("signIn.localServer.text");
        auto *tryAgain = find<QPushButton>("signIn.localServer.tryAgain");
        waitUntil(
            [&] {
                return tryAgain->isVisible() ||
                       app->services()->server().is(TarselMacCore::LocalServicePhase::Kind::failed);
            },
            std::chrono::seconds(40));
        // The card follows the failed server: its status and "Try again" show.
        waitUntil([&] { return status->isVisible() && tryAgain->isVisible(); }, std::chrono::seconds(10));
        EXPECT_TRUE(status->isVisible());
        return text->text();
    }
};

} // namespace

TEST(LocalServerFailureWindow, theSignInCardShowsTheServersOwnSentenceWithTryAgain)
{
    if (!runsHere(QStringLiteral("LocalServerFailureWindow.*"), 240000))
        return;

    // The first port is taken by something that does not answer: the server that could not listen there
    // ("listen EADDRINUSE") is stopped and the next port is used; the sign-in form follows it there, so the
    // person's sign-in is answered by this computer's own server (which has no such account).
    {
        BoundPort taken(8799);
        ASSERT_TRUE(taken.bound());
        Failing failing([](const QString &) {});
        ASSERT_TRUE(failing.window);
        ASSERT_TRUE(waitUntil(
            [&] {
                return failing.app->services()->server() == TarselMacCore::LocalServicePhase::running(18799);
            },
            std::chrono::seconds(40)))
            << failing.app->services()->server().text.toStdString();
        EXPECT_EQ(failing.signInError(), QStringLiteral("Email or password is incorrect."));
        shoot(failing.window, QStringLiteral("local-server-port-in-use"));
    }

    // A database the server cannot open: its own sentence, and Continue answers with it instead of
    // speaking to an address where nothing listens.
    {
        Failing failing([](const QString &serverData) {
            QFile database(serverData + QStringLiteral("/server.sqlite"));
            database.open(QIODevice::WriteOnly);
            database.write("this is not a database, not at all");
        });
        ASSERT_TRUE(failing.window);
        EXPECT_EQ(failing.failureShown(),
                  QStringLiteral("The local server could not start: file is not a database"));
        EXPECT_TRUE(failing.find<QPushButton>("signIn.localServer.tryAgain")->isVisible());
        auto *switchMode = failing.find<QPushButton>("signIn.switchMode");
        QTest::mouseClick(switchMode, Qt::LeftButton);
        QTest::keyClicks(failing.find<QLineEdit>("signIn.email"), "someone@example.test");
        QTest::keyClicks(failing.find<QLineEdit>("signIn.password"), "correct horse battery");
        QTest::mouseClick(failing.find<QPushButton>("signIn.continue"), Qt::LeftButton);
        auto *error = failing.find<QLabel>("signIn.error");
        EXPECT_TRUE(waitUntil([&] { return error->isVisible() && !error->text().isEmpty(); }));
        EXPECT_EQ(error->text(), QStringLiteral("The local server could not start: file is not a database"));
        EXPECT_TRUE(TestSupport::waitUntilStill()) << "the password stage never finishes fading in";
        shoot(failing.window, QStringLiteral("local-server-bad-database"));

        // Mended, "Try again" starts it and the card clears.
        QFile::remove(failing.data.filePath(QStringLiteral("server/server.sqlite")));
        QTest::mouseClick(failing.find<QPushButton>("signIn.localServer.tryAgain"), Qt::LeftButton);
        auto *status = failing.find<TarselMac::LocalServerStatusView>("signIn.localServer");
        EXPECT_TRUE(waitUntil(
            [&] {
                return !status->isVisible() &&
                       failing.app->services()->server().is(TarselMacCore::LocalServicePhase::Kind::running);
            },
            std::chrono::seconds(40)));
    }

    // Another program answers on the first port: passed over, and never spoken to.
    {
        QTcpServer other;
        ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 8799));
        // The method and path of each request that reached the other program, once per request however
        // its bytes arrived (never its body): each connection carries one request, answered and closed.
        QStringList requests;
        QObject::connect(&other, &QTcpServer::newConnection, &other, [&other, &requests] {
            QTcpSocket *socket = other.nextPendingConnection();
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, &requests] {
                if (head->endsWith("\r\n\r\n"))
                    return; // answered already; the rest is a body
                *head += socket->readAll();
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                head->truncate(end + 4);
                const QList<QByteArray> line = head->left(head->indexOf("\r\n")).split(' ');
                requests << QString::fromLatin1(line.value(0) + ' ' + line.value(1));
                qInfo().noquote() << "[the other program on 8799]" << requests.last();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
                              "Connection: close\r\n\r\n{\"app\":\"other\"}");
                socket->disconnectFromHost();
            });
        });
        Failing failing([](const QString &) {});
        ASSERT_TRUE(failing.window);
        ASSERT_TRUE(waitUntil(
            [&] {
                return failing.app->services()->server() == TarselMacCore::LocalServicePhase::running(18799);
            },
            std::chrono::seconds(40)))
            << failing.app->services()->server().text.toStdString();
        // At start only the look for a server already there and, at most, one readiness check of the server
        // that could not take the port reached it; the sign-in form waited for the start.
        const QStringList atStart = requests;
        EXPECT_TRUE(!atStart.isEmpty() && atStart.size() <= 2 &&
                    atStart.count(QStringLiteral("GET /api/health")) == atStart.size())
            << atStart.join(QStringLiteral(" | ")).toStdString();
        // The form followed this computer's own server, which answers for itself.
        EXPECT_EQ(failing.signInError(), QStringLiteral("Email or password is incorrect."));
        EXPECT_EQ(requests, atStart) << "the password never went to the other program";
        shoot(failing.window, QStringLiteral("local-server-other-program"));
    }

    // No usable Node: the discovery's sentence, and nothing to try again until Tarsel is reopened.
    {
        QTemporaryDir bin;
        QFile fake(bin.filePath(QStringLiteral("node")));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\necho v18.20.4\n");
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // A checkout whose server asks for a Node newer than any on this machine.
        QTemporaryDir checkout;
        QFile manifest(checkout.filePath(QStringLiteral("package.json")));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(R"({"engines":{"node":">=99"}})");
        manifest.close();
        Failing failing([](const QString &) {}, {{QStringLiteral("TARSEL_NODE"), fake.fileName()},
                                                 {QStringLiteral("TARSEL_REPO_ROOT"), checkout.path()},
                                                 {QStringLiteral("PATH"), bin.path()}});
        ASSERT_TRUE(failing.window);
        const QString shown = failing.failureShown();
        EXPECT_TRUE(
            shown.startsWith(QStringLiteral("Tarsel could not find Node 99.0 or newer. It found only: ") +
                             fake.fileName() + QStringLiteral(" (v18.20.4, too old)")))
            << shown.toStdString();
        EXPECT_FALSE(failing.find<QPushButton>("signIn.localServer.tryAgain")->isVisible());
        shoot(failing.window, QStringLiteral("local-server-no-node"));
    }
}
