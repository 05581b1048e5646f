// The sign-in screen's widgets over its model: the two layouts by width, and each stage's title, fields,
// buttons and links with their ids.
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/SignIn/SignInCodeBoxes.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace LiveSessionFakes;

namespace {

struct Screen {
    ManualSleeper sleeper;
    std::unique_ptr<LiveSessionModel> live;
    std::unique_ptr<NativeSignInCoordinator> coordinator;
    std::unique_ptr<SignInViewModel> model;
    std::unique_ptr<SignInView> view;
    int demos = 0;

    Screen()
    {
        LiveSessionModel::Collaborators liveCollaborators;
        liveCollaborators.makeTransport = [](const ZerezuvAccount &) -> SessionContracts {
            return std::make_shared<FakeSessionTransport>()->contracts();
        };
        liveCollaborators.sleep = sleeper.sleeper();
        live = std::make_unique<LiveSessionModel>(std::move(liveCollaborators));
        coordinator = std::make_unique<NativeSignInCoordinator>(
            live.get(),
            [](SignInInputs) -> QCoro::Task<ZerezuvAccount> { throw std::runtime_error("offline"); },
            [](ZerezuvAccount) -> QCoro::Task<> { co_return; });
        SignInViewModel::Collaborators collaborators;
        collaborators.requestSignInCode = [](QString, QString) -> QCoro::Task<> { co_return; };
        collaborators.sleep = sleeper.sleeper();
        collaborators.loadCapabilities = [](QString) -> QCoro::Task<std::optional<NativeAuthCapabilities>> {
            NativeAuthCapabilities offered;
            offered.emailCode = true;
            offered.password = true;
            co_return offered;
        };
        model = std::make_unique<SignInViewModel>(coordinator.get(), std::move(collaborators));
        view = std::make_unique<SignInView>(
            model.get(), [this] { ++demos; }, true);
        view->resize(1040, 720);
        view->show();
        settle();
    }
    static void settle()
    {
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
        return widget && widget->isVisibleTo(view.get());
    }
};

} // namespace

TEST(SignInView, WideFrom932PixelsCompactBelow)
{
    Screen s;
    EXPECT_TRUE(s.view->isWideLayout());
    EXPECT_TRUE(s.shows("signIn.introduction"));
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
    EXPECT_TRUE(s.find<QLabel>("signIn.subtitle")->text().contains("<b>ada@example.test</b>"));
    EXPECT_TRUE(s.shows("signIn.code"));
    EXPECT_FALSE(s.shows("signIn.email"));
    EXPECT_TRUE(s.shows("signIn.resendCountdown"));
    EXPECT_FALSE(s.shows("signIn.resend"));

    s.model->useDifferentEmail();
    s.find<QPushButton>("signIn.switchMode")->click();
    Screen::settle();
    EXPECT_EQ(s.find<QLabel>("signIn.title")->text(), "Sign in with a password");
    EXPECT_TRUE(s.shows("signIn.server"));
    EXPECT_TRUE(s.shows("signIn.password"));
    EXPECT_TRUE(s.shows("signIn.createAccount"));
    EXPECT_EQ(s.find<QPushButton>("signIn.continue")->text(), "Sign in");
    s.find<QCheckBox>("signIn.createAccount")->click();
    EXPECT_EQ(s.find<QPushButton>("signIn.continue")->text(), "Create account");
    EXPECT_EQ(s.find<QPushButton>("signIn.switchMode")->text(), "Use an email code instead");

    s.find<QPushButton>("signIn.demo")->click();
    EXPECT_EQ(s.demos, 1);
}

TEST(SignInView, AnAddressInTheSubtitleIsText)
{
    Screen s;
    s.model->setEmail("<i>x</i>@example.test");
    s.model->sendCode();
    Screen::settle();
    EXPECT_TRUE(s.find<QLabel>("signIn.subtitle")->text().contains("&lt;i&gt;x&lt;/i&gt;@example.test"));
}
