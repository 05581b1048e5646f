// The sign-in screen's widgets over its model: the two layouts by width, and each stage's title, fields,
// buttons and links with their ids.
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/SignIn/SignInCodeBoxes.h"
#include "TarselMac/SignIn/SignInViewFakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;

namespace {

// Members build on one another in order: the sleeper supplies the wait, signIn owns the model, and
// the view reads it. The view is declared after them and so is destroyed before the model it
// points to.
struct Screen {
    SignInViewFakes::ManualSleep sleeper;
    SignInViewFakes::SignIn signIn{sleeper.sleep()};
    SignInViewModel *model = &signIn.model;
    std::unique_ptr<SignInView> view;
    int demos = 0;

    Screen()
    {
        view = std::make_unique<SignInView>(
            model, [this] { ++demos; }, true);
        view->resize(1040, 720);
        view->show();
        settle();
    }
    static void settle()
    {
        // Handling one event can post another, such as a layout request after a resize, so a
        // single pass may leave work waiting.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    template <typename T> T *find(const char *name) const
    {
        T *found = view->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    bool shows(const char *name) const
    {
        QWidget *widget = view->findChild<QWidget *>(QString::fromLatin1(name));
        // isVisibleTo asks whether the widget would show if the view did, so the answer doesn't
        // depend on the window itself being on screen.
        return widget && widget->isVisibleTo(view.get());
    }
};

} // namespace

TEST(SignInView, WideFrom932PixelsCompactBelow)
{
    Screen s;
    EXPECT_TRUE(s.view->isWideLayout());
    EXPECT_TRUE(s.shows("signIn.introduction"));
    // 931 and 932 sit on either side of the limit, so an off-by-one in the comparison fails here.
    // Going back up also shows that the layout switches in both directions.
    s.view->resize(931, 720);
    Screen::settle();
    EXPECT_FALSE(s.view->isWideLayout());
    EXPECT_FALSE(s.shows("signIn.introduction"));
    s.view->resize(932, 720);
    Screen::settle();
    EXPECT_TRUE(s.view->isWideLayout());
}

TEST(SignInView, StagesWithTheirFieldsAndButtons)
{
    Screen s;
    // The e-mail stage on the embedded server: no server field, the footer offers "Change".
    EXPECT_EQ(s.find<QLabel>("signIn.title")->text(), "Welcome to Tarsel");
    EXPECT_TRUE(s.shows("signIn.email"));
    EXPECT_FALSE(s.shows("signIn.server"));
    EXPECT_FALSE(s.shows("signIn.code"));
    EXPECT_EQ(s.find<QPushButton>("signIn.continue")->text(), "Continue with email");
    EXPECT_FALSE(s.find<QPushButton>("signIn.continue")->isEnabled()) << "no e-mail yet";
    EXPECT_TRUE(s.shows("signIn.change"));

    // Once the server answers, passwords are offered.
    s.sleeper.fireLast();
    // The ended wait only resumes the model. The switch link appears after the events that follow
    // have been handled.
    Screen::settle();
    ASSERT_TRUE(s.shows("signIn.switchMode"));
    EXPECT_EQ(s.find<QPushButton>("signIn.switchMode")->text(), "Use a password instead");

    s.find<QLineEdit>("signIn.email")->setFocus();
    QTest::keyClicks(s.find<QLineEdit>("signIn.email"), "ada@example.test");
    EXPECT_EQ(s.model->email(), "ada@example.test");
    EXPECT_TRUE(s.find<QPushButton>("signIn.continue")->isEnabled());
    s.find<QPushButton>("signIn.continue")->click();
    Screen::settle();
    EXPECT_EQ(s.find<QLabel>("signIn.title")->text(), "Check your email");
    // The address is set in bold, so the subtitle is rich text and what the person typed must be
    // escaped.
    EXPECT_TRUE(s.find<QLabel>("signIn.subtitle")->text().contains("<b>ada@example.test</b>"));
    EXPECT_TRUE(s.shows("signIn.code"));
    EXPECT_FALSE(s.shows("signIn.email"));
    // Nothing ends the countdown's wait here, so the resend button stays hidden however long the
    // test takes.
    EXPECT_TRUE(s.shows("signIn.resendCountdown"));
    EXPECT_FALSE(s.shows("signIn.resend"));

    // Goes back through the model, because the switch to passwords is made from the e-mail stage.
    s.model->useDifferentEmail();
    s.find<QPushButton>("signIn.switchMode")->click();
    Screen::settle();
    EXPECT_EQ(s.find<QLabel>("signIn.title")->text(), "Sign in with a password");
    // The server field, hidden in the e-mail stage, belongs to the password stage.
    EXPECT_TRUE(s.shows("signIn.server"));
    EXPECT_TRUE(s.shows("signIn.password"));
    EXPECT_TRUE(s.shows("signIn.createAccount"));
    EXPECT_EQ(s.find<QPushButton>("signIn.continue")->text(), "Sign in");
    // Ticking the box changes the button's text directly, so no settling is needed before the
    // check.
    s.find<QCheckBox>("signIn.createAccount")->click();
    EXPECT_EQ(s.find<QPushButton>("signIn.continue")->text(), "Create account");
    EXPECT_EQ(s.find<QPushButton>("signIn.switchMode")->text(), "Use an email code instead");

    s.find<QPushButton>("signIn.demo")->click();
    EXPECT_EQ(s.demos, 1);
}

TEST(SignInView, AnAddressInTheSubtitleIsText)
{
    Screen s;
    // The markup in the address must reach the label as &lt;i&gt;. Left as it is, the label would
    // draw an italic x and the person would not see the address they typed.
    s.model->setEmail("<i>x</i>@example.test");
    s.model->sendCode();
    Screen::settle();
    EXPECT_TRUE(s.find<QLabel>("signIn.subtitle")->text().contains("&lt;i&gt;x&lt;/i&gt;@example.test"));
}
