#pragma once

// The whole application in the test's process, with its own local services on a fresh data folder and
// the Secret Service of scripts/with-keyring: what the whole-application window tests share.

#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/Onboarding/OnboardingHost.h"
#include "TarselMac/Onboarding/OnboardingView.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/Window/GateView.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "support/TaskRunner.h"
#include "support/WindowStill.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "support/RequiredTools.h"
#include <functional>

namespace WholeApplication {

// Saves a grab of the window as NAME.png in the test's screenshot folder.
inline void shoot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QApplication::processEvents();
    QDir().mkpath(folder);
    window->screen()->grabWindow(window->winId()).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

inline QString sourceDir()
{
    return QStringLiteral(TARSEL_SOURCE_DIR);
}

// Whether the built server is there; a test without it fails under CI and is skipped elsewhere.
inline bool serverBuilt()
{
    return QFile::exists(sourceDir() + QStringLiteral("/dist-server/index.js"));
}

// The saved session goes to a Secret Service: outside a private one this runs the test named by `filter`
// again inside one, checks that it passed and answers true; inside, it answers false and the test goes on.
inline bool ranInPrivateKeyring(const QString &filter, int timeoutMs = 170000)
{
    if (qEnvironmentVariable("TARSEL_IN_PRIVATE_KEYRING") == u"1")
        return false;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARSEL_IN_PRIVATE_KEYRING"), QStringLiteral("1"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(sourceDir() + QStringLiteral("/scripts/with-keyring"),
                {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
    EXPECT_TRUE(child.waitForFinished(timeoutMs));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    return true;
}

// Whether the test's body goes on in this process: the built server must be there (its absence fails
// under CI and skips the test elsewhere), and the body runs inside a private Secret Service, so outside
// one the test named by `filter` is run again in one (ranInPrivateKeyring) and this process stops here.
inline bool runsHere(const QString &filter, int timeoutMs = 170000)
{
    if (!serverBuilt()) {
        if (TestSupport::toolsMustBePresent())
            ADD_FAILURE() << "dist-server is not built";
        else
            [] { GTEST_SKIP() << "dist-server is not built (npm run build)"; }();
        return false;
    }
    return !ranInPrivateKeyring(filter, timeoutMs);
}

// The shown control under `root` (any window of the application) whose accessible name is `name`, as a
// screen reader finds it; the newest of several (replaced widgets linger, hidden, until their deletion).
template <typename T = QAbstractButton> T *named(QWidget *root, const QString &name)
{
    const QList<T *> all = root->findChildren<T *>();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->isVisible() && (*it)->accessibleName() == name)
            return *it;
    }
    return nullptr;
}

// The newest shown widget of that name under `root`: replaced widgets linger, hidden, until their deletion.
template <typename T = QWidget> T *newest(QWidget *root, const QString &name)
{
    const QList<T *> all = root->findChildren<T *>(name);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (!(*it)->isHidden())
            return *it;
    }
    return nullptr;
}

// The application on a fresh data folder, its first main window shown.
struct Running {
    QTemporaryDir data;
    std::unique_ptr<TarselMac::TarselMacApp> app;
    QMainWindow *window = nullptr;

    // How the application's objects are made: this machine's, changed by `adjust` when given.
    using AdjustFactories = std::function<void(TarselMac::TarselMacApp::Factories &)>;
    AdjustFactories adjust;

    // `prepare` gets the server's data folder before anything starts (to put settings files in it).
    // The window opens at the size the application gives it when `keepsFirstSize`, else at 1040 by 720.
    bool keepsFirstSize = false;

    explicit Running(const QHash<QString, QString> &serverEnvironment = {},
                     const std::function<void(const QString &serverData)> &prepare = {},
                     AdjustFactories adjustFactories = {}, bool keepFirstSize = false)
        : adjust(std::move(adjustFactories))
        , keepsFirstSize(keepFirstSize)
    {
        qputenv("TARSEL_REPO_ROOT", sourceDir().toUtf8());
        qputenv("ZUV_DATA_DIR", data.filePath(QStringLiteral("server")).toUtf8());
        if (prepare) {
            QDir().mkpath(data.filePath(QStringLiteral("server")));
            prepare(data.filePath(QStringLiteral("server")));
        }
        for (auto it = serverEnvironment.begin(); it != serverEnvironment.end(); ++it)
            qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
        launch();
    }

    ~Running() { stop(); }

    // Quits the application and starts it again on the same data folders, as a second start does.
    // `whileStopped` runs in between, when the local server has let go of its files.
    void restart(const std::function<void()> &whileStopped = {})
    {
        stop();
        app.reset();
        window = nullptr;
        if (whileStopped)
            whileStopped();
        launch();
    }

    void launch()
    {
        TarselMac::TarselMacApp::Factories factories = TarselMac::TarselMacApp::Factories::system();
        if (adjust)
            adjust(factories);
        app = std::make_unique<TarselMac::TarselMacApp>(QStringList{QStringLiteral("TarselMac")},
                                                        std::move(factories));
        app->start();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !app->mainWindows().isEmpty(); }));
        if (app->mainWindows().isEmpty())
            return;
        window = app->mainWindows().first();
        if (!keepsFirstSize)
            window->resize(1040, 720);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void stop()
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

    TarselMac::GateView *gate() const { return window->findChild<TarselMac::GateView *>(); }
    template <typename T> T *find(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Signs up on the embedded server from the sign-in screen ("Create a new account" on the password
    // stage, where the screen opens by itself: the embedded server sends no e-mail codes) and waits for the
    // signed-in shell. `shots` names the screenshots taken on the way.
    // A new account is greeted by the first-run welcome; unless `keepWelcome`, it is closed with Escape as a
    // person who wants the workspace does, and the account counts as welcomed.
    bool signUp(const QString &email, bool shots = false, bool keepWelcome = false)
    {
        auto *switchMode = find<QPushButton>("signIn.switchMode");
        auto *emailField = find<QLineEdit>("signIn.email");
        auto *password = find<QLineEdit>("signIn.password");
        auto *create = find<QCheckBox>("signIn.createAccount");
        if (!switchMode || !emailField || !password || !create) {
            ADD_FAILURE() << "no sign-in screen";
            return false;
        }
        if (!TestSupport::waitUntil([&] { return password->isVisible() && create->isVisible(); },
                                    std::chrono::seconds(60))) {
            ADD_FAILURE() << "the sign-in screen never moved to the password stage (it offers \""
                          << switchMode->text().toStdString() << "\")";
            return false;
        }
        if (switchMode->text() != QStringLiteral("Use an email code instead")) {
            ADD_FAILURE() << "the password stage offers \"" << switchMode->text().toStdString() << "\"";
            return false;
        }
        if (shots)
            shoot(window, QStringLiteral("sign-in"));
        QTest::keyClicks(emailField, email);
        QTest::keyClicks(password, "correct horse battery");
        QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(8, create->height() / 2)); // on its box
        QPushButton *submit = find<QPushButton>("signIn.continue");
        EXPECT_EQ(submit->text(), QStringLiteral("Create account"));
        // The password stage fades and slides in: the click and the grab come once it is in place.
        EXPECT_TRUE(TestSupport::waitUntilStill()) << TestSupport::runningAnimations().toStdString();
        if (shots)
            shoot(window, QStringLiteral("sign-up"));
        QTest::mouseClick(submit, Qt::LeftButton);
        if (!TestSupport::waitUntil([&] { return gate()->slot() == TarselMac::GateView::Slot::shell; },
                                    std::chrono::seconds(30))) {
            ADD_FAILURE() << "the window never reached the signed-in slot";
            return false;
        }
        auto *welcome = window->findChild<TarselMac::OnboardingHost *>();
        if (!welcome ||
            !TestSupport::waitUntil([&] { return welcome->view() != nullptr; }, std::chrono::seconds(10))) {
            ADD_FAILURE() << "a new account saw no welcome";
            return false;
        }
        if (keepWelcome)
            return true;
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_Escape);
        if (!TestSupport::waitUntil([&] { return welcome->isHidden(); })) {
            ADD_FAILURE() << "Escape did not close the welcome";
            return false;
        }
        return true;
    }

    // The shown control of the main window whose accessible name is `name`.
    template <typename T = QAbstractButton> T *named(const QString &name) const
    {
        return WholeApplication::named<T>(window, name);
    }

    // A signed-in window opens on "Ask Tarsel"; a person who wants the workspace (for a new account, its
    // first-agent welcome) picks "Workspace" in the sidebar. Fails the test unless the window opened on
    // Ask and the workspace then shows.
    bool openWorkspace()
    {
        auto *shell = window->findChild<TarselMac::LiveShellView *>();
        const auto detailIs = [shell](const QString &name) {
            return shell && shell->detailContent() && shell->detailContent()->objectName() == name;
        };
        if (!TestSupport::waitUntil(
                [&] { return detailIs(QStringLiteral("nativeAssistantConversation")); })) {
            ADD_FAILURE() << "the signed-in window did not open on Ask Tarsel";
            return false;
        }
        QAbstractButton *workspace = nullptr;
        if (!TestSupport::waitUntil([&] { return (workspace = named(QStringLiteral("Workspace"))); })) {
            ADD_FAILURE() << "the sidebar offers no Workspace";
            return false;
        }
        QTest::mouseClick(workspace, Qt::LeftButton);
        if (!TestSupport::waitUntil([&] { return detailIs(QStringLiteral("live-conversation")); })) {
            ADD_FAILURE() << "Workspace did not show the workspace";
            return false;
        }
        return true;
    }
};

} // namespace WholeApplication
