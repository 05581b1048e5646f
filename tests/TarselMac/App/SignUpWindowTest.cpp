// The whole application in this process, with its own local services on a fresh data folder and the
// Secret Service of scripts/with-keyring: the sign-in screen offers passwords once the embedded server
// runs, "Create a new account" signs up, and the window goes on to the signed-in slot.
#include "TarselMac/App/WholeApplication.h"

using namespace WholeApplication;

TEST(SignUpWindow, aNewAccountFromTheSignInScreenReachesTheSignedInSlot)
{
    if (!runsHere(QStringLiteral("SignUpWindow.aNewAccountFromTheSignInScreenReachesTheSignedInSlot")))
        return;

    Running running;
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.window->findChild<TarselMac::SignInView *>());
    ASSERT_TRUE(running.signUp(QStringLiteral("first@example.test"), true));
    EXPECT_TRUE(running.app->live()->account().has_value());
    shoot(running.window, QStringLiteral("signed-in"));
}
