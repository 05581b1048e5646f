// One running instance: a later process hands its sign-in callback to the waiting browser sign-in of the
// first process and exits; what is not a URL of the application's, or too long, is dropped unread.
#include "Platform/BrowserSignInSession.h"
#include "Platform/OpenedUrl.h"
#include "Platform/OpenedUrlRouter.h"
#include "Platform/SingleInstance.h"
#include "TarselMacCore/SignIn/BrowserProviderSession.h"
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "support/TaskRunner.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Platform;
using TarselMacCore::NativeProviderHandoff;

namespace {

// The exit code stays -1 for a launch that timed out or crashed, so it cannot be mistaken for a
// successful 0.
struct Launch {
    int exitCode = -1;
    QString out;
};

// Runs the helper as a later launch would, while this process keeps serving its event loop.
// `activationToken`: what a Wayland launcher gives the later launch in XDG_ACTIVATION_TOKEN, if anything.
Launch launchLater(const QString &serverName, const QStringList &arguments,
                   const QString &activationToken = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A token inherited from the desktop that runs the tests would otherwise reach the helper and
    // spoil the cases that expect none.
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (!activationToken.isEmpty())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // The helper takes the server name as its first argument; what follows stands for the command
    // line of the later launch.
    process.start(QStringLiteral(TARSEL_INSTANCE_HELPER), QStringList{serverName} + arguments);
    // The listening instance lives in this same process, so its events must keep running while the
    // helper works. A blocking waitForFinished would leave the helper without an answer.
    if (!TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                                std::chrono::seconds(20))) {
        process.kill();
        // Reaps the killed process before the QProcess object is destroyed.
        process.waitForFinished();
        return {};
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

// Each test gets its own temporary folder and so its own socket. Members are initialised in the
// order they are declared: the server name needs the folder, the instance needs the name, and the
// spies need the instance and the router.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Starting without URLs in a fresh folder must make this process the first instance.
        // Otherwise the launches in the tests would have nobody to hand over to, so set-up stops
        // here.
        ASSERT_EQ(instance.start({}), SingleInstance::Role::primary);
        ASSERT_TRUE(instance.isListening());
        // Joins the two halves as tested: the instance announces each URL it lets through, and the
        // router decides who gets it.
        QObject::connect(&instance, &SingleInstance::urlReceived, &router, &OpenedUrlRouter::route);
    }

    QTemporaryDir folder;
    const QString serverName = folder.filePath(QStringLiteral("instance"));
    SingleInstance instance{serverName};
    OpenedUrlRouter router;
    // Counts the URLs the instance passed on, before any routing.
    QSignalSpy received{&instance, &SingleInstance::urlReceived};
    // Counts only those the router judged to be computer links.
    QSignalSpy others{&router, &OpenedUrlRouter::computerLinkOpened};
};

TEST_F(SingleInstanceTest, ALaterLaunchDeliversTheCallbackToTheWaitingSignInAndExits)
{
    // Both handoffs have the same server and provider, so the state in the callback is what must
    // tell the two sign-ins apart.
    const NativeProviderHandoff mine = NativeProviderHandoff::begin(
        QStringLiteral("http://127.0.0.1:8799"), TarselMacCore::NativeSignInProvider::google);
    const NativeProviderHandoff theirs = NativeProviderHandoff::begin(
        QStringLiteral("http://127.0.0.1:8799"), TarselMacCore::NativeSignInProvider::google);
    QList<QUrl> opened;
    // Stands in for the browser: it notes the address and reports success, so start() goes on to
    // wait.
    const auto opener = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    const auto otherSession = TarselMacCore::makeBrowserProviderSession(&router, theirs, opener);
    const auto mySession = TarselMacCore::makeBrowserProviderSession(&router, mine, opener);
    BrowserSignInSession &other = *otherSession;
    BrowserSignInSession &session = *mySession;
    // The other session starts first, so handing the callback to whichever session has waited
    // longest would fail the test.
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(session.start());
    EXPECT_EQ(opened, (QList<QUrl>{theirs.authorizationURL(), mine.authorizationURL()}));
    QSignalSpy completed(&session, &BrowserSignInSession::completed);
    QSignalSpy otherCompleted(&other, &BrowserSignInSession::completed);

    // Written as a browser hands it over: capitals in scheme and host, the answer in the fragment.
    const QString code = QStringLiteral("k").repeated(43);
    const QString callback = QStringLiteral("TARSEL-NATIVE://OAuth/finish#state=") + mine.state +
                             QStringLiteral("&code=") + code + QStringLiteral("&v=1");
    // The option before the callback is no URL and must not keep the callback from being
    // forwarded.
    const Launch launch = launchLater(serverName, {QStringLiteral("--tarsel-demo"), callback});
    EXPECT_EQ(launch.exitCode, 0);
    EXPECT_EQ(launch.out, QStringLiteral("forwarded"));
    // The helper's exit does not prove that the signal has been sent here, so the result is waited
    // for separately.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return completed.size() == 1; }));
    // The text exactly as received, so the strict reading sees it as the browser wrote it.
    EXPECT_EQ(completed.at(0).at(0).toString(), callback);
    // The handoff reads the code out of the fragment even though scheme and host are in capitals.
    EXPECT_EQ(mine.code(completed.at(0).at(0).toString()), code);
    EXPECT_TRUE(otherCompleted.isEmpty());
    // A callback for one session neither completes nor ends the other's wait.
    EXPECT_TRUE(other.isWaiting());
    EXPECT_FALSE(session.isWaiting());

    // The same callback again finds no owner: dropped.
    EXPECT_EQ(launchLater(serverName, {callback}).exitCode, 0);
    // Gives a wrong second delivery the chance to show before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.size(), 1);
    EXPECT_TRUE(others.isEmpty());
}

TEST_F(SingleInstanceTest, OnlyTheApplicationsUrlsPassAndOthersGoToTheInbox)
{
    const QString link = QStringLiteral("tarsel://link?code=ABC123");
    // Over the limit by the length of its prefix: 19 characters before maxBytes letters.
    const QString longLink = QStringLiteral("tarsel://link?code=") + QString(OpenedUrl::maxBytes, u'a');
    // The good link comes last, so its arrival shows that the three refused arguments did not stop
    // the rest from being handled.
    const Launch launch = launchLater(serverName, {QStringLiteral("https://tarsel.example/x"), longLink,
                                                   QStringLiteral("file:///etc/passwd"), link});
    EXPECT_EQ(launch.exitCode, 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return others.size() == 1; }));
    QCoreApplication::processEvents();
    // Counted ahead of the router, so the refused arguments were never announced at all, not
    // merely left without a receiver.
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(others.at(0).at(0).toString(), link);

    // A later launch without URLs only asks for a window.
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    EXPECT_EQ(launchLater(serverName, {}).exitCode, 0);
    // The spy is created after the first launch, so that launch's own request for a window is not
    // counted.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(received.size(), 1);
}

// A later launch from a Wayland launcher hands its activation token to the running instance before its
// links: the window that instance brings forward may be raised with it, and the token is no link.
TEST_F(SingleInstanceTest, ALaterLaunchHandsOverItsActivationTokenWithTheRequestForAWindow)
{
    // Starts from a clean environment, so a token seen later can only have come from the launch.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    QList<QByteArray> tokensAtActivation;
    // The token is read inside the handler because it is handed over through this process's
    // environment, and it has to be in place at the moment the window is asked for.
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                     [&] { tokensAtActivation << qgetenv("XDG_ACTIVATION_TOKEN"); });
    const QString link = QStringLiteral("tarsel://link?code=TOKEN1");
    EXPECT_EQ(launchLater(serverName, {link}, QStringLiteral("launcher-token_9.x")).exitCode, 0);
    // The link and the activation are separate signals, so both are waited for.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return others.size() == 1 && tokensAtActivation.size() == 1; }));
    EXPECT_EQ(tokensAtActivation.first(), "launcher-token_9.x");
    EXPECT_EQ(others.at(0).at(0).toString(), link);

    // A launch without a token (X11, a terminal) asks for a window all the same, with nothing handed over.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(launchLater(serverName, {}).exitCode, 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tokensAtActivation.size() == 2; }));
    // qgetenv gives an empty array for an unset variable, so this also holds when nothing was ever
    // set.
    EXPECT_EQ(tokensAtActivation.last(), QByteArray());
    // The environment belongs to the whole process, and later tests would see what is left in it.
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

// What a peer writes straight to the socket is judged there too, line by line.
TEST_F(SingleInstanceTest, TheListeningSideDropsWhatItDoesNotExpect)
{
    // One write to the socket and what must come out of it. The name is printed on failure, and
    // endsConnection says that the listener must also hang up.
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList expected;
        bool endsConnection = false;
    };
    // The first line exceeds the limit and the second would be fine alone. Its absence from the
    // result shows that reading stops at the long line.
    const QByteArray tooLong =
        "tarsel://link?code=" + QByteArray(OpenedUrl::maxBytes, 'a') + "\ntarsel://link?code=after\n";
    // Three links more than one connection may deliver.
    QByteArray many;
    for (int i = 0; i < SingleInstance::maxUrlsPerConnection + 3; ++i)
        many += "tarsel://link?code=" + QByteArray::number(i) + '\n';
    // The length follows maxUrlsPerConnection, so a change of that limit needs no change here.
    QStringList firstEight;
    for (int i = 0; i < SingleInstance::maxUrlsPerConnection; ++i)
        firstEight.append(QStringLiteral("tarsel://link?code=%1").arg(i));
    // A scheme in capitals passes with its case kept, while a blank inside the link or bytes
    // outside ASCII drop the line. A link without its final newline is never taken as a complete
    // line, so nothing is delivered for it.
    const QList<Case> cases = {
        {"other schemes and blanks",
         "https://x.example/\nTarsel://link?code=1\nmailto:a@b\ntarsel://a b\n\n",
         {QStringLiteral("Tarsel://link?code=1")}},
        {"non-ASCII bytes", "tarsel://link?code=\xc3\xa9\n", {}},
        {"over-long line ends the connection", tooLong, {}, true},
        {"no line end", "tarsel://link?code=2", {}},
        {"at most a few per connection", many, firstEight, true},
    };
    for (const Case &c : cases) {
        // The instance and its spy serve all the cases, so what the previous one delivered is
        // cleared first.
        received.clear();
        QLocalSocket socket;
        socket.connectToServer(serverName);
        ASSERT_TRUE(socket.waitForConnected(2000)) << c.name;
        socket.write(c.bytes);
        socket.flush();
        // The result is ignored on purpose, since the comparison below is what judges. Where
        // nothing is expected, this only waits until the bytes have left the socket.
        TestSupport::waitUntil(
            [&] { return received.size() >= c.expected.size() && socket.bytesToWrite() == 0; },
            std::chrono::seconds(2));
        if (c.endsConnection) {
            // The listener's hanging up is seen from this side as the socket becoming unconnected.
            EXPECT_TRUE(TestSupport::waitUntil(
                [&] { return socket.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(2)))
                << c.name;
        }
        // The wait above ends once enough URLs have come. These extra rounds let any surplus
        // arrive, so that one URL too many fails the comparison.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QStringList got;
        for (const auto &arguments : received)
            got.append(arguments.at(0).toString());
        EXPECT_EQ(got, c.expected) << c.name;
        // Closes without lingering, so a half-written line does not stay open into the next case.
        socket.abort();
    }
}

TEST(OpenedUrl, AcceptanceAndParts)
{
    EXPECT_TRUE(OpenedUrl::isAcceptable(u"tarsel-native://oauth/finish#state=x"));
    EXPECT_TRUE(OpenedUrl::isAcceptable(u"TARSEL://link?code=1"));
    // The whole scheme has to match; starting with the right letters is not enough.
    EXPECT_FALSE(OpenedUrl::isAcceptable(u"tarselx://link"));
    EXPECT_FALSE(OpenedUrl::isAcceptable(u"tarsel"));
    EXPECT_FALSE(OpenedUrl::isAcceptable(u""));
    // Links travel one per line between processes, so a line break may not be part of one.
    EXPECT_FALSE(OpenedUrl::isAcceptable(u"tarsel://link\n"));
    // The prefix has 9 characters, so maxBytes - 9 letters make exactly maxBytes, which still
    // passes. One letter more, below, is refused.
    EXPECT_TRUE(OpenedUrl::isAcceptable(
        QString(QStringLiteral("tarsel://") + QString(OpenedUrl::maxBytes - 9, u'a'))));
    EXPECT_FALSE(OpenedUrl::isAcceptable(
        QString(QStringLiteral("tarsel://") + QString(OpenedUrl::maxBytes - 8, u'a'))));
    // The host comes back in lower case and keeps its port. Without "//" there is no host, so the
    // next case gives an empty string.
    EXPECT_EQ(OpenedUrl::host(u"Tarsel-Native://OAuth:1/finish"), QStringLiteral("oauth:1"));
    EXPECT_EQ(OpenedUrl::host(u"tarsel-native:oauth/finish"), QString());
}

TEST(BrowserSignInSession, ARefusedBrowserIsNoWaitAndACancelledSessionTakesNothing)
{
    OpenedUrlRouter router;
    const NativeProviderHandoff handoff = NativeProviderHandoff::begin(
        QStringLiteral("https://tarsel.example"), TarselMacCore::NativeSignInProvider::apple);
    const QString callback = QStringLiteral("tarsel-native://oauth/finish#state=") + handoff.state;

    using TarselMacCore::makeBrowserProviderSession;
    // An opener that returns false acts as a browser that could not be opened. The session must
    // then not register a wait, or the router would hold on to a sign-in nobody can finish.
    const auto refused = makeBrowserProviderSession(&router, handoff, [](const QUrl &) { return false; });
    EXPECT_FALSE(refused->start());
    EXPECT_FALSE(refused->isWaiting());
    // The return value tells whether somebody took the URL.
    EXPECT_FALSE(router.route(callback));

    const auto session = makeBrowserProviderSession(&router, handoff, [](const QUrl &) { return true; });
    QSignalSpy completed(session.get(), &BrowserSignInSession::completed);
    ASSERT_TRUE(session->start());
    EXPECT_FALSE(session->start()) << "one wait at a time";
    // The callback carries this session's own state, so only the cancelling can explain why it is
    // refused next.
    session->cancel();
    EXPECT_FALSE(router.route(callback));
    EXPECT_TRUE(completed.isEmpty());

    // A destroyed session leaves the router; a Drive consent's return that no consent waits for is dropped.
    QSignalSpy computerLinks(&router, &OpenedUrlRouter::computerLinkOpened);
    QSignalSpy threadLinks(&router, &OpenedUrlRouter::threadLinkOpened);
    {
        // Destroyed while still waiting and without a cancel, so leaving the router has to happen
        // as part of the destruction.
        const auto gone = makeBrowserProviderSession(&router, handoff, [](const QUrl &) { return true; });
        ASSERT_TRUE(gone->start());
    }
    EXPECT_FALSE(router.route(callback));
    EXPECT_FALSE(router.route(QStringLiteral("tarsel-native://drive/finish?ticket=x")));
    // A callback without an owner must not fall through and be treated as one of the application's
    // own links.
    EXPECT_TRUE(computerLinks.isEmpty());
    EXPECT_TRUE(threadLinks.isEmpty());
}

// The application's own links go where their host says, whatever the letter case; a link of another host,
// or one of the callback scheme that is no callback, is dropped.
TEST(OpenedUrlRouter, EachLinkGoesWhereItsHostSays)
{
    // Hosts are matched whole, so "threads" is not "thread", and "tarsel:thread" has no host
    // because the "//" is missing. Host names that work under tarsel do nothing under
    // tarsel-native.
    const struct {
        const char *url;
        const char *goesTo;
    } cases[] = {
        {"tarsel://link?code=ABC123", "computer link"},
        {"Tarsel://LINK?code=ABC123", "computer link"},
        {"tarsel://thread?route=/app/bot/agents/b1&threadId=t1", "thread link"},
        {"TARSEL://Thread?route=/app/bot", "thread link"},
        {"tarsel://threads?route=/app/bot", "nothing"},
        {"tarsel://settings", "nothing"},
        {"tarsel:thread?route=/app/bot", "nothing"},
        {"tarsel-native://computer-link/x", "nothing"},
        {"tarsel-native://thread?route=/app/bot", "nothing"},
    };
    for (const auto &c : cases) {
        // A new router for each case keeps the counts from adding up across cases.
        OpenedUrlRouter router;
        QSignalSpy computerLinks(&router, &OpenedUrlRouter::computerLinkOpened);
        QSignalSpy threadLinks(&router, &OpenedUrlRouter::threadLinkOpened);
        const bool taken = router.route(QString::fromUtf8(c.url));
        // Held as std::string so that the comparison with the expected literal is by text and not
        // by pointer.
        const std::string goesTo = !computerLinks.isEmpty() ? "computer link"
                                   : !threadLinks.isEmpty() ? "thread link"
                                                            : "nothing";
        EXPECT_EQ(goesTo, c.goesTo) << c.url;
        // The return value has to agree with the signals: true exactly when one of them was sent.
        EXPECT_EQ(taken, goesTo != "nothing") << c.url;
        // The choice above looks at computer links first and would hide a thread link sent along
        // with one, so the sum is checked too.
        EXPECT_LE(computerLinks.size() + threadLinks.size(), 1) << c.url;
    }
}

} // namespace
