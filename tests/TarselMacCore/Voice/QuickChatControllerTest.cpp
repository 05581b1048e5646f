// Quick chat over a fake session, board and timers: a teammate's message goes alone, a board task for
// Tarsel Bot, the refusals and their sentences, the guard while sending, and the fall back of a stale choice.
#include "TarselMacCore/Voice/QuickChatController.h"

#include "TarselMacCore/Voice/VoiceFakes.h"

#include "support/TaskRunner.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace VoiceFakes;

namespace {

// The members are declared in the order they depend on each other: the controller takes the
// session and the timer factory, and the spy connects to the controller. The roster is filled in
// the constructor body, after the controller exists, so the tests rely on the controller reading
// it from the session when it is needed.
class QuickChatControllerTest : public ::testing::Test {
protected:
    QuickChatControllerTest()
    {
        // The hidden teammate comes first on purpose: a controller that simply took the first bot
        // would pick "hid", and the board task test expects "ada".
        session->roster.bots = {FakeQuickChatSession::bot(u"hid"_qs, u"Hidden"_qs, true),
                                FakeQuickChatSession::bot(u"ada"_qs, u"Ada"_qs),
                                FakeQuickChatSession::bot(u"bo"_qs, u"Bo"_qs)};
    }
    FakeTimer *closeTimer() { return timers.made.at(0); }

    std::shared_ptr<FakeQuickChatSession> session = std::make_shared<FakeQuickChatSession>();
    FakeTimers timers;
    QuickChatController controller{session, timers.factory()};
    QSignalSpy closes{&controller, &QuickChatController::closeRequested};
};

} // namespace

TEST_F(QuickChatControllerTest, aTeammatesMessageGoesAloneAndThePanelClosesSoonAfter)
{
    controller.setTarget(QuickChatTarget::forAgent(u"ada"_qs, u"thread-ada"_qs, u"Ada"_qs));
    controller.setText(u"  lunch at noon?\n"_qs);
    controller.send();
    // The fake logs teammate id, thread id and text joined by spaces. The typed text arrives
    // trimmed, without its leading spaces and final newline.
    EXPECT_EQ(session->sent, QStringList{u"ada thread-ada lunch at noon?"_qs});
    EXPECT_EQ(controller.text(), QString());
    EXPECT_EQ(controller.status(), u"Sent to Ada."_qs);
    EXPECT_TRUE(session->theBoard->bodies.empty());
    EXPECT_EQ(closeTimer()->seconds, QuickChatController::closeDelay);
    // Sending only starts the timer. The request to close the panel comes when the timer fires,
    // which leaves the status on screen for that long.
    EXPECT_EQ(closes.count(), 0);
    closeTimer()->fire();
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(QuickChatControllerTest, blankTextDoesNothingAtAll)
{
    QSignalSpy changes(&controller, &QuickChatController::changed);
    controller.setText(u" \n\t "_qs);
    // The spy is emptied after setText so that the count covers send() alone.
    changes.clear();
    controller.send();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(controller.status(), std::nullopt);
    EXPECT_TRUE(session->sent.isEmpty());
    EXPECT_TRUE(session->theBoard->bodies.empty());
}

TEST_F(QuickChatControllerTest, tarselBotGetsABoardTaskForTheFirstVisibleTeammate)
{
    controller.setText(u"Write the release notes\nfrom the changelog"_qs);
    controller.send();
    ASSERT_EQ(session->theBoard->bodies.size(), 1u);
    // The title is the first line, while the ask keeps both lines. The task goes to Ada because
    // the hidden teammate before her is skipped.
    EXPECT_EQ(session->theBoard->bodies[0],
              (nlohmann::json{{"botId", "ada"},
                              {"title", "Write the release notes"},
                              {"ask", "Write the release notes\nfrom the changelog"},
                              {"run", true}}));
    EXPECT_EQ(controller.status(), u"Sent to Tarsel Bot."_qs);
    EXPECT_EQ(controller.text(), QString());
    EXPECT_TRUE(controller.sending()) << "until the panel closes";

    // While a task is on its way nothing more is sent.
    controller.setText(u"again"_qs);
    // The new text is not blank, so the sending flag is what stops this second call.
    controller.send();
    EXPECT_EQ(session->theBoard->bodies.size(), 1u);

    closeTimer()->fire();
    EXPECT_FALSE(controller.sending());
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(QuickChatControllerTest, refusalsKeepTheTextAndSayWhy)
{
    // The fake still records the body of a create that fails. That one body is the single entry
    // counted at the end, which shows that the two later refusals never reached the board.
    session->theBoard->createFails = true;
    controller.setText(u"Fix the build"_qs);
    controller.send();
    EXPECT_EQ(controller.status(), QuickChatController::couldNotSend);
    EXPECT_FALSE(controller.sending());
    EXPECT_EQ(controller.text(), u"Fix the build"_qs);

    // With a hidden teammate as the sole bot there is nobody to give the task to. The text
    // survived the first refusal, so send() can be repeated without typing again.
    session->roster.bots = {FakeQuickChatSession::bot(u"hid"_qs, u"Hidden"_qs, true)};
    controller.send();
    EXPECT_EQ(controller.status(), QuickChatController::noAgent);

    // The roster still has no visible teammate, yet the sign-in sentence wins: being signed in is
    // checked before looking for an agent.
    session->isSignedIn = false;
    controller.send();
    EXPECT_EQ(controller.status(), QuickChatController::signInFirst);
    EXPECT_EQ(controller.placeholder(), u"Sign in to Tarsel to chat"_qs);
    EXPECT_EQ(controller.text(), u"Fix the build"_qs);
    EXPECT_EQ(session->theBoard->bodies.size(), 1u);
    EXPECT_EQ(closes.count(), 0);
}

TEST_F(QuickChatControllerTest, showClearsTheStatusAndDropsAChoiceNoLongerOffered)
{
    QSignalSpy presents(&controller, &QuickChatController::presentRequested);
    const QuickChatTarget ada = QuickChatTarget::forAgent(u"ada"_qs, u"thread-ada"_qs, u"Ada"_qs);
    controller.setTarget(ada);
    controller.show();
    // The choice survives show() because it equals, in id, thread and name, a target built from
    // the current roster.
    EXPECT_EQ(controller.target(), ada);
    EXPECT_EQ(controller.placeholder(), u"Ask Ada\u2026"_qs);
    EXPECT_EQ(presents.count(), 1);

    controller.setText(u"x"_qs);
    controller.send();
    // The send has to leave a status here, or the later check that show() clears it would prove
    // nothing.
    ASSERT_TRUE(controller.status());
    // Ada renamed: the old choice is another value now.
    session->roster.bots = {FakeQuickChatSession::bot(u"ada"_qs, u"Ada L."_qs)};
    controller.setText(u"kept"_qs);
    controller.show();
    EXPECT_EQ(controller.status(), std::nullopt);
    // Matching is by whole value, so the same id "ada" with a new name is not enough and the
    // target falls back to Tarsel Bot. The typed text is kept.
    EXPECT_EQ(controller.target(), QuickChatTarget::tarselBot());
    EXPECT_EQ(controller.text(), u"kept"_qs);
    EXPECT_EQ(controller.placeholder(), u"Ask Tarsel Bot\u2026"_qs);
}
