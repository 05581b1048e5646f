// A teammate's browser in the whole application on its own local server, which runs a real headless
// Chromium: a first teammate, its Browser page, "Open preview", a loopback page of the test opened from the
// address bar, "Take control", a click on the page's field through the click layer, "hello" and Enter
// reaching the page's own server as a submitted form, a scroll, the guest profile, and the stop button. No
// browser outlives the application.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Browser/NativeBrowserPreviewView.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "support/TestHttpServer.h"

#include "support/RequiredTools.h"
#include <QDirIterator>
#include <QLabel>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// A page whose one text field covers its upper half, so that a click on the field's middle cannot miss.
const QByteArray formPage = R"(<!doctype html><html><head><title>Browser test page</title>
<style>body{margin:0;font:32px sans-serif}input{position:absolute;left:40px;top:40px;width:1200px;height:320px;font-size:48px}</style>
</head><body><form method="post" action="/submit"><input name="q" autocomplete="off"></form>
<div style="height:4000px"></div></body></html>)";

// The processes whose command line names the folder: the local server's browsers run on profiles in it.
QStringList processesUsing(const QString &folder)
{
    // Each call takes a fresh snapshot of the process table, so a caller that expects browsers to
    // go away has to poll it.
    QStringList found;
    QDirIterator entries(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString pid = QFileInfo(entries.next()).fileName();
        // Directories of /proc that are not processes have names such as "sys", which toInt turns
        // into 0; "1234" gives 1234 and is kept.
        if (pid.toInt() <= 0)
            continue;
        QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // A process may end between the listing and this open, so a file that cannot be opened is
        // passed over and not reported.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends each argument with a NUL byte; spaces in their place keep the line
        // readable in a failure message.
        const QByteArray line = file.readAll().replace('\0', ' ');
        // Both marks are needed: a process that names the folder without "chrom" in its command
        // line is not counted. The match runs over the whole line; the cut to 160 bytes only
        // shortens what is printed.
        if (line.contains(folder.toUtf8()) && line.contains("chrom"))
            found << pid + u' ' + QString::fromUtf8(line.left(160));
    }
    return found;
}

// Searches all descendants, and gives null when none has both this name and the type T.
template <typename T> T *child(QWidget *page, const char *name)
{
    return page->findChild<T *>(QLatin1String(name));
}

} // namespace

TEST(BrowserPreviewEndToEndWindow, aTeammatesBrowserOpensLoadsAPageAndTakesTheUsersInput)
{
    if (!serverBuilt()) {
        // Where the tools are required, a missing build has to fail, since a skipped test would
        // not turn the run red.
        if (TestSupport::toolsMustBePresent())
            FAIL() << "dist-server is not built";
        GTEST_SKIP() << "dist-server is not built (npm run build)";
    }
    // The string is this test's suite and name joined by a dot, so renaming the test means
    // changing it too. When the call returns true, the rest of the body does not run in this
    // process.
    if (ranInPrivateKeyring(
            QStringLiteral(
                "BrowserPreviewEndToEndWindow.aTeammatesBrowserOpensLoadsAPageAndTakesTheUsersInput"),
            230000))
        return;

    // Both test servers are declared before the application and so are destroyed after it; its
    // browser and local server can still reach them while they shut down.
    TestSupport::TestHttpServer site;
    ASSERT_TRUE(site.listen());
    site.setHandler([](const TestSupport::RecordedRequest &request) {
        if (request.path() == "/submit")
            return TestSupport::ScriptedReply::text(
                200, "<!doctype html><title>Thanks</title><p>Received</p>", "text/html");
        if (request.path() == "/form")
            return TestSupport::ScriptedReply::text(200, formPage, "text/html");
        // A browser may ask for more than the page, a favicon for instance; such requests get a
        // plain 404.
        return TestSupport::ScriptedReply::empty(404);
    });
    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(EndToEnd::FirstConversationProvider());
    // The provider has to be listening by now, because its origin goes into the variables the
    // application is started with.
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);

    // Kept outside the block, because the folder's path is needed again once the application is
    // gone.
    QString serverData;
    {
        Running running(environment);
        ASSERT_TRUE(running.window);
        serverData = running.data.filePath(QStringLiteral("server"));
        ASSERT_TRUE(running.signUp(QStringLiteral("browser@example.test")));
        QMainWindow *window = running.window;
        LiveSessionModel *live = running.app->live();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));

        // A first agent, from the workspace's welcome.
        ASSERT_TRUE(running.openWorkspace());
        QPushButton *createFirst = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The assignment is meant: every poll looks the button up again, and the one found
                // stays in createFirst for the click.
                return (createFirst = window->findChild<QPushButton *>(QStringLiteral("first-agent-create")));
            },
            20s));
        QTest::mouseClick(createFirst, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, 20s));
        // A copy, so the name and thread used further down do not depend on later changes to the
        // fleet.
        const ZuzodozizOrir::Bot bot = live->fleet().bots.first();
        if (running.app->liveWindows()->frontSelection() != bot.threadId)
            running.app->liveWindows()->front()->setSelectedThreadId(bot.threadId);

        // The Browser page, from the Navigate menu's key.
        TarselMac::NativeBrowserPreviewView *page = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                page = window->findChild<TarselMac::NativeBrowserPreviewView *>();
                // Sent again at each poll while the page is hidden, as one key press may come
                // before the window can act on it.
                if (!page || !page->isVisible())
                    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
                return page && page->isVisible();
            },
            20s));
        auto find = [&](const char *name) { return child<QWidget>(page, name); };
        auto text = [&](const char *name) { return child<QLabel>(page, name)->text(); };
        auto status = [&] { return text("browser-preview-status-text"); };
        // A failed ASSERT in here leaves only this lambda, not the test, which goes on to whatever
        // follows the press.
        auto press = [&](const char *name) {
            auto *button = child<QPushButton>(page, name);
            ASSERT_TRUE(button) << name;
            ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); }, 20s)) << name;
            EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
        ASSERT_TRUE(waitUntil([&] { return status() == u"No preview open"; }, 20s)) << status().toStdString();

        press("browser-preview-start-bot");
        ASSERT_TRUE(waitUntil([&] { return status() == u"Preview open"; }, 30s)) << status().toStdString();
        // The server has no page image before the first address is loaded.
        EXPECT_EQ(text("browser-preview-frame-placeholder"), u"Waiting for a page image…");
        shoot(window, QStringLiteral("browser-preview-open"));

        auto *address = child<QLineEdit>(page, "browser-preview-address");
        QTest::mouseClick(address, Qt::LeftButton);
        QTest::keyClicks(address, site.origin() + QStringLiteral("/form"));
        press("browser-preview-go");
        // The title comes from formPage, so an error page or a blank one cannot satisfy this wait.
        // The image may arrive later and has its own wait.
        ASSERT_TRUE(
            waitUntil([&] { return text("browser-preview-page-title") == u"Browser test page"; }, 30s))
            << text("browser-preview-page-title").toStdString() << " / " << status().toStdString();
        ASSERT_TRUE(waitUntil([&] { return find("browser-preview-frame-image")->isVisible(); }, 20s))
            << "no page image";
        shoot(window, QStringLiteral("browser-preview-page"));

        press("browser-takeover-toggle");
        // The layer stands for the whole page, so fractions of its size hold at any scale: on a
        // layer of 640 by 400, half the width and a quarter of the height are 320, 100, which is
        // 640, 200 on the page. The field's styles span 40 to 1240 across and 40 to 360 down, with
        // that point at the centre.
        QWidget *layer = find("browser-takeover-click-layer");
        ASSERT_TRUE(waitUntil([&] { return layer->isVisible(); }, 10s));
        EXPECT_EQ(layer->accessibleName(), u"Click in " + bot.name + u"’s browser");
        // The middle of the field: 640, 200 on the 1280 by 800 page.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(layer->width() / 2, layer->height() / 4));
        auto *typed = child<QLineEdit>(page, "browser-takeover-text");
        auto *link = child<QLabel>(page, "browser-takeover-link");
        // The type button only has to exist here; press waits until it is visible and enabled.
        ASSERT_TRUE(waitUntil([&] { return link->text() == u"Live" && find("browser-takeover-type"); }, 20s));
        QTest::mouseClick(typed, Qt::LeftButton);
        QTest::keyClicks(typed, QStringLiteral("hello"));
        press("browser-takeover-type");
        // The emptied field is the sign that the text was taken. Enter must not go out earlier, or
        // the form could be submitted without "hello".
        ASSERT_TRUE(waitUntil([&] { return typed->text().isEmpty() && link->text() == u"Live"; }, 20s))
            << link->text().toStdString() << " " << text("browser-takeover-error").toStdString();
        // The form has no submit button; Enter in its single text field submits it by the
        // browser's own rule.
        press("browser-takeover-key-enter");
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto &request : site.requests())
                    if (request.path() == "/submit")
                        return true;
                return false;
            },
            20s))
            << "the page's server received no form";
        QByteArray submitted;
        for (const auto &request : site.requests())
            if (request.path() == "/submit")
                submitted = request.body;
        // The body is the field's name and value, so it checks the click and the typing together:
        // had the click missed the field, "hello" would not be in it.
        EXPECT_EQ(submitted, "q=hello");
        // Nobody typed this address: the preview has to follow a navigation that began inside the
        // page.
        ASSERT_TRUE(waitUntil([&] { return text("browser-preview-page-title") == u"Thanks"; }, 20s));
        shoot(window, QStringLiteral("browser-preview-controlled"));

        press("browser-takeover-scroll-down");
        ASSERT_TRUE(waitUntil([&] { return link->text() == u"Live"; }, 20s))
            << text("browser-takeover-error").toStdString();

        press("browser-preview-profile-guest");
        ASSERT_TRUE(waitUntil([&] { return text("browser-preview-profile") == u"Guest profile"; }, 30s))
            << status().toStdString();
        // The profile's label alone is not enough; the stop below should act on an open preview.
        ASSERT_TRUE(waitUntil([&] { return status() == u"Preview open"; }, 20s));

        press("browser-preview-stop");
        ASSERT_TRUE(waitUntil([&] { return status() == u"No preview open"; }, 20s)) << status().toStdString();
        // The status may change before the processes have ended, hence the polling. EXPECT lets
        // the test go on to the check after shutdown.
        EXPECT_TRUE(waitUntil([&] { return processesUsing(serverData).isEmpty(); }, 10s))
            << processesUsing(serverData).join(u'\n').toStdString();
        shoot(window, QStringLiteral("browser-preview-stopped"));
    }
    // The application was destroyed at the end of the block. There is no wait here, so its
    // browsers must be gone by the time its destructor returns.
    EXPECT_TRUE(processesUsing(serverData).isEmpty()) << processesUsing(serverData).join(u'\n').toStdString();
}
