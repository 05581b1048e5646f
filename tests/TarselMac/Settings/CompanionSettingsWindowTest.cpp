// The "Companion" tab of Settings in a real window over the real local server and companion programs: off,
// starting and running; a phone invited with full access, its QR code read back from the screen; a test
// phone that pairs through 127.0.0.1, is listed, is limited to chats and approvals and is unpaired, each
// change seen in what the phone may do; signed out; an invitation past its time.
#include "../AccessibleTree.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "Platform/QrCode.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/CompanionSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Settings/StackedSettingsNote.h"
#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/SignIn/SignInClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "support/FreePorts.h"
#include "support/RequiredTools.h"
#include "support/WindowStill.h"
#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

const QString repo = QString::fromLocal8Bit(qgetenv("TARSEL_SOURCE_DIR"));

QString screenshotFolder()
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("."));
    return folder.path();
}

QString shoot(QWidget &window, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const QString path = screenshotFolder() + u'/' + name + u".png"_qs;
    EXPECT_TRUE(shot.save(path));
    return path;
}

// The phone's status line for one command of the test device.
QString device(const QStringList &arguments)
{
    QProcess process;
    process.setProgram(QStandardPaths::findExecutable(u"node"_qs));
    process.setArguments(QStringList{repo + u"/tests/TarselMac/Settings/companion-test-device.mjs"_qs} +
                         arguments);
    process.start();
    if (!process.waitForFinished(20000))
        return u"timeout"_qs;
    const QString error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return error.isEmpty() ? out : out + u" / "_qs + error;
}

// Opens a tool button's menu as a person does and clicks the item once the menu is on screen. The menu
// runs its own event loop while it is open, so the click comes from a timer that looks for it.
void chooseFromMenu(QToolButton *button, const QString &item)
{
    bool chosen = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMenu *menu = button->menu();
        if (!menu->isVisible() || !menu->windowHandle() || !menu->windowHandle()->isExposed())
            return;
        look.stop();
        for (QAction *action : menu->actions()) {
            if (action->text() == item)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
        if (menu->isVisible())
            menu->close();
        chosen = true;
    });
    look.start();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return chosen; }))
        << "the menu of " << button->objectName().toStdString() << " never showed";
}

} // namespace

TEST(CompanionSettingsWindow, pairsAPhoneAndManagesItsAccess)
{
    const QString node = QStandardPaths::findExecutable(u"node"_qs);
    ASSERT_FALSE(node.isEmpty()) << "no node";
    const QString serverEntry = repo + u"/dist-server/index.js"_qs;
    const QString companionEntry = repo + u"/dist-companion/index.js"_qs;
    if (!QFileInfo::exists(serverEntry) || !QFileInfo::exists(companionEntry)) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "run npm run build first";
        GTEST_SKIP() << "run npm run build first";
    }
    ASSERT_FALSE(QStandardPaths::findExecutable(u"zbarimg"_qs).isEmpty())
        << "scripts/install-deps installs zbar-tools";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    LocalServiceLayout layout;
    layout.node = node;
    layout.serverEntry = serverEntry;
    layout.companionEntry = companionEntry;
    layout.staticDir = folder.filePath(u"static"_qs);
    layout.userData = folder.filePath(u"user-data"_qs);
    layout.dataRoot = folder.filePath(u"data"_qs);
    layout.companionData = folder.filePath(u"companion"_qs);
    layout.nodeRuntime = NodeRuntime{node, NodeVersion{20, 0, 0}, NodeRuntime::Source::processPath};
    const int port = TestSupport::freePort();
    LocalServices::Options options;
    options.environment = {{u"PATH"_qs, qEnvironmentVariable("PATH")}, {u"HOME"_qs, folder.path()}};
    options.secrets = std::make_shared<ProviderSecretStore>(
        std::make_shared<SystemProviderSecretStorage>(std::make_shared<TestSupport::MemoryKeychain>()));
    options.ports = {port};
    options.probePorts = {port};
    QStringList log;
    LocalServices services(
        layout, std::nullopt, [&log](const QString &line) { log << line; }, options);

    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = &SessionRoot::open;
    collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
    LiveSessionModel live(std::move(collaborators));

    SettingsWindow window(&services, SettingsSessionLinks::of(&live));
    window.resize(720, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTabBar *tabBar = window.tabs()->tabBar();
    for (int i = 0; i < tabBar->count(); ++i) {
        if (tabBar->tabText(i) == u"Companion"_qs)
            QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(i).center());
    }
    auto *page = window.findChild<CompanionSettingsView *>();
    ASSERT_TRUE(page && waitUntil([&] { return page->isVisible(); }));
    auto *title = page->findChild<QLabel *>(u"companion-status-title"_qs);
    auto *toggle = page->findChild<QCheckBox *>(u"companion-toggle"_qs);
    auto *spinner = page->findChild<QProgressBar *>(u"companion-starting"_qs);
    auto *pairing = page->findChild<QWidget *>(u"companion-pairing"_qs);
    auto *full = page->findChild<QPushButton *>(u"companion-pair-full"_qs);
    auto *limited = page->findChild<QPushButton *>(u"companion-pair-approvals"_qs);
    auto *signIn = page->findChild<QLabel *>(u"companion-pairing-sign-in"_qs);
    ASSERT_TRUE(title && toggle && spinner && pairing && full && limited && signIn);

    // Off: no pairing, and every control has a name a screen reader speaks.
    EXPECT_EQ(title->text(), u"Companion is off"_qs);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(pairing->isVisible());
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList{});
    shoot(window, u"off"_qs);

    // The server first; then the switch starts the companion, toggled as a screen reader toggles it (which
    // sets the state without a click).
    runTask(services.startAtLaunch(), 60s);
    ASSERT_TRUE(services.server().is(LocalServicePhase::Kind::running)) << log.join(u'\n').toStdString();
    ASSERT_TRUE(AccessibleTree::toggle(toggle));
    ASSERT_TRUE(waitUntil([&] { return title->text() == u"Starting companion…"_qs; }, 5s));
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    shoot(window, u"starting"_qs);
    ASSERT_TRUE(waitUntil([&] { return title->text() == u"Ready to pair"_qs; }, 30s))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(pairing->isVisible());

    // At the window's narrowest the pairing choices still fit: nothing scrolls sideways.
    window.resize(SettingsWindow::minimumWidth, 900);
    auto *scroller = page->findChild<QScrollArea *>();
    ASSERT_TRUE(scroller);
    const auto widest = [&]() -> QString {
        QString named;
        int most = 0;
        for (QWidget *child : scroller->widget()->findChildren<QWidget *>()) {
            if (child->isVisibleTo(page) && child->minimumSizeHint().width() > most) {
                most = child->minimumSizeHint().width();
                named = QString::fromLatin1(child->metaObject()->className()) + u' ' + child->objectName();
            }
        }
        return named + u' ' + QString::number(most) + u" of " +
               QString::number(scroller->viewport()->width());
    };
    EXPECT_TRUE(waitUntil([&] { return !scroller->horizontalScrollBar()->isVisible(); }, 2s))
        << widest().toStdString();
    window.resize(720, 900);

    // Signed out: only full access, with the sentence saying why.
    EXPECT_TRUE(full->isEnabled());
    EXPECT_FALSE(limited->isEnabled());
    EXPECT_TRUE(signIn->isVisible());
    shoot(window, u"running-signed-out"_qs);

    const ZerezuvAccount account =
        runTask(SignInClient::signIn(services.serverURL()->toString(), u"companion-window@example.test"_qs,
                                     u"correct horse battery staple"_qs, SignInClient::SignInMode::signUp),
                30s);
    live.connect(account);
    ASSERT_TRUE(waitUntil([&] { return limited->isEnabled(); }));
    EXPECT_FALSE(signIn->isVisible());
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList{});

    // "Full access": the invitation with its QR code, which reads back as exactly the pairing link.
    QTest::mouseClick(full, Qt::LeftButton);
    auto *qr = page->findChild<QLabel *>(u"companion-pairing-qr"_qs);
    auto *countdown = page->findChild<QLabel *>(u"companion-pairing-countdown"_qs);
    ASSERT_TRUE(qr && countdown);
    ASSERT_TRUE(waitUntil([&] { return qr->isVisible(); }, 15s)) << log.join(u'\n').toStdString();
    ASSERT_TRUE(services.companionStatus() && services.companionStatus()->pairing);
    const std::optional<QUrl> link = services.companionStatus()->pairingLink(Platform::computerName());
    ASSERT_TRUE(link);
    // The invitation's short code pairs nothing (the phone sends only the token of the QR code), so neither
    // the screen nor a screen reader offers it as if it were checked.
    const QString shortCode = services.companionStatus()->pairing->code;
    for (const QLabel *label : page->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(shortCode) || label->accessibleName().contains(shortCode))
            << label->objectName().toStdString();
    EXPECT_TRUE(countdown->text().startsWith(u"Expires in "_qs)) << countdown->text().toStdString();
    EXPECT_TRUE(qr->isVisible());
    const QString shot = shoot(window, u"invitation"_qs);
    QProcess zbar;
    zbar.start(QStandardPaths::findExecutable(u"zbarimg"_qs), {u"--quiet"_qs, u"--raw"_qs, shot});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link->toString(QUrl::FullyEncoded));

    // The phone pairs through 127.0.0.1 and is listed; with full access it may read the teammates.
    const QString state = folder.filePath(u"phone.json"_qs);
    ASSERT_EQ(device({u"pair"_qs, link->toString(QUrl::FullyEncoded), state}), u"200"_qs);
    ASSERT_TRUE(waitUntil(
        [&] { return services.companionStatus() && services.companionStatus()->devices.size() == 1; }, 15s));
    auto *count = page->findChild<QLabel *>(u"companion-device-count"_qs);
    ASSERT_TRUE(waitUntil([&] { return count->text() == u"1"_qs; }));
    EXPECT_EQ(count->accessibleName(), u"1 paired devices"_qs);
    const QString id = services.companionStatus()->devices.first().id;
    auto *manage = page->findChild<QToolButton *>(u"companion-device-manage-"_qs + id);
    ASSERT_TRUE(manage);
    EXPECT_EQ(manage->accessibleName(), u"Manage Test phone"_qs);
    EXPECT_EQ(device({u"call"_qs, state, u"GET"_qs, u"/api/bots"_qs}), u"200"_qs);
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList{});
    shoot(window, u"paired"_qs);

    // "Limit to chats and approvals": making a teammate is refused.
    chooseFromMenu(manage, u"Limit to chats and approvals"_qs);
    ASSERT_TRUE(waitUntil(
        [&] { return services.companionStatus()->devices.first().access == u"approvals"_qs; }, 15s));
    EXPECT_EQ(device({u"call"_qs, state, u"POST"_qs, u"/api/bots"_qs, u"{\"name\":\"Scout\"}"_qs}),
              u"403"_qs);
    shoot(window, u"limited"_qs);

    // "Unpair device…" and "Unpair": the phone's next call is refused as unknown.
    manage = page->findChild<QToolButton *>(u"companion-device-manage-"_qs + id);
    chooseFromMenu(manage, u"Unpair device…"_qs);
    auto *confirmation = page->findChild<QMessageBox *>(u"companion-unpair-confirmation"_qs);
    ASSERT_TRUE(confirmation && waitUntil([&] { return confirmation->isVisible(); }));
    EXPECT_EQ(confirmation->informativeText(), u"Test phone will lose access to this computer."_qs);
    QTest::mouseClick(confirmation->findChild<QPushButton *>(u"companion-unpair-confirm"_qs), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return services.companionStatus()->devices.isEmpty(); }, 15s));
    EXPECT_EQ(device({u"call"_qs, state, u"GET"_qs, u"/api/bots"_qs}), u"401"_qs);
    auto *noDevices = page->findChild<QLabel *>(u"companion-no-devices"_qs);
    EXPECT_TRUE(waitUntil([&] { return noDevices->isVisible(); }));

    // An invitation past its time stays on screen, its countdown in the error ink.
    QTest::mouseClick(full, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qr->isVisible(); }, 15s));
    page->setClock([] { return QDateTime::currentMSecsSinceEpoch() + 3 * 60 * 1000; });
    EXPECT_EQ(countdown->text(), u"Code may have expired"_qs);
    EXPECT_EQ(countdown->palette().color(QPalette::WindowText),
              TarselAppearance::errorInk().resolve(countdown));
    shoot(window, u"expired"_qs);

    EXPECT_TRUE(runTask(services.stopAll(), 30s));
}
