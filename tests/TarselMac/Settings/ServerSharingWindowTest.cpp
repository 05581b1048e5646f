// The owner's sharing settings on the "Local server" tab of Settings, in a real window on the real local
// server: the owner shares the model providers and gives a second account this computer's powers, each
// switch found by its accessible name and clicked; the server keeps both. Another account sees no section,
// and a change the server cannot take shows its sentence and leaves the switch as it was.
#include "../AccessibleTree.h"
#include "TarselMacCore/EndToEnd/LocalServerProcess.h"
#include "support/TaskRunner.h"

#include "TarselMac/Settings/LocalServerSettingsView.h"
#include "TarselMac/Settings/ServerSharingSectionView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/LocalServices/ServerSharingSettings.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;
using State = ServerSharingSettings::State;

namespace {

void shoot(QWidget *window, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("."));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(name + u".png"_qs)));
}

QCheckBox *checkBox(QWidget *root, const QString &name)
{
    QCheckBox *found = nullptr;
    waitUntil(
        [&] {
            auto *node = AccessibleTree::find(root, QAccessible::CheckBox, name);
            found = node ? qobject_cast<QCheckBox *>(node->object()) : nullptr;
            return found && found->isVisible();
        },
        std::chrono::seconds(5));
    return found;
}

ZerezuvAccount signUp(const LocalServerProcess &server, const QString &email)
{
    return runTask(SignInClient::signIn(server.origin(), email, QStringLiteral("correct horse battery"),
                                        SignInClient::SignInMode::signUp));
}

} // namespace

TEST(ServerSharingWindow, theOwnerSharesProvidersAndThisComputersPowers)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    LocalServerProcess server;
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount owner = signUp(server, QStringLiteral("owner@example.test"));
    const ZerezuvAccount second = signUp(server, QStringLiteral("second@example.test"));
    const auto ownerRoot = std::make_shared<SessionRoot>(owner);
    const auto secondRoot = std::make_shared<SessionRoot>(second);

    SettingsWindow window;
    auto *sharing = new ServerSharingSettings(std::nullopt, &window);
    window.localServerView()->setSharing(sharing);
    // The tab's page is the view or the area it scrolls in.
    for (int i = 0; i < window.tabs()->count(); ++i)
        if (window.tabs()->widget(i)->isAncestorOf(window.localServerView()) ||
            window.tabs()->widget(i) == window.localServerView())
            window.tabs()->setCurrentIndex(i);
    ASSERT_TRUE(window.localServerView()->isVisibleTo(&window));
    window.resize(SettingsWindow::minimumWidth, SettingsWindow::minimumHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *section = window.findChild<ServerSharingSectionView *>();
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->isVisible()) << "signed out: nothing to share";

    // Another account than the owner: the server refuses it the settings, and the tab shows none.
    sharing->setConnection(ServerSharingConnection{second, SessionRoot::serverSharing(secondRoot)});
    ASSERT_TRUE(waitUntil([&] { return sharing->state() != State::loading; }));
    EXPECT_EQ(sharing->state(), State::hidden);
    EXPECT_FALSE(section->isVisible());

    // The owner: both settings start off.
    sharing->setConnection(ServerSharingConnection{owner, SessionRoot::serverSharing(ownerRoot)});
    // While the settings load, the section says so with a progress indicator.
    ASSERT_EQ(sharing->state(), State::loading);
    auto *busy = section->findChild<QWidget *>(QStringLiteral("local-server-sharing-busy"));
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(busy->accessibleName().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sharing->state() == State::ready; }))
        << sharing->error().toStdString();
    EXPECT_TRUE(section->isVisible());
    EXPECT_FALSE(busy->isVisible());
    QCheckBox *share = checkBox(&window, QStringLiteral("Share the model providers with every account"));
    QCheckBox *powers =
        checkBox(&window, QStringLiteral("Let second@example.test's teammates use this computer"));
    ASSERT_TRUE(share && powers);
    EXPECT_FALSE(share->isChecked());
    EXPECT_FALSE(powers->isChecked());
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(&window, QStringLiteral("1-owner-all-off"));

    QTest::mouseClick(share, Qt::LeftButton, {}, QPoint(8, share->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return !sharing->busy() && sharing->sharing().shareProviders; }));
    QTest::mouseClick(powers, Qt::LeftButton, {}, QPoint(8, powers->height() / 2));
    ASSERT_TRUE(
        waitUntil([&] { return !sharing->busy() && sharing->otherAccounts().value(0).machinePowers; }));
    EXPECT_TRUE(share->isChecked());
    EXPECT_TRUE(powers->isChecked());
    EXPECT_TRUE(sharing->error().isEmpty());
    // The server keeps both: a fresh read says so.
    const ServerSharing kept = runTask(SessionRoot::serverSharing(ownerRoot)->sharing());
    EXPECT_TRUE(kept.shareProviders);
    ASSERT_EQ(kept.accounts.size(), 2);
    for (const ServerSharingAccount &account : kept.accounts)
        EXPECT_TRUE(account.machinePowers) << account.email.toStdString();
    shoot(&window, QStringLiteral("2-owner-shares-both"));

    // A change the server cannot take: its sentence in red, the switch as the server last said.
    server.stop();
    QTest::mouseClick(powers, Qt::LeftButton, {}, QPoint(8, powers->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return !sharing->busy(); }, std::chrono::seconds(15)));
    EXPECT_EQ(sharing->error(),
              QStringLiteral("Tarsel could not reach the server. Check that it is running, then try again."));
    auto *error = window.findChild<QLabel *>(QStringLiteral("local-server-sharing-error"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(powers->isChecked()) << "the switch shows what the server keeps";
    shoot(&window, QStringLiteral("3-change-failed"));
}
