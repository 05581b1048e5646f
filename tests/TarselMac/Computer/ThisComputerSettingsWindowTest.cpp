// The "This Computer" tab of Settings in a real window, used as a person would: with the real bridge
// program on its own port 8812, "Start bridge" brings up the pairing section and "Pair" shows the program's
// refusal in red (there is no hosted service here); with a scripted bridge, the paired rows, the disabled
// "Bot Chrome is open", the full-access confirmation whose Cancel sends nothing and whose confirm sends true,
// and unpairing back to the pairing section.
#include "../AccessibleTree.h"
#include "ComputerWindowTesting.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Computer/ThisComputerSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerUse.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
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

const QString sourceDir = QStringLiteral(TARSEL_SOURCE_DIR);

// The Settings window on its "This Computer" tab.
struct Window {
    Window(ComputerBridge &bridge, const QString &data)
        : computer(data + u"/computer"_qs, {}, {})
        , settings(nullptr, nullptr,
                   {&computer, &bridge, std::make_shared<Platform::Preferences>(data + u"/p.json"_qs)})
    {
        settings.resize(680, 720);
        settings.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&settings));
        QTabWidget *tabs = settings.tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == u"This Computer"_qs)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        }
        page = tabs->currentWidget();
        EXPECT_EQ(page->objectName(), u"settings.thisComputer"_qs);
    }
    ComputerUse computer;
    SettingsWindow settings;
    QWidget *page = nullptr;
};

LocalServiceLayout layoutIn(const QString &data, const QString &serverEntry)
{
    LocalServiceLayout layout;
    layout.node = QStandardPaths::findExecutable(u"node"_qs);
    layout.serverEntry = serverEntry;
    layout.userData = data;
    return layout;
}

} // namespace

TEST(ThisComputerSettingsWindow, startsTheRealBridgeAndShowsItsRefusalToPair)
{
    ASSERT_TRUE(QFile::exists(sourceDir + u"/bridge/host.mjs"_qs)) << "build the bridge: npm run build";
    QTemporaryDir dir;
    // The bridge lies beside the local server's folder, as a development run finds it.
    ComputerBridge bridge(layoutIn(dir.path(), sourceDir + u"/dist-server/index.js"_qs), {});
    EXPECT_EQ(bridge.entry(), sourceDir + u"/bridge/host.mjs"_qs);
    Window w(bridge, dir.path());
    QWidget &page = *w.page;

    auto *offText = child<QLabel>(page, "this-computer-off-text");
    ASSERT_TRUE(offText);
    EXPECT_TRUE(offText->isVisible());
    EXPECT_EQ(offText->text(),
              u"The computer bridge is off. Start it to pair this computer with your account."_qs);
    // The pairing hint names no web domain of a hosted service that this deployment does not have.
    EXPECT_EQ(child<QLabel>(page, "this-computer-pair-hint")->text(),
              ThisComputerSettingsView::pairingHint());
    EXPECT_FALSE(ThisComputerSettingsView::pairingHint().contains(u".example"_qs));
    EXPECT_TRUE(AccessibleTree::problems(&w.settings).isEmpty())
        << AccessibleTree::problems(&w.settings).join(u'\n').toStdString();
    shoot(w.settings, u"bridge-off"_qs);

    QTest::mouseClick(child<QPushButton>(page, "this-computer-start"), Qt::LeftButton);
    auto *pair = child<QPushButton>(page, "this-computer-pair");
    auto *code = child<QLineEdit>(page, "this-computer-code");
    ASSERT_TRUE(waitUntil([&] { return pair->isVisible(); }, 10s))
        << bridge.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(offText->isVisible());
    EXPECT_FALSE(pair->isEnabled());
    code->setFocus();
    QTest::keyClicks(code, u"  "_qs);
    EXPECT_FALSE(pair->isEnabled()) << "a code of blanks";
    QTest::keyClicks(code, u"ABCD-EFGH"_qs);
    EXPECT_TRUE(pair->isEnabled());
    QTest::mouseClick(pair, Qt::LeftButton);
    auto *error = child<QLabel>(page, "this-computer-error");
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }, 5s));
    EXPECT_EQ(error->text(), u"There is no hosted Tarsel service to link this computer to."_qs);
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFFF3B30));
    EXPECT_TRUE(pair->isVisible()) << "the pairing section stays";
    EXPECT_EQ(code->text(), u"  ABCD-EFGH"_qs) << "the tab clears nothing";
    EXPECT_TRUE(AccessibleTree::problems(&w.settings).isEmpty())
        << AccessibleTree::problems(&w.settings).join(u'\n').toStdString();
    shoot(w.settings, u"pair-refused"_qs);
    bridge.stop();
    EXPECT_TRUE(waitUntil([&] { return offText->isVisible(); }, 2s));
}

// Another program holds the bridge's port: the tab says so, not only the exit status.
TEST(ThisComputerSettingsWindow, namesThePortAnotherProgramHoldsWhenTheBridgeStops)
{
    ASSERT_TRUE(QFile::exists(sourceDir + u"/bridge/host.mjs"_qs)) << "build the bridge: npm run build";
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, ComputerBridge::controlPort)) << "port 8812 is taken";
    QTemporaryDir dir;
    ComputerBridge bridge(layoutIn(dir.path(), sourceDir + u"/dist-server/index.js"_qs), {});
    Window w(bridge, dir.path());
    QWidget &page = *w.page;
    auto *offText = child<QLabel>(page, "this-computer-off-text");
    ASSERT_TRUE(offText);
    QTest::mouseClick(child<QPushButton>(page, "this-computer-start"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bridge.lastError().has_value() && !bridge.hasProcess(); }, 10s));
    EXPECT_EQ(offText->text(),
              u"The computer bridge stopped (exit 1): port 8812 of this computer is in use by "
              u"another program. Quit that program, then start the bridge again."_qs);
    EXPECT_TRUE(offText->isVisible());
    shoot(w.settings, u"port-in-use"_qs);
    TarselAppearance::setColorScheme(&w.settings, ColorScheme::dark);
    shoot(w.settings, u"port-in-use-dark"_qs);
    TarselAppearance::setColorScheme(&w.settings, ColorScheme::light);
    // The bridge's check of the port reached this listener, which never answers: closing it ends that.
    holder.close();
    QCoreApplication::processEvents();
}

TEST(ThisComputerSettingsWindow, showsAPairedComputerAndConfirmsFullAccess)
{
    QTemporaryDir dir;
    TestSupport::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    nlohmann::json state =
        nlohmann::json::parse(R"({"paired":true,"label":"Desk","cloudUrl":"https://tarsel.example",
        "connected":false,"error":"Signed out of the hosted service.","browserOpen":true,"fullAccess":false})");
    QList<QByteArray> commands;
    server.setHandler([&](const TestSupport::RecordedRequest &request) {
        if (request.path() != "/state") {
            commands << request.path() + ' ' + request.body;
            if (request.path() == "/full-access")
                state["fullAccess"] = nlohmann::json::parse(request.body.toStdString()).at("value");
            if (request.path() == "/unpair")
                state = nlohmann::json::parse(R"({"paired":false})");
        }
        return ScriptedReply::json(200, QByteArray::fromStdString(state.dump()));
    });
    ComputerBridge::Options options;
    options.port = server.port();
    options.entry = QStringLiteral(TARSEL_SOURCE_DIR "/tests/support/fake-bridge-child.mjs");
    ComputerBridge bridge(layoutIn(dir.path(), dir.filePath(u"server/index.js"_qs)), {}, options);
    TestSupport::runTask(bridge.start());
    ASSERT_TRUE(bridge.running());
    Window w(bridge, dir.path());
    QWidget &page = *w.page;

    EXPECT_EQ(child<QLabel>(page, "this-computer-paired-name")->text(), u"Desk"_qs);
    EXPECT_EQ(child<QLabel>(page, "this-computer-paired-status")->text(),
              u"Signed out of the hosted service."_qs);
    EXPECT_EQ(child<QLabel>(page, "this-computer-paired-account")->text(), u"https://tarsel.example"_qs);
    auto *browser = child<QPushButton>(page, "this-computer-browser");
    EXPECT_EQ(browser->text(), u"Bot Chrome is open"_qs);
    EXPECT_FALSE(browser->isEnabled());
    EXPECT_FALSE(child<QWidget>(page, "this-computer-pairing")->isVisible());
    EXPECT_TRUE(AccessibleTree::problems(&w.settings).isEmpty())
        << AccessibleTree::problems(&w.settings).join(u'\n').toStdString();
    shoot(w.settings, u"paired"_qs);

    // Turning full access on asks first; Cancel sends nothing and leaves the switch off.
    auto *fullAccess = child<QCheckBox>(page, "this-computer-full-access");
    auto *view = qobject_cast<ThisComputerSettingsView *>(&page);
    ASSERT_TRUE(view);
    clickBox(fullAccess);
    ASSERT_TRUE(waitUntil([&] { return view->confirmation() && view->confirmation()->isVisible(); }, 3s));
    EXPECT_FALSE(fullAccess->isChecked());
    QMessageBox *dialog = view->confirmation();
    EXPECT_EQ(dialog->text(), u"Turn on Full access?"_qs);
    EXPECT_EQ(dialog->informativeText(),
              u"Bots will be able to run shell commands and read or write files on this computer."_qs);
    EXPECT_TRUE(AccessibleTree::problems(dialog).isEmpty())
        << AccessibleTree::problems(dialog).join(u'\n').toStdString();
    shoot(*dialog, u"full-access-confirmation"_qs);
    QTest::mouseClick(child<QPushButton>(*dialog, "this-computer-full-access-cancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->confirmation(); }, 3s));
    // Asserts that a cancel sends nothing: a bounded wait gives a command sent by mistake time to arrive.
    QTest::qWait(200);
    EXPECT_TRUE(commands.isEmpty()) << commands.join('|').constData();
    EXPECT_FALSE(fullAccess->isChecked());

    // Again as a screen reader toggles the switch: the same question comes first.
    ASSERT_TRUE(AccessibleTree::toggle(fullAccess));
    ASSERT_TRUE(waitUntil([&] { return view->confirmation() && view->confirmation()->isVisible(); }, 3s));
    EXPECT_FALSE(fullAccess->isChecked());
    QTest::mouseClick(child<QPushButton>(*view->confirmation(), "this-computer-full-access-turn-on"),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return fullAccess->isChecked(); }, 3s));
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.constFirst(), R"(/full-access {"value":true})");

    // Off goes at once, without a dialog.
    clickBox(fullAccess);
    ASSERT_TRUE(waitUntil([&] { return commands.size() == 2 && !bridge.busy(); }, 3s));
    EXPECT_EQ(commands.at(1), R"(/full-access {"value":false})");
    EXPECT_FALSE(view->confirmation());
    EXPECT_FALSE(fullAccess->isChecked());

    // Unpairing returns to the pairing section.
    QTest::mouseClick(child<QPushButton>(page, "this-computer-unpair"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(page, "this-computer-pairing")->isVisible(); }, 3s));
    EXPECT_TRUE(commands.last().startsWith("/unpair"));
    EXPECT_FALSE(child<QWidget>(page, "this-computer-paired")->isVisible());
    shoot(w.settings, u"unpaired"_qs);
    bridge.stop();
}
