// The hosted web bot view in a real window against a page server of the test: the signed-in load, the
// scripts the page gets, the preferences bridge, the navigation rules and the failure card.
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAccessibility.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/WebBot/TarselBotFailureCard.h"
#include "TarselMac/WebBot/TarselBotWebHost.h"
#include "TarselMac/WebBot/TarselBotWebView.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "TarselMacCore/WebBot/NativeWebPreferences.h"
#include "support/FreePorts.h"
#include "support/OtherUserListener.h"
#include "support/RequiredTools.h"
#include "support/TestHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedReply;
using TestSupport::TestHttpServer;

namespace {

constexpr int pageWaitMs = 30'000;

const QByteArray page = R"(<!doctype html><html><head><title>Tarsel Bot</title></head>
<body style="font: 20px sans-serif; padding: 100px">
<h1>Tarsel Bot test page</h1><a id="away" href="https://elsewhere.test/docs">Docs</a>
</body></html>)";

QString screenshotPath(const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("."));
    return folder.filePath(name + QStringLiteral(".png"));
}

void shoot(QWidget &window, const QString &name)
{
    QApplication::processEvents();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(screenshotPath(name)));
}

// Runs a script in the page and waits for its value.
QVariant evaluate(TarselBotWebView *view, const QString &script)
{
    std::optional<QVariant> result;
    view->view()->page()->runJavaScript(script, [&](const QVariant &value) { result = value; });
    const bool answered = QTest::qWaitFor([&] { return result.has_value(); }, pageWaitMs);
    EXPECT_TRUE(answered) << script.toStdString();
    return result.value_or(QVariant());
}

struct Fixture {
    TestHttpServer server;
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    TarselBotNavigator navigator{std::make_shared<Platform::Preferences>()};
    SystemAccessibility accessibility;
    QList<QUrl> opened;
    int leaves = 0;
    std::unique_ptr<TarselBotWebHost> host;
    bool finished = false;

    Fixture()
    {
        // Chromium draws without a GPU on the virtual display.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage");
        server.setHandler([](const RecordedRequest &request) {
            const QByteArray path = request.path();
            if (path == "/app/bot/task/missing")
                return ScriptedReply::text(404, "<h1>no such page</h1>", "text/html");
            if (path == "/app/bot/task/broken")
                return ScriptedReply::text(500, "<h1>broken</h1>", "text/html");
            if (path.startsWith("/app/bot"))
                return ScriptedReply::text(200, page, "text/html; charset=utf-8");
            return ScriptedReply::text(404, "not found");
        });
        EXPECT_TRUE(server.listen());
    }

    // The signed-in account: at the test's page server unless another origin is given.
    std::optional<QString> origin;
    ZerezuvAccount account() const
    {
        return ZerezuvAccount{origin.value_or(server.origin()), "better-auth.session_token", "s3cr3t=token",
                              "u1"};
    }

    void open()
    {
        TarselBotWebHost::Environment environment;
        environment.preferences = defaults;
        environment.openExternally = [this](const QUrl &url) { opened.append(url); };
        environment.navigator = &navigator;
        environment.accessibility = &accessibility;
        environment.makePlaceholder = [](QWidget *parent) {
            auto *placeholder = new QLabel(QStringLiteral("placeholder"), parent);
            placeholder->setObjectName(QStringLiteral("tarsel-bot-home"));
            return placeholder;
        };
        environment.leave = [this] { ++leaves; };
        environment.version = "0.1.0";
        environment.build = "7";
        host = std::make_unique<TarselBotWebHost>(account(), std::move(environment));
        // The browser engine waits until the page is first on screen.
        EXPECT_EQ(host->webView(), nullptr);
        EXPECT_EQ(server.requestCount(), 0);
        host->resize(1000, 700);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    // Waits until the current web view has loaded and the host shows no progress.
    bool waitLoaded()
    {
        return QTest::qWaitFor([&] { return host->webView() && !host->loading(); }, pageWaitMs);
    }

    QList<RecordedRequest> pageRequests() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests())
            if (request.path().startsWith("/app/bot"))
                found.append(request);
        return found;
    }
};

} // namespace

TEST(TarselBotWebHostWindow, SignedInPageScriptsAndPreferences)
{
    Fixture f;
    f.open();
    ASSERT_TRUE(f.waitLoaded());
    EXPECT_EQ(f.host->failure(), std::nullopt);
    shoot(*f.host, "loaded");

    // The page was asked for with the glass query items and the session cookie of the page's own host.
    const QList<RecordedRequest> requests = f.pageRequests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().path(), "/app/bot");
    EXPECT_EQ(requests.first().query(), "host=mac-glass&inset=84");
    EXPECT_EQ(requests.first().header("Cookie"), "better-auth.session_token=s3cr3t=token");
    EXPECT_EQ(f.navigator.visiblePath(), QString("/app/bot"));

    TarselBotWebView *first = f.host->webView();
    EXPECT_EQ(evaluate(first, "JSON.stringify(window.tarselNativeAppInfo)").toString(),
              R"({"build":"7","version":"0.1.0"})");
    // The cookie is HttpOnly: the page's own scripts cannot read it.
    EXPECT_EQ(evaluate(first, "document.cookie").toString(), "");

    // An allowed key reaches the preferences; another key, and other storage, do not.
    evaluate(first,
             "localStorage.setItem('tarselbot.theme', 'dark'); localStorage.setItem('not.allowed', 'x');"
             "sessionStorage.setItem('tarsel.notifications.muted', 'true'); true");
    const auto preferences = NativeWebPreferences::make(*f.host->address(), f.defaults);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preferences->snapshot().empty(); }, pageWaitMs));
    evaluate(
        first,
        "localStorage.setItem('tarsel:shortcuts:v1:acct', 'k'); localStorage.removeItem('tarselbot.theme');"
        "localStorage.setItem('tarselbot.theme', 'night'); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return preferences->snapshot().size() == 2; }, pageWaitMs));
    // Asserts that nothing more is stored: a bounded wait gives a late change time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(preferences->snapshot(),
              (std::map<QString, QString>{{"tarselbot.theme", "night"}, {"tarsel:shortcuts:v1:acct", "k"}}));

    // "Try again" builds a new web view with fresh storage, which the stored copy seeds again.
    f.host->tryAgain();
    ASSERT_TRUE(f.waitLoaded());
    TarselBotWebView *second = f.host->webView();
    ASSERT_NE(second, first);
    EXPECT_EQ(evaluate(second, "localStorage.getItem('tarselbot.theme')").toString(), "night");
    EXPECT_EQ(evaluate(second, "localStorage.getItem('tarsel:shortcuts:v1:acct')").toString(), "k");
    EXPECT_TRUE(evaluate(second, "localStorage.getItem('not.allowed')").isNull());
    EXPECT_EQ(f.pageRequests().size(), requests.size() + 1);
    EXPECT_EQ(f.pageRequests().last().header("Cookie"), "better-auth.session_token=s3cr3t=token");
}

// The page carries the session cookie: another user of this computer (a real second uid) holds the port
// the account names. Alone, the card says why and nothing is loaded; bound to the application's own server,
// the page comes from where that server runs. Nothing ever reaches the other user's listener.
TEST(TarselBotWebHostWindow, thePageNeverComesFromAnotherUsersListener)
{
    if (!TestSupport::OtherUserListener::available()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "another user can be played only as root";
        GTEST_SKIP() << "another user can be played only as root";
    }
    TestSupport::OtherUserListener other(TestSupport::freePort());
    ASSERT_TRUE(other.listening());
    {
        Fixture f;
        f.origin = QStringLiteral("http://127.0.0.1:") + QString::number(other.port());
        f.open();
        const QString why = QStringLiteral("Port ") + QString::number(other.port()) +
                            QStringLiteral(" is held by another user of this computer (uid 65534");
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.host->failure().has_value(); }, pageWaitMs));
        EXPECT_TRUE(f.host->failure()->startsWith(why)) << f.host->failure()->toStdString();
        EXPECT_TRUE(f.host->failureCard()->isVisible());
        EXPECT_EQ(f.host->webView(), nullptr);
        shoot(*f.host, "other-users-port");
    }
    {
        Fixture f;
        f.origin = QStringLiteral("http://127.0.0.1:") + QString::number(other.port());
        const quint16 own = f.server.port();
        TarselMacCore::OwnServerRoute::install([&](const QUrl &url) -> std::optional<OwnServerRoute::Route> {
            if (url.port() != other.port())
                return std::nullopt;
            return OwnServerRoute::Route{own, {}};
        });
        f.open();
        const bool loaded = f.waitLoaded();
        TarselMacCore::OwnServerRoute::uninstall();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(f.host->failure(), std::nullopt);
        EXPECT_EQ(f.host->webView()->currentUrl().port(), own);
        ASSERT_FALSE(f.pageRequests().isEmpty());
        EXPECT_EQ(f.pageRequests().first().header("Cookie"), "better-auth.session_token=s3cr3t=token");
    }
    EXPECT_EQ(other.received(), QByteArray());
}

TEST(TarselBotWebHostWindow, NavigationRules)
{
    Fixture f;
    f.open();
    ASSERT_TRUE(f.waitLoaded());
    TarselBotWebView *view = f.host->webView();
    const QUrl loaded = view->currentUrl();

    // A link to another site opens on the desktop and leaves the page; so does a window it asks for.
    evaluate(view, "document.getElementById('away').click(); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.opened.isEmpty(); }, pageWaitMs));
    EXPECT_EQ(f.opened.first(), QUrl("https://elsewhere.test/docs"));
    evaluate(view, "window.open('mailto:someone@example.com'); window.open('tel:+123'); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.opened.size() == 2; }, pageWaitMs));
    EXPECT_EQ(f.opened.last(), QUrl("mailto:someone@example.com"));

    // A navigation inside the page is reported to the navigator.
    evaluate(view, "history.pushState({}, '', '/app/bot/task/abc'); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.navigator.visiblePath() == QString("/app/bot/task/abc"); },
                                pageWaitMs));

    // Content the page makes up loads in a frame of the page, but never replaces the page itself. The
    // frame gets no way to post preferences.
    evaluate(view, "window.addEventListener('message', (event) => { window.frameSaid = event.data; });"
                   "const frame = document.createElement('iframe');"
                   "frame.src = \"data:text/html,<script>parent.postMessage(typeof qt === 'undefined' && "
                   "typeof window.webkit === 'undefined' ? 'loaded' : 'bridged', '*')</script>\";"
                   "document.body.appendChild(frame); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(view, "window.frameSaid").toString() == "loaded"; },
                                pageWaitMs));
    const QUrl before = view->currentUrl();
    evaluate(view,
             "location.href = URL.createObjectURL(new Blob(['<p>made up</p>'], {type: 'text/html'})); true");
    evaluate(view, "location.href = 'data:text/html,<p>made up</p>'; true");
    evaluate(view, "window.open('data:text/html,<p>made up</p>'); true");
    // A page of the server in a frame that answers 404 is the page's own business.
    evaluate(view, "const missing = document.createElement('iframe'); missing.src = '/app/bot/task/missing';"
                   "document.body.appendChild(missing); true");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<RecordedRequest> requests = f.pageRequests();
            return !requests.isEmpty() && requests.last().path() == "/app/bot/task/missing";
        },
        pageWaitMs));
    // Asserts that the made-up pages never replace the page: a bounded wait gives a navigation let through
    // by mistake time to land.
    QTest::qWait(1000);
    EXPECT_EQ(view->currentUrl(), before);
    EXPECT_EQ(f.host->failure(), std::nullopt);
    EXPECT_EQ(f.pageRequests().last().path(), "/app/bot/task/missing");
    EXPECT_EQ(evaluate(view, "document.querySelector('h1').textContent").toString(), "Tarsel Bot test page");
    EXPECT_EQ(f.host->webView(), view);
    EXPECT_EQ(f.opened.size(), 2);
    EXPECT_EQ(loaded.path(), "/app/bot");

    // A window asked for on the server itself opens in this same view.
    evaluate(view, "window.open('/app/bot/task/opened'); true");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->currentUrl().path() == "/app/bot/task/opened"; }, pageWaitMs));
    EXPECT_EQ(f.host->webView(), view);
    ASSERT_TRUE(f.waitLoaded());
    EXPECT_EQ(f.navigator.visiblePath(), QString("/app/bot/task/opened"));
}

TEST(TarselBotWebHostWindow, FailingAnswersShowTheCard)
{
    Fixture f;
    f.open();
    ASSERT_TRUE(f.waitLoaded());

    const struct {
        QString route;
        QString sentence;
    } cases[] = {
        {"/app/bot/task/missing", "This server doesn't have Tarsel Bot yet (/app/bot returned 404)."},
        {"/app/bot/task/broken", "The server answered 500."},
    };
    for (const auto &c : cases) {
        // A new route makes a new web view; the card shows the sentence of its answer.
        f.navigator.open(c.route);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.host->failure() == c.sentence; }, pageWaitMs))
            << c.route.toStdString() << ": " << f.host->failure().value_or("none").toStdString();
        EXPECT_FALSE(f.host->loading());
        EXPECT_TRUE(f.host->failureCard()->isVisible());
        EXPECT_EQ(f.host->failureCard()->descriptionLabel()->text(), c.sentence);
        EXPECT_EQ(f.pageRequests().last().path(), c.route.toUtf8());
    }
    shoot(*f.host, "failure-card");

    // The card is no dead end: "Back to Teammates" leaves the web bot.
    QPushButton *leave = f.host->failureCard()->leaveButton();
    ASSERT_TRUE(leave);
    EXPECT_TRUE(leave->isVisible());
    EXPECT_EQ(leave->text(), QStringLiteral("Back to Teammates"));
    QTest::mouseClick(leave, Qt::LeftButton);
    EXPECT_EQ(f.leaves, 1);

    // Ctrl+R on the card clears it and loads the page again in a new web view.
    TarselBotWebView *failed = f.host->webView();
    const qsizetype before = f.pageRequests().size();
    f.host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.host.get()));
    QPointer<TarselBotWebView> failedView = failed;
    QTest::keyClick(f.host.get(), Qt::Key_R, Qt::ControlModifier);
    // The button shows its press before it acts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.host->webView() != failed; }, pageWaitMs));
    EXPECT_TRUE(failedView.isNull());
    EXPECT_EQ(f.host->failure(), std::nullopt);
    EXPECT_TRUE(f.host->loading());
    EXPECT_TRUE(f.host->findChild<QWidget *>("tarsel-bot-progress")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.host->failure().has_value(); }, pageWaitMs));
    EXPECT_EQ(f.pageRequests().size(), before + 1);
}

TEST(TarselBotWebHostWindow, AccountAndSettingChanges)
{
    Fixture f;
    f.open();
    ASSERT_TRUE(f.waitLoaded());

    // Less transparency asks the page for its solid look, in a new web view.
    TarselBotWebView *glass = f.host->webView();
    f.accessibility.setReduceTransparency(true);
    ASSERT_TRUE(f.waitLoaded());
    EXPECT_NE(f.host->webView(), glass);
    EXPECT_EQ(f.pageRequests().last().query(), "host=mac-glass&solid=1&inset=84");

    // Signing out leaves the placeholder and no web view; signing in again loads the page.
    f.host->setAccount(std::nullopt);
    EXPECT_EQ(f.host->webView(), nullptr);
    EXPECT_TRUE(f.host->placeholder()->isVisible());
    auto refused = f.account();
    refused.origin = "ftp://127.0.0.1";
    f.host->setAccount(refused);
    EXPECT_EQ(f.host->webView(), nullptr);
    f.host->setAccount(f.account());
    ASSERT_TRUE(f.waitLoaded());
    EXPECT_FALSE(f.host->placeholder()->isVisible());
}
