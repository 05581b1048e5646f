// The application as a citizen of a Linux desktop, in real windows on the test display and on a private
// session bus (tests/support/with-session-bus.sh) where the test plays the desktop portal:
// - dark mode: with the portal saying dark, every window (main, Settings, dialogs) shows the dark palette,
//   and a change of the portal's setting while running repaints them all;
// - the keys: Ctrl+W closes a window, Escape closes Settings and a sheet, the Help menu lists the
//   shortcuts as Linux writes them; Routines closed with Ctrl+W opens again from the Window menu;
// - window frames: a closed window comes back where it was; a saved frame larger than the screen is
//   clamped into it;
// - the real executable: its window names the desktop entry's class, carries the mascot icon, and fits the
//   screen at a scale of 1.5.
#include "TarselMac/App/AppFakes.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/App/TarselMacApplicationDelegate.h"
#include "TarselMac/App/WindowCommands.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Mascot/MascotAppIcon.h"
#include "TarselMac/Routines/RoutinesWindow.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "support/TaskRunner.h"
#include "support/WindowStill.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;

const QString portalService = u"org.freedesktop.portal.Desktop"_qs;
const QString portalPath = u"/org/freedesktop/portal/desktop"_qs;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_qs;

// The desktop portal's settings, as the desktop serves them: "color-scheme" of org.freedesktop.appearance
// (1 dark, 2 light), read with Read and announced with SettingChanged.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(uint scheme)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_qs))
        , m_scheme(scheme)
    {
    }
    ~FakePortal() override
    {
        m_bus.unregisterService(portalService);
        m_bus.unregisterObject(portalPath);
        QDBusConnection::disconnectFromBus(u"fake-portal"_qs);
    }
    bool start()
    {
        return m_bus.isConnected() &&
               m_bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(portalService);
    }
    void change(uint scheme)
    {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, u"SettingChanged"_qs);
        signal << u"org.freedesktop.appearance"_qs << u"color-scheme"_qs
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_scheme)));
        m_bus.send(signal);
    }
    int reads = 0;

public Q_SLOTS:
    // The portal answers a value wrapped in a variant (some portals wrap it twice).
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        if (group == u"org.freedesktop.appearance"_qs && key == u"color-scheme"_qs)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_scheme))));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(true))));
    }

private:
    QDBusConnection m_bus;
    uint m_scheme;
};

QString screenshotPath(const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(u"."_qs);
    return folder.filePath(name + u".png"_qs);
}

// What the screen shows of a window.
QImage shoot(QWidget *window, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    EXPECT_TRUE(image.save(screenshotPath(name)));
    return image;
}

// The share of the image's pixels that are dark (lightness below 70).
double darkShare(const QImage &image)
{
    int dark = 0;
    int all = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            ++all;
            if (image.pixelColor(x, y).lightness() < 70)
                ++dark;
        }
    }
    return all ? double(dark) / all : 0;
}

// The application over fakes of its neighbours, following the desktop portal of the test's bus.
TarselMacApp::Factories appFactories(std::shared_ptr<Platform::Preferences> defaults)
{
    TarselMacApp::Factories f = AppFakes::factories(std::move(defaults));
    f.systemAppearance = [] { return SystemAppearance::fromDesktop(); };
    return f;
}

bool onPrivateBus()
{
    // with-session-bus.sh runs the test on a bus of its own: the portal of the test is the only one.
    if (!QDBusConnection::sessionBus().isConnected()) {
        ADD_FAILURE() << "no session bus: run through tests/support/with-session-bus.sh";
        return false;
    }
    return true;
}

// Starts the application signed out and returns its window once it shows the sign-in screen (null when it
// does not).
QMainWindow *signInWindow(TarselMacApp &app)
{
    app.start();
    if (app.mainWindows().size() != 1)
        return nullptr;
    QMainWindow *window = app.mainWindows().first();
    if (!QTest::qWaitForWindowExposed(window) ||
        !TestSupport::waitUntil([&] { return window->findChild<SignInView *>() != nullptr; }))
        return nullptr;
    return window;
}

TEST(LinuxDesktopWindow, darkModeReachesEveryWindowAndFollowsAChange)
{
    if (!onPrivateBus())
        return;
    FakePortal portal(1);
    ASSERT_TRUE(portal.start());
    auto defaults = std::make_shared<Platform::Preferences>();
    TarselMacApp app({u"Tarsel"_qs}, appFactories(defaults));
    // The live window, signed out: the sign-in screen.
    QMainWindow *window = signInWindow(app);
    ASSERT_TRUE(window);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return portal.reads > 0; }));
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return TarselAppearance::colorScheme(window) == ColorScheme::dark; }));
    EXPECT_GT(darkShare(shoot(window, u"dark-sign-in"_qs)), 0.7) << "the sign-in window is not dark";
    // The sign-in card is the panel colour of the dark appearance.
    auto *card = window->findChild<QWidget *>(u"signIn.card"_qs);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->styleSheet().contains(u"#18181b"_qs)) << card->styleSheet().toStdString();

    // Settings and a dialog take the dark palette too.
    app.showSettings();
    SettingsWindow *settings = app.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_GT(darkShare(shoot(settings, u"dark-settings"_qs)), 0.7) << "Settings is not dark";
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 50);

    settings->close();
}

TEST(LinuxDesktopWindow, aChangeOfThePortalWhileRunningReachesEveryWindow)
{
    if (!onPrivateBus())
        return;
    FakePortal portal(1);
    ASSERT_TRUE(portal.start());
    auto defaults = std::make_shared<Platform::Preferences>();
    TarselMacApp app({u"Tarsel"_qs}, appFactories(defaults));
    QMainWindow *window = signInWindow(app);
    ASSERT_TRUE(window);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return portal.reads > 0; }));
    auto *card = window->findChild<QWidget *>(u"signIn.card"_qs);
    app.showSettings();
    SettingsWindow *settings = app.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    // The desktop turns light while the application runs: every window follows at once.
    portal.change(2);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return TarselAppearance::colorScheme(window) == ColorScheme::light; }));
    EXPECT_LT(darkShare(shoot(window, u"light-after-change-sign-in"_qs)), 0.2)
        << "the main window stayed dark";
    EXPECT_LT(darkShare(shoot(settings, u"light-after-change-settings"_qs)), 0.2) << "Settings stayed dark";
    EXPECT_TRUE(card->styleSheet().contains(u"#ffffff"_qs)) << card->styleSheet().toStdString();
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);

    // And dark again, now in the demo, built while light.
    window->findChild<TarselWindowRoot *>()->setDemoMode(true);
    EXPECT_TRUE(TestSupport::waitUntilStill()) << "the demo never comes to rest";
    portal.change(1);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return TarselAppearance::colorScheme(window) == ColorScheme::dark; }));
    EXPECT_GT(darkShare(shoot(window, u"dark-demo"_qs)), 0.6) << "the demo stayed light";

    // The stored choice wins over the desktop in every window.
    defaults->setString(u"com.tarsel.TarselMac.appearance"_qs, u"light"_qs);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return TarselAppearance::colorScheme(window) == ColorScheme::light; }));
    EXPECT_LT(darkShare(shoot(settings, u"stored-light-settings"_qs)), 0.2);
    settings->close();
}

// Collects what the application warns about the desktop's appearance while it lives, and passes every
// message on.
class AppearanceWarnings {
public:
    AppearanceWarnings() { s_previous = qInstallMessageHandler(&AppearanceWarnings::handle); }
    ~AppearanceWarnings() { qInstallMessageHandler(s_previous); }
    QStringList taken() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg &&
            (QLatin1String(context.category) == QLatin1String("com.tarsel.appearance") ||
             message.contains(u"portal"_qs, Qt::CaseInsensitive)))
            s_lines << message;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

TEST(LinuxDesktopWindow, withoutAPortalTheWindowsStayLightUntilOneStarts)
{
    if (!onPrivateBus())
        return;
    // The desktop's own palette, as a first start finds it (an earlier test's application set its own).
    QApplication::setPalette(QApplication::style()->standardPalette());
    const AppearanceWarnings warnings;
    auto defaults = std::make_shared<Platform::Preferences>();
    TarselMacApp app({u"Tarsel"_qs}, appFactories(defaults));
    QMainWindow *window = signInWindow(app);
    ASSERT_TRUE(window);
    // Asserts that the windows stay light: the reads nobody serves fail with nothing to see, so a bounded
    // wait gives the bus time to answer them.
    QTest::qWait(500);
    EXPECT_EQ(TarselAppearance::colorScheme(window), ColorScheme::light);
    EXPECT_LT(darkShare(shoot(window, u"no-portal-sign-in"_qs)), 0.2)
        << "the window is dark without a portal";
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
    EXPECT_TRUE(warnings.taken().isEmpty()) << warnings.taken().join(u" | "_qs).toStdString();

    // A portal that the desktop starts later is followed as soon as it announces its scheme.
    FakePortal portal(2);
    ASSERT_TRUE(portal.start());
    portal.change(1);
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return TarselAppearance::colorScheme(window) == ColorScheme::dark; }));
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 50);
}

TEST(LinuxDesktopWindow, closeKeysHelpMenuAndShortcutsInLinuxForm)
{
    auto defaults = std::make_shared<Platform::Preferences>();
    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, appFactories(defaults));
    app.start();
    QMainWindow *window = app.mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The Help menu, and the shortcuts as Linux writes them (no Mac key symbols anywhere).
    auto *help = window->menuBar()->findChild<QMenu *>(u"menu.help"_qs);
    ASSERT_TRUE(help);
    EXPECT_EQ(window->menuBar()->actions().last()->menu(), help) << "Help is the last menu";
    QStringList helpItems;
    for (QAction *action : help->actions())
        helpItems << action->text();
    EXPECT_EQ(helpItems, (QStringList{u"Keyboard Shortcuts"_qs, u"Show Welcome"_qs, u"About Tarsel"_qs}));
    EXPECT_FALSE(help->findChild<QAction *>(u"menu.showWelcome"_qs)->isEnabled())
        << "no live account in the demo";
    const QStringList menuLines = WindowCommands::shortcutLines(window->menuBar());
    for (const QString &expected :
         {u"Close Window\tCtrl+W"_qs, u"Ask Tarsel\tCtrl+1"_qs, u"Settings\u2026\tCtrl+,"_qs,
          u"Quit Tarsel\tCtrl+Q"_qs, u"Keyboard Shortcuts\tF1"_qs})
        EXPECT_TRUE(menuLines.contains(expected))
            << expected.toStdString() << " in " << menuLines.join(u" | ").toStdString();
    // The sheet lists the menus' keys, then every key the application answers outside them, the voice
    // shortcuts as they are set.
    const QStringList lines = menuLines + WindowCommands::shortcutLines(WindowCommands::keysOutsideMenus(
                                              app.summon()->preferences().shortcut.displayText(),
                                              app.dictateAnywhere()->preferences().shortcut.displayText()));
    for (const QString &expected :
         {u"Stop the reply\tEsc"_qs, u"New line in a message\tShift+Return"_qs, u"Send message\tReturn"_qs,
          u"Summon Tarsel\tAlt+Space"_qs, u"Dictate into any app (hold)\tAlt+Meta+Space"_qs,
          u"Show Teammates\tCtrl+Meta+2"_qs})
        EXPECT_TRUE(lines.contains(expected))
            << expected.toStdString() << " in " << lines.join(u" | ").toStdString();
    // F1 opens it.
    QTest::keyClick(window, Qt::Key_F1);
    QDialog *list = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        list = window->findChild<QDialog *>(u"keyboardShortcuts"_qs);
        return list && list->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(list->windowTitle(), u"Keyboard Shortcuts"_qs);
    // One row per command, its keys in one column: every key cell starts at the same x, right of the
    // widest command, on the line of its command.
    const QList<QLabel *> commands = list->findChildren<QLabel *>(u"keyboardShortcuts-command"_qs);
    const QList<QLabel *> keyCells = list->findChildren<QLabel *>(u"keyboardShortcuts-keys"_qs);
    ASSERT_EQ(commands.size(), lines.size());
    ASSERT_EQ(keyCells.size(), lines.size());
    QWidget *table = list->findChild<QWidget *>(u"keyboardShortcuts-table"_qs);
    ASSERT_TRUE(table);
    const auto inTable = [table](const QLabel *label) {
        return QRect(label->mapTo(table, QPoint(0, 0)), label->size());
    };
    const int keyColumn = inTable(keyCells.first()).left();
    for (int i = 0; i < lines.size(); ++i) {
        const QRect command = inTable(commands[i]);
        const QRect keys = inTable(keyCells[i]);
        EXPECT_EQ(commands[i]->text() + u'\t' + keyCells[i]->text(), lines[i]);
        EXPECT_EQ(keys.left(), keyColumn) << lines[i].toStdString();
        EXPECT_EQ(command.center().y(), keys.center().y()) << lines[i].toStdString();
        EXPECT_LT(command.left() + commands[i]->sizeHint().width(), keyColumn) << lines[i].toStdString();
        // Nothing is cut: each cell is as wide as its text and inside the visible sheet.
        EXPECT_GE(keys.width(), keyCells[i]->sizeHint().width()) << lines[i].toStdString();
        EXPECT_LE(keyCells[i]->mapTo(list, QPoint(keys.width(), 0)).x(), list->width())
            << lines[i].toStdString();
        EXPECT_FALSE(keyCells[i]->accessibleName().isEmpty());
        EXPECT_FALSE(keyCells[i]->text().contains(QRegularExpression(u"[\u2303\u2318\u2325\u21e7]"_qs)));
    }
    EXPECT_FALSE(list->findChild<QWidget *>(u"keyboardShortcuts-close"_qs)->accessibleName().isEmpty());
    TarselAppearance::setColorScheme(list, ColorScheme::light);
    QApplication::processEvents();
    shoot(list, u"keyboard-shortcuts-light"_qs);
    TarselAppearance::setColorScheme(list, ColorScheme::dark);
    QApplication::processEvents();
    shoot(list, u"keyboard-shortcuts-dark"_qs);
    // Escape closes a sheet.
    QTest::keyClick(list, Qt::Key_Escape);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !window->findChild<QDialog *>(u"keyboardShortcuts"_qs); }));
    // F1 opens the same list, where Linux desktops look for help.
    EXPECT_TRUE(lines.contains(u"Keyboard Shortcuts\tF1"_qs)) << lines.join(u" | ").toStdString();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F1);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        list = window->findChild<QDialog *>(u"keyboardShortcuts"_qs);
        return list && list->isVisible();
    })) << "F1 opened no list";
    QTest::keyClick(list, Qt::Key_Escape);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !window->findChild<QDialog *>(u"keyboardShortcuts"_qs); }));
    // About Tarsel names the version this build was made as.
    help->findChild<QAction *>(u"menu.about"_qs)->trigger();
    QMessageBox *about = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        about = window->findChild<QMessageBox *>(u"aboutTarsel"_qs);
        return about && about->isVisible();
    }));
    EXPECT_TRUE(QRegularExpression(u"\\ATarsel (\\d+\\.\\d+\\.\\d+|Development build)\\z"_qs)
                    .match(about->text())
                    .hasMatch())
        << about->text().toStdString();
    shoot(about, u"about"_qs);
    QTest::keyClick(about, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !window->findChild<QMessageBox *>(u"aboutTarsel"_qs); }));

    // Settings and Routines carry no menu bar of their own, and the workspace keys work from them: Ctrl+4
    // opens Routines from Settings.
    app.showSettings();
    SettingsWindow *settings = app.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    EXPECT_FALSE(settings->findChild<QMenuBar *>()) << "Settings has a menu bar";
    shoot(settings, u"settings-without-a-menu-bar"_qs);
    QTest::keyClick(settings, Qt::Key_4, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return app.routinesWindow() && app.routinesWindow()->isVisible();
    })) << "Ctrl+4 in Settings opened no Routines";
    EXPECT_FALSE(app.routinesWindow()->findChild<QMenuBar *>()) << "Routines has a menu bar";
    shoot(app.routinesWindow(), u"routines-without-a-menu-bar"_qs);
    app.routinesWindow()->close();

    // Escape and Ctrl+W close Settings.
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !settings->isVisible(); }))
        << "Escape left Settings open";
    app.showSettings();
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !settings->isVisible(); }))
        << "Ctrl+W left Settings open";

    // Ctrl+W closes the main window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPointer<QMainWindow> closing(window);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !closing || !closing->isVisible(); }))
        << "Ctrl+W left the window open";
}

// Routines closed with Ctrl+W opens again from Window → Routines, chosen with the pointer as a person does,
// and closing it neither ends the application nor asks it to, nor closes the main window when the key is
// held down.
TEST(LinuxDesktopWindow, routinesOpensAgainAfterCtrlWAndTheApplicationStays)
{
    auto defaults = std::make_shared<Platform::Preferences>();
    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, appFactories(defaults));
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QSignalSpy replied(app.applicationDelegate(), &TarselMacApplicationDelegate::terminationReplied);
    app.start();
    QMainWindow *window = app.mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *windowMenu = window->menuBar()->findChild<QMenu *>(u"menu.window"_qs);
    ASSERT_TRUE(windowMenu);
    QAction *routinesItem = windowMenu->findChild<QAction *>(u"menu.routines"_qs);
    ASSERT_TRUE(routinesItem);
    const auto chooseRoutines = [&] {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QMenuBar *bar = window->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(windowMenu->menuAction()).center());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return windowMenu->isVisible(); }));
        QTest::mouseClick(windowMenu, Qt::LeftButton, {}, windowMenu->actionGeometry(routinesItem).center());
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        chooseRoutines();
        if (HasFatalFailure())
            return;
        QWidget *routines = app.routinesWindow();
        ASSERT_TRUE(routines);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return routines->isVisible(); }))
            << "Window → Routines opened nothing";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(routines));
        routines->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(routines));
        // Held down, as an automation tool that sends a key to a window by its id can leave it: the press
        // closes Routines, and its repeats reach the main window once that takes the focus back.
        QTest::simulateEvent(routines, true, Qt::Key_W, Qt::ControlModifier, QString(), false);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !routines->isVisible(); })) << "Ctrl+W left it open";
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        for (int repeat = 0; repeat < 3; ++repeat)
            QTest::simulateEvent(window, true, Qt::Key_W, Qt::ControlModifier, QString(), true);
        QTest::simulateEvent(window, false, Qt::Key_W, Qt::ControlModifier, QString(), false);
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible()) << "Ctrl+W in Routines closed the main window";
    }
    chooseRoutines();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return app.routinesWindow() && app.routinesWindow()->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(lastClosed.count(), 0) << "the application was told its last window closed";
    EXPECT_EQ(replied.count(), 0) << "the application was asked to quit";
    shoot(app.routinesWindow(), u"routines-reopened"_qs);

    // The main window closed first, Routines last: closing Routines is not the application's last window
    // closing (which ends it), and Routines opens again afterwards.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPointer<QMainWindow> closing(window);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !closing || !closing->isVisible(); }));
    QWidget *routines = app.routinesWindow();
    ASSERT_TRUE(routines && routines->isVisible());
    const qsizetype afterMain = lastClosed.count();
    routines->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(routines));
    QTest::keyClick(routines, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !routines->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(lastClosed.count(), afterMain)
        << "closing Routines told the application its last window closed";
    app.openWindow(u"routines"_qs);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return routines->isVisible(); }));
}

TEST(LinuxDesktopWindow, windowFramesComeBackClampedToTheScreen)
{
    auto defaults = std::make_shared<Platform::Preferences>();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect chosen(available.topLeft() + QPoint(90, 70), QSize(900, 700));
    {
        TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, appFactories(defaults));
        app.start();
        QMainWindow *window = app.mainWindows().first();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->setGeometry(chosen);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window->geometry() == chosen; }));
        window->close();
    }
    {
        // The next start opens the window where it was; a second window steps down from it.
        TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, appFactories(defaults));
        app.start();
        QMainWindow *window = app.mainWindows().first();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->geometry(), chosen);
        QMainWindow *second = app.openMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
        EXPECT_EQ(second->geometry().topLeft(), chosen.topLeft() + QPoint(28, 28));
        EXPECT_TRUE(available.contains(second->geometry()));
    }
    // A frame saved on a larger screen comes back inside this one.
    defaults->setString(u"com.tarsel.TarselMac.windowFrame.main"_qs, u"-400,-300,5000,4000"_qs);
    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, appFactories(defaults));
    app.start();
    QMainWindow *window = app.mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(available.contains(window->geometry()))
        << window->geometry().x() << ',' << window->geometry().y() << ' ' << window->geometry().width() << 'x'
        << window->geometry().height();
    shoot(window, u"clamped-frame"_qs);
}

// The windows of the real executable on the test display: `xwininfo -root -tree` names them.
QStringList windowIdsNamed(const QString &title)
{
    QProcess tree;
    tree.start(u"xwininfo"_qs, {u"-root"_qs, u"-tree"_qs});
    if (!tree.waitForFinished(5000))
        return {};
    QStringList ids;
    static const QRegularExpression line(u"^\\s*(0x[0-9a-f]+) \"([^\"]*)\": \\("_qs);
    for (const QString &text : QString::fromUtf8(tree.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch() && match.captured(2) == title)
            ids << match.captured(1);
    }
    return ids;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The value of a key in the shipped desktop entry.
QString desktopEntryValue(const QString &key)
{
    QFile entry(QStringLiteral(TARSEL_SOURCE_DIR "/packaging/linux/com.tarsel.TarselMac.desktop.in"));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

struct RealApplication {
    QTemporaryDir config; // a first start: no saved window frames
    QProcess process;
    QString windowId;

    explicit RealApplication(const QString &scale)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_qs, config.path());
        if (!scale.isEmpty())
            environment.insert(u"QT_SCALE_FACTOR"_qs, scale);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TARSEL_MAC_PATH), {u"--tarsel-demo"_qs});
    }
    // The top-level window: the one named Tarsel that carries a window class.
    bool waitForWindow()
    {
        if (!process.waitForStarted(10000))
            return false;
        const auto found = [&] {
            for (const QString &id : windowIdsNamed(u"Tarsel"_qs)) {
                if (run(u"xprop"_qs, {u"-id"_qs, id, u"WM_CLASS"_qs}).contains(u"WM_CLASS(STRING)"_qs))
                    windowId = id;
            }
            return !windowId.isEmpty();
        };
        return TestSupport::waitUntil(found, std::chrono::seconds(20));
    }
    // Until that window is on the screen, as a person first sees it.
    bool waitUntilViewable() const
    {
        return TestSupport::waitUntil(
            [&] {
                return run(u"xwininfo"_qs, {u"-id"_qs, windowId}).contains(u"Map State: IsViewable"_qs);
            },
            std::chrono::seconds(20));
    }
    ~RealApplication()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST(LinuxDesktopWindow, theRealWindowNamesItsEntryAndCarriesTheMascot)
{
    RealApplication app{QString()};
    ASSERT_TRUE(app.waitForWindow()) << "no window named Tarsel";
    ASSERT_TRUE(app.waitUntilViewable()) << "the window never shows";

    // The window's class is the one the desktop entry names, so docks match window and entry.
    const QString wmClass = run(u"xprop"_qs, {u"-id"_qs, app.windowId, u"WM_CLASS"_qs});
    const QString entryClass = desktopEntryValue(u"StartupWMClass"_qs);
    ASSERT_FALSE(entryClass.isEmpty());
    EXPECT_TRUE(wmClass.contains(u'"' + entryClass + u'"')) << wmClass.toStdString();
    EXPECT_EQ(desktopEntryValue(u"Icon"_qs), QLatin1String(MascotAppIcon::themeName));

    // The window carries the mascot as its icon: the largest image of _NET_WM_ICON, drawn out.
    const QString icon = run(u"xprop"_qs, {u"-id"_qs, app.windowId, u"-notype"_qs, u"-f"_qs,
                                           u"_NET_WM_ICON"_qs, u"32c"_qs, u"_NET_WM_ICON"_qs});
    static const QRegularExpression number(u"(\\d+)"_qs);
    QList<quint32> values;
    for (auto it = number.globalMatch(icon.section(u'=', 1)); it.hasNext();)
        values << it.next().captured(1).toUInt();
    QImage largest;
    for (qsizetype at = 0; at + 2 <= values.size();) {
        const int width = int(values[at]);
        const int height = int(values[at + 1]);
        if (width <= 0 || height <= 0 || at + 2 + qsizetype(width) * height > values.size())
            break;
        if (width > largest.width()) {
            largest = QImage(width, height, QImage::Format_ARGB32);
            for (int i = 0; i < width * height; ++i)
                largest.setPixel(i % width, i / width, values[at + 2 + i]);
        }
        at += 2 + qsizetype(width) * height;
    }
    ASSERT_FALSE(largest.isNull()) << "the window has no icon";
    ASSERT_TRUE(largest.scaled(128, 128).save(screenshotPath(u"window-icon"_qs)));
    EXPECT_EQ(largest.pixelColor(largest.width() / 2, largest.height() / 6), QColor(u"#f08a24"_qs))
        << "the icon is not the mascot";
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotPath(u"real-window"_qs)));
}

TEST(LinuxDesktopWindow, theFirstWindowFitsTheScreenAtAScaleOfOneAndAHalf)
{
    RealApplication app(u"1.5"_qs);
    ASSERT_TRUE(app.waitForWindow()) << "no window named Tarsel";
    ASSERT_TRUE(app.waitUntilViewable()) << "the window never shows";
    const QString info = run(u"xwininfo"_qs, {u"-id"_qs, app.windowId});
    const auto value = [&](const QString &name) {
        const QRegularExpression pattern(name + u":\\s+(-?\\d+)"_qs);
        return pattern.match(info).captured(1).toInt();
    };
    const QRect frame(value(u"Absolute upper-left X"_qs), value(u"Absolute upper-left Y"_qs),
                      value(u"Width"_qs), value(u"Height"_qs));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_FALSE(frame.isEmpty()) << info.toStdString();
    EXPECT_TRUE(screen.contains(frame))
        << "the window (" << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x' << frame.height()
        << ") outgrows the screen (" << screen.width() << 'x' << screen.height() << ')';
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotPath(u"scale-1.5"_qs)));
}

} // namespace

#include "LinuxDesktopWindowTest.moc"

// The real executable, its main window closed first and Routines last, each with Ctrl+W pressed on the
// display: closing Routines does not end the application (it did, quietly, as if asked to quit).
TEST(LinuxDesktopWindow, closingRoutinesLastLeavesTheApplicationRunning)
{
    RealApplication app{QString()};
    ASSERT_TRUE(app.waitForWindow()) << "no window named Tarsel";
    const auto shown = [](const QString &title) {
        return run(u"xdotool"_qs, {u"search"_qs, u"--onlyvisible"_qs, u"--name"_qs, u'^' + title + u'$'})
            .split(u'\n', Qt::SkipEmptyParts);
    };
    const auto press = [](const QString &window, const QString &keys) {
        run(u"xdotool"_qs, {u"windowfocus"_qs, u"--sync"_qs, window});
        // The application, another process, shows nothing of taking the focus: a bounded wait lets its
        // focus event arrive before the keys.
        QTest::qWait(200);
        run(u"xdotool"_qs, {u"key"_qs, keys});
    };
    // Ctrl+4 (Navigate → Routines) in the main window opens Routines.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shown(u"Tarsel"_qs).isEmpty(); }));
    press(app.windowId, u"ctrl+4"_qs);
    QStringList routines;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(routines = shown(u"Routines"_qs)).isEmpty(); }));
    press(app.windowId, u"ctrl+w"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown(u"Tarsel"_qs).isEmpty(); }))
        << "Ctrl+W left the main window open";
    ASSERT_EQ(app.process.state(), QProcess::Running) << "closing the main window ended the application";
    press(routines.first(), u"ctrl+w"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown(u"Routines"_qs).isEmpty(); }))
        << "Ctrl+W left Routines open";
    EXPECT_FALSE(TestSupport::waitUntil([&] { return app.process.state() != QProcess::Running; },
                                        std::chrono::seconds(3)))
        << "closing Routines ended the application";
}
