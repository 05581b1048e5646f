// The "Computers" tab of Settings in a real window, used as a person would: with the stand-in driver and a
// probe that answers as told, the switch turns computer use on ("On", "Restart") and a failed start shows
// its reason in orange; "Request" grants Accessibility; a code typed as "abcd efgh" reaches a scripted
// bridge as "ABCD-EFGH". Then the whole application, handed a link URL by a later launch, shows the link
// sheet with the server and the code, and Cancel clears the pending request.
#include "../AccessibleTree.h"
#include "../App/AppFakes.h"
#include "ComputerWindowTesting.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include "Platform/SingleInstance.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/Computer/ComputerLinkSheet.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerLinkInbox.h"
#include "TarselMacCore/Computer/ComputerUse.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace std::chrono_literals;
using TestSupport::ScriptedReply;
using TestSupport::waitUntil;
using namespace ComputerWindowTesting;

namespace {

const QString fakeDriver = QStringLiteral(TARSEL_SOURCE_DIR "/tests/support/fake-jyx-driver");
const QString fakeBridgeChild = QStringLiteral(TARSEL_SOURCE_DIR "/tests/support/fake-bridge-child.mjs");

class FakeProbe final : public Platform::DesktopPermissionProbe {
public:
    bool accessibilityGranted = false;
    bool accessibility(bool prompt) override
    {
        if (prompt)
            accessibilityGranted = true; // the session's accessibility is switched on when asked
        return accessibilityGranted;
    }
    QCoro::Task<bool> screenRecording() override { co_return true; }
    bool requestScreenRecording() override { return true; }
};

bool visibleText(QLabel *label, const QString &text)
{
    return label && label->isVisible() && label->text() == text;
}

} // namespace

TEST(ComputerSettingsWindow, turnsComputerUseOnAndLinksByATypedCode)
{
    QTemporaryDir dir;
    qputenv("FAKE_JYX_LISTEN_AFTER_MS", "200");
    auto probe = std::make_shared<FakeProbe>();
    ComputerUse::Options options;
    options.probe = probe;
    options.socketPause = 50ms;
    ComputerUse computer(dir.filePath(u"Tarsel"_qs), {{u"JYX_DRIVER_PATH"_qs, fakeDriver}}, {}, options);
    computer.initialize();

    // The bridge's child is a stand-in; its control API is this scripted server.
    TestSupport::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    QList<QByteArray> linkBodies;
    server.setHandler([&](const TestSupport::RecordedRequest &request) {
        if (request.path() == "/link") {
            linkBodies << request.body;
            return ScriptedReply::json(
                200, R"({"paired":true,"label":"Desk","cloudUrl":"https://api.tarsel.example"})");
        }
        return ScriptedReply::json(200, "{}");
    });
    LocalServiceLayout layout;
    layout.node = QStandardPaths::findExecutable(u"node"_qs);
    layout.serverEntry = dir.filePath(u"server/index.js"_qs);
    layout.userData = dir.filePath(u"data"_qs);
    ComputerBridge::Options bridgeOptions;
    bridgeOptions.port = server.port();
    bridgeOptions.entry = fakeBridgeChild;
    ComputerBridge bridge(layout, {}, bridgeOptions);
    TestSupport::runTask(bridge.start());
    ASSERT_TRUE(bridge.running());

    QTemporaryDir prefs;
    auto defaults = std::make_shared<Platform::Preferences>(prefs.filePath(u"p.json"_qs));
    SettingsWindow window(nullptr, nullptr, {&computer, &bridge, defaults});
    window.resize(680, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.tabs();
    QTabBar *tabBar = tabs->tabBar();
    // Every one of the nine tabs shows whole, as opened and at the narrowest a person can make the window:
    // none hides behind scroll arrows.
    EXPECT_EQ(tabs->count(), 9);
    for (const bool narrowest : {false, true}) {
        if (narrowest)
            window.resize(1, 760);
        ASSERT_TRUE(waitUntil([&] { return tabBar->width() > 0; }));
        QApplication::processEvents();
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_TRUE(tabBar->rect().contains(tabBar->tabRect(i)))
                << tabs->tabText(i).toStdString() << " in a window " << window.width() << " wide";
    }
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == u"Computers"_qs)
            index = i;
    }
    ASSERT_GE(index, 0);
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(index).center());
    QWidget *page = tabs->currentWidget();
    ASSERT_EQ(page->objectName(), u"settings.computers"_qs);

    auto *toggle = child<QCheckBox>(*page, "computers-switch");
    auto *status = child<QLabel>(*page, "computers-status");
    auto *missing = child<QLabel>(*page, "computers-missing");
    auto *reason = child<QLabel>(*page, "computers-reason");
    auto *restart = child<QPushButton>(*page, "computers-restart");
    auto *request = child<QPushButton>(*page, "computers-accessibility-request");
    auto *granted = child<QLabel>(*page, "computers-accessibility-granted");
    ASSERT_TRUE(toggle && status && missing && reason && restart && request && granted);
    EXPECT_EQ(toggle->text(), u"Let agents use this computer"_qs);
    EXPECT_TRUE(waitUntil(
        [&] { return visibleText(missing, u"Grant Accessibility below so agents can click and type."_qs); },
        3s));
    EXPECT_TRUE(visibleText(status, u"Off"_qs));
    EXPECT_FALSE(restart->isVisible());
    EXPECT_TRUE(request->isVisible());
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(window, u"computers-off"_qs);

    // Request: the session's accessibility goes on, and the row says so.
    QTest::mouseClick(request, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return granted->isVisible(); }, 3s));
    EXPECT_FALSE(request->isVisible());
    EXPECT_FALSE(missing->isVisible());

    // The switch, turned on as a screen reader toggles it: "Turning on…" while the driver starts, then "On"
    // with "Restart".
    ASSERT_TRUE(AccessibleTree::toggle(toggle));
    EXPECT_TRUE(visibleText(status, u"Turning on…"_qs));
    EXPECT_FALSE(toggle->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return visibleText(status, u"On"_qs); }, 5s)) << status->text().toStdString();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(restart->isVisible());
    EXPECT_FALSE(reason->isVisible());
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF34C759));
    shoot(window, u"computers-on"_qs);

    // Off, then a start whose driver never answers: the switch springs back and the reason shows in orange.
    clickBox(toggle);
    EXPECT_TRUE(visibleText(status, u"Off"_qs));
    EXPECT_FALSE(reason->isVisible());
    qputenv("FAKE_JYX_LISTEN_AFTER_MS", "never");
    clickBox(toggle);
    ASSERT_TRUE(waitUntil([&] { return !computer.starting(); }, 8s));
    EXPECT_TRUE(waitUntil(
        [&] { return visibleText(reason, u"embedded host failed: jyx-driver did not open its socket"_qs); },
        5s));
    EXPECT_EQ(reason->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFFF9500));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(visibleText(status, u"Off"_qs));

    // Link this computer by a code typed loosely.
    auto *code = child<QLineEdit>(*page, "computer-link-code");
    auto *link = child<QPushButton>(*page, "computer-link-link");
    auto *linkedAs = child<QLabel>(*page, "computer-link-linked-as");
    ASSERT_TRUE(code && link && linkedAs);
    // No hosted service here: the hint names where a code comes from, and no button opens a web app
    // that does not exist.
    EXPECT_TRUE(
        visibleText(child<QLabel>(*page, "computer-link-hint"),
                    u"Get a one-time code from a hosted Tarsel service (its Settings \u2192 System \u2192 "
                    u"Computers \u2192 Link this computer), then enter it below. The server on this "
                    u"computer issues no link codes."_qs));
    EXPECT_FALSE(child<QPushButton>(*page, "computer-link-open-web-app")->isVisible());
    EXPECT_FALSE(link->isEnabled());
    code->setFocus();
    QTest::keyClicks(code, u"abcd efg"_qs);
    EXPECT_FALSE(link->isEnabled());
    QTest::keyClicks(code, u"h"_qs);
    EXPECT_TRUE(link->isEnabled());
    shoot(window, u"computers-failed-and-code"_qs);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !linkBodies.isEmpty() && linkedAs->isVisible(); }, 5s));
    const auto body = nlohmann::json::parse(linkBodies.constFirst().toStdString());
    EXPECT_EQ(body.at("code"), "ABCD-EFGH");
    EXPECT_EQ(body.at("cloudUrl"), "http://127.0.0.1:8799");
    EXPECT_EQ(linkedAs->text(), u"Desk"_qs);
    EXPECT_TRUE(code->text().isEmpty());
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(window, u"computers-linked"_qs);
    bridge.stop();
    computer.stop(u"computer-access-off"_qs);
}

TEST(ComputerSettingsWindow, aLaterLaunchWithALinkShowsTheSheetAndCancelClearsIt)
{
    QTemporaryDir prefs;
    auto defaults = std::make_shared<Platform::Preferences>(prefs.filePath(u"p.json"_qs));
    TarselMacApp app({}, AppFakes::factories(defaults));
    const QString serverName = u"tarsel-link-test-"_qs + QString::number(QCoreApplication::applicationPid());
    Platform::SingleInstance instance(serverName);
    ASSERT_EQ(instance.start({}), Platform::SingleInstance::Role::primary);
    QObject::connect(&instance, &Platform::SingleInstance::urlReceived, &app, &TarselMacApp::openURL);
    app.start();
    ASSERT_FALSE(app.mainWindows().isEmpty());
    QMainWindow *window = app.mainWindows().constFirst();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    QProcess later;
    later.start(QStringLiteral(TARSEL_INSTANCE_HELPER),
                {serverName, u"tarsel://link?code=wxyz-2345&api=https://api.tarsel.example/x"_qs});
    ASSERT_TRUE(later.waitForFinished(10000));
    EXPECT_EQ(later.readAllStandardOutput().trimmed(), "forwarded");

    ASSERT_TRUE(waitUntil([&] { return app.linkSheet() && app.linkSheet()->isVisible(); }, 5s));
    ComputerLinkSheet *sheet = app.linkSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(app.computerLinks()->pending()->code, u"WXYZ-2345"_qs);
    EXPECT_EQ(child<QLabel>(*sheet, "computer-link-sheet-server")->text(), u"api.tarsel.example"_qs);
    EXPECT_EQ(child<QLabel>(*sheet, "computer-link-sheet-code")->text(), u"WXYZ-2345"_qs);
    EXPECT_EQ(child<QLabel>(*sheet, "computer-link-sheet-title")->text(),
              u"Link this computer to Tarsel?"_qs);
    EXPECT_TRUE(AccessibleTree::problems(sheet).isEmpty())
        << AccessibleTree::problems(sheet).join(u'\n').toStdString();
    shoot(*sheet, u"link-sheet"_qs); // once the sheet comes to rest

    QTest::mouseClick(child<QPushButton>(*sheet, "computer-link-sheet-cancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app.linkSheet(); }, 3s));
    EXPECT_FALSE(app.computerLinks()->pending().has_value());
}
