// The whole application in this process, with its own local services on a fresh data folder and the
// Secret Service of scripts/with-keyring: the sign-in screen offers passwords once the embedded server
// runs, "Create a new account" signs up, and the window goes on to the signed-in slot.
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/Window/GateView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "support/TaskRunner.h"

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

using namespace TarselMac;
using TestSupport::waitUntil;

namespace {

void shoot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QApplication::processEvents();
    QDir().mkpath(folder);
    window->screen()->grabWindow(window->winId()).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QPushButton *button(QWidget *root, const char *name)
{
    return root->findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

TEST(SignUpWindow, aNewAccountFromTheSignInScreenReachesTheSignedInSlot)
{
    const QString source = QStringLiteral(TARSEL_SOURCE_DIR);
    const bool ci = qEnvironmentVariable("CI") == u"true";
    if (!QFile::exists(source + QStringLiteral("/dist-server/index.js"))) {
        if (ci)
            FAIL() << "dist-server is not built";
        GTEST_SKIP() << "dist-server is not built (npm run build)";
    }
    // The saved session goes to a Secret Service: run this test again inside a private one.
    if (qEnvironmentVariable("TARSEL_SIGN_UP_IN_KEYRING") != u"1") {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARSEL_SIGN_UP_IN_KEYRING"), QStringLiteral("1"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setStandardInputFile(QProcess::nullDevice());
        child.start(
            source + QStringLiteral("/scripts/with-keyring"),
            {QCoreApplication::applicationFilePath(),
             QStringLiteral(
                 "--gtest_filter=SignUpWindow.aNewAccountFromTheSignInScreenReachesTheSignedInSlot")});
        ASSERT_TRUE(child.waitForFinished(170000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        return;
    }

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("TARSEL_REPO_ROOT", source.toUtf8());
    qputenv("ZUV_DATA_DIR", data.filePath(QStringLiteral("server")).toUtf8());
    TarselMacApp::Factories factories = TarselMacApp::Factories::system();
    TarselMacApp app({QStringLiteral("TarselMac")}, factories);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return !app.mainWindows().isEmpty(); }));
    QMainWindow *window = app.mainWindows().first();
    window->resize(1040, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Before the server runs the screen offers codes only; once it runs, passwords too.
    auto *signIn = window->findChild<SignInView *>();
    ASSERT_TRUE(signIn);
    QPushButton *switchMode = button(window, "signIn.switchMode");
    ASSERT_TRUE(switchMode);
    ASSERT_TRUE(waitUntil([&] { return switchMode->isVisible(); }, std::chrono::seconds(60)))
        << "\"Use a password instead\" never appeared";
    shoot(window, QStringLiteral("sign-in"));
    QTest::mouseClick(switchMode, Qt::LeftButton);
    auto *email = window->findChild<QLineEdit *>(QStringLiteral("signIn.email"));
    auto *password = window->findChild<QLineEdit *>(QStringLiteral("signIn.password"));
    auto *create = window->findChild<QCheckBox *>(QStringLiteral("signIn.createAccount"));
    ASSERT_TRUE(email && password && create);
    QTest::keyClicks(email, "first@example.test");
    QTest::keyClicks(password, "correct horse battery");
    QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(8, create->height() / 2)); // on its box
    QPushButton *submit = button(window, "signIn.continue");
    ASSERT_EQ(submit->text(), QStringLiteral("Create account"));
    QTest::qWait(500); // the stage change fades in
    shoot(window, QStringLiteral("sign-up"));
    QTest::mouseClick(submit, Qt::LeftButton);

    auto *gate = window->findChild<GateView *>();
    ASSERT_TRUE(gate);
    ASSERT_TRUE(waitUntil([&] { return gate->slot() == GateView::Slot::shell; }, std::chrono::seconds(30)))
        << "the window never reached the signed-in slot";
    EXPECT_TRUE(app.live()->account().has_value());
    shoot(window, QStringLiteral("signed-in"));

    auto stopping = app.services()->stopAll();
    EXPECT_TRUE(TestSupport::runTask(std::move(stopping), std::chrono::seconds(30)));
}
