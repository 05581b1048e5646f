// The sign-in screen in a real window: typed into as a person would, with screenshots of each stage.
#include "TarselMac/SignIn/SignInCodeBoxes.h"
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/SignIn/SignInViewFakes.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;

namespace {

QString screenshotPath(const QString &name)
{
    // Static, so the folder outlives each call and is removed when the program ends. It is used
    // when the environment variable is unset or empty.
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("SignInView"));
    return folder.filePath(QStringLiteral("SignInView/") + name + QStringLiteral(".png"));
}

// What the screen shows of the window, as a person sees it.
void shoot(QWidget &window, const QString &name)
{
    // A failed ASSERT leaves only this function. The test records the failure and goes on to its
    // next step.
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    // Grabs from the screen rather than rendering the widget, so the window has to be exposed and
    // at rest first.
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(screenshotPath(name)));
}

} // namespace

TEST(SignInViewWindow, SignInStagesInARealWindow)
{
    SignInViewFakes::SignIn signIn(SignInViewFakes::realSleep());
    SignInViewModel &model = signIn.model;
    NativeSignInCoordinator &coordinator = signIn.coordinator;
    const QList<SignInInputs> &attempts = signIn.attempts;
    SignInView view(&model, [] {});
    view.resize(1040, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Without an active window QApplication::focusWidget() can be null, and the typing below goes
    // to whatever it returns.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    // Focus starts in the e-mail field: typing goes there.
    QTest::keyClicks(QApplication::focusWidget(), "ada@example.test");
    EXPECT_EQ(model.email(), "ada@example.test");
    auto *switchMode = view.findChild<QPushButton *>("signIn.switchMode");
    // The waits are real here, so the offer of passwords arrives some time after the window opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return switchMode->isVisible(); }, 5000)) << "passwords offered";
    shoot(view, "email-wide");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.stage() == SignInViewModel::Stage::verification; }, 5000));
    // The stage changes in the model first and focus may follow later. Typing before the boxes
    // have focus would lose characters.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == view.findChild<SignInCodeBoxes *>()->input(); }, 5000))
        << "the code is not where typing goes";
    // The boxes drop the hyphen and raise the letters, so eight typed characters give the seven of
    // ABCD123. That is one short of a full code, and nothing is sent yet.
    QTest::keyClicks(QApplication::focusWidget(), "abcd-123");
    EXPECT_EQ(model.password(), "ABCD123");
    shoot(view, "verification-wide");
    // The eighth character completes the code and sends it without Return.
    QTest::keyClicks(QApplication::focusWidget(), "4");
    // An attempt is recorded before its refusal is thrown, so the count alone would let the test
    // run ahead of the coordinator.
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts.size() == 1 && !coordinator.isBusy(); }, 5000));
    EXPECT_EQ(attempts[0].password, "ABCD1234");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.errorLine().has_value(); }, 5000));
    EXPECT_TRUE(model.password().isEmpty()) << "a refused code empties the boxes";
    shoot(view, "verification-refused");

    // Back to the e-mail stage, then to passwords, in a narrow window.
    auto *differentEmail = view.findChild<QPushButton *>();
    // This button is picked by its text, which must match exactly.
    for (QPushButton *button : view.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Use a different email"))
            differentEmail = button;
    }
    QTest::mouseClick(differentEmail, Qt::LeftButton);
    EXPECT_EQ(model.stage(), SignInViewModel::Stage::email);
    QTest::mouseClick(switchMode, Qt::LeftButton);
    EXPECT_EQ(model.stage(), SignInViewModel::Stage::password);
    view.resize(800, 720);
    // The window system may deliver the new size later, so the compact layout is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isWideLayout(); }, 5000));
    EXPECT_FALSE(view.isWideLayout());
    shoot(view, "password-compact");
}
