// The web bot view comes from a module loaded the first time the view opens: until then the process maps
// no library of the browser engine and makes no drawing context (no software drawing library). Loaded that
// late, the engine draws without a context shared with the windows (only a start in the web bot mode shares
// one, made by Qt before the application object), and the signed-in page still shows.
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAccessibility.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMac/Navigation/TarselBotPageModule.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/SessionContracts.h"
#include "support/TestHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QOpenGLContext>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedReply;
using TestSupport::TestHttpServer;

namespace {

// The files this process has mapped, from /proc/self/maps.
QStringList mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && !files.contains(QString::fromUtf8(line.mid(slash))))
            files.append(QString::fromUtf8(line.mid(slash)));
    }
    return files;
}

QStringList mappedMatching(const QString &part)
{
    return mappedFiles().filter(part);
}

// The page's own colour, which nothing of the application draws.
constexpr QRgb pageColour = qRgb(34, 170, 102);

// How many pixels of the widget's area on the screen are the page's colour.
int pagePixelsShown(QWidget *widget)
{
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    const QImage shot =
        widget->screen()
            ->grabWindow(widget->window()->winId(), origin.x(), origin.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += qAbs(qRed(shot.pixel(x, y)) - qRed(pageColour)) < 8 &&
                     qAbs(qGreen(shot.pixel(x, y)) - qGreen(pageColour)) < 8 &&
                     qAbs(qBlue(shot.pixel(x, y)) - qBlue(pageColour)) < 8;
    return count;
}

TEST(TarselBotPageModuleWindow, BrowserEngineIsMappedOnlyWhenTheWebBotViewOpens)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage");
    TestHttpServer server;
    server.setHandler([](const RecordedRequest &request) {
        if (request.path().startsWith("/app/bot"))
            return ScriptedReply::text(200,
                                       "<!doctype html><title>Tarsel Bot</title>"
                                       "<body style='background:rgb(34,170,102)'><h1>Tarsel Bot page</h1>",
                                       "text/html; charset=utf-8");
        return ScriptedReply::text(404, "not found");
    });
    ASSERT_TRUE(server.listen());
    const TarselBotPageMaker::Maker make = tarselBotPageModule(QStringLiteral(TARSEL_WEB_BOT_MODULE_PATH));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarsel"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Signed out"), &window));
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Asserts that nothing loads the web engine before the page is made: a bounded wait gives a load
    // started by mistake on the shown window time to happen.
    QTest::qWait(200);
    ASSERT_FALSE(mappedFiles().isEmpty());
    EXPECT_EQ(mappedMatching(QStringLiteral("libQt6WebEngine")), QStringList());
    EXPECT_EQ(mappedMatching(QStringLiteral("libLLVM")), QStringList());
    EXPECT_EQ(mappedMatching(QStringLiteral("swrast")), QStringList());

    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [](const ZerezuvAccount &) { return TarselMacCore::SessionContracts{}; };
    LiveSessionModel live(collaborators);
    // The account is what the view signs in with; no session is needed to show the page.
    live.connect(ZerezuvAccount{server.origin(), "better-auth.session_token", "s3cr3t=token", "u1"});
    SystemAccessibility accessibility;
    TarselBotNavigator navigator(std::make_shared<Platform::Preferences>(), [] {});
    ASSERT_TRUE(bool(make));
    QWidget *page = make(
        &live, &navigator, &accessibility,
        [](QWidget *parent) { return new QLabel(QStringLiteral("placeholder"), parent); }, [] {}, &window);
    ASSERT_NE(page, nullptr);
    layout->addWidget(page, 1);
    EXPECT_EQ(page->objectName(), QStringLiteral("tarsel-bot-host"));
    EXPECT_FALSE(mappedMatching(QStringLiteral("libQt6WebEngineCore")).isEmpty());
    // Loading the module installs no process-wide drawing context behind Qt's back.
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);

    // The page is asked for with the account's cookie, and the progress goes away once it has loaded.
    const auto asked = [&] {
        for (const RecordedRequest &request : server.requests())
            if (request.path().startsWith("/app/bot") &&
                request.header("Cookie").contains("better-auth.session_token=s3cr3t=token"))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(asked, 60000));
    QWidget *progress = page->findChild<QWidget *>(QStringLiteral("tarsel-bot-progress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !progress->isVisible(); }, 60000));
    // The page's image reaches the window: most of the web view shows the page's colour.
    QWidget *web = page->findChild<QWidget *>(QStringLiteral("tarsel-bot-web"));
    ASSERT_NE(web, nullptr);
    const int area = web->width() * web->height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pagePixelsShown(web) > area / 2; }, 30000))
        << pagePixelsShown(web) << " of " << area << " pixels show the page";
    const QString folder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        const QPixmap shot = web->screen()->grabWindow(window.winId(), 0, 0, window.width(), window.height());
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("web-bot-from-module.png"))));
    }
    QCoreApplication::processEvents();

    // The page made in the module follows the navigator it was handed.
    navigator.open(QStringLiteral("/app/bot/thread/t1"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const RecordedRequest &request : server.requests())
                if (QByteArray::fromPercentEncoding(request.target).contains("thread/t1"))
                    return true;
            return false;
        },
        60000))
        << "the navigator's route was not loaded";

    // A second opening uses the module already loaded.
    QWidget *again = make(
        &live, &navigator, &accessibility,
        [](QWidget *parent) { return new QLabel(QStringLiteral("placeholder"), parent); }, [] {}, &window);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->objectName(), QStringLiteral("tarsel-bot-host"));
    delete again;
}

} // namespace
