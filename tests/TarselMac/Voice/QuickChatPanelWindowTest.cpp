// The Quick chat panel in a real window over a fake session and board: typed into and sent with Return as a
// person would, to Tarsel Bot and to a teammate picked from the list, signed out, and closed with Esc.
#include "TarselMac/Voice/QuickChatPanel.h"

#include "TarselMacCore/Voice/VoiceFakes.h"

#include "TarselMacCore/Voice/QuickChatController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include "support/RequiredTools.h"
#include "support/WindowStill.h"
#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace VoiceFakes;

namespace {

// Takes the picture from the screen once the animations have ended, so the panel has to be showing
// when this is called. The file is written only if a screenshot folder is set, and that folder is
// made when it does not exist.
void shoot(QWidget *panel, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot =
        panel->screen()->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height());
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!base.isEmpty()) {
        QDir().mkpath(base);
        shot.save(QDir(base).filePath(name + u".png"));
    }
}

class QuickChatPanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb") {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "needs the xcb platform";
            GTEST_SKIP() << "needs the xcb platform";
        }
        // The order matters to the tests: Ada, first in the roster, is the bot that a task for
        // Tarsel Bot is filed under, and she comes right after Tarsel Bot in the list of targets.
        session->roster.bots = {FakeQuickChatSession::bot(u"ada"_qs, u"Ada"_qs),
                                FakeQuickChatSession::bot(u"bo"_qs, u"Bo"_qs)};
        controller = std::make_unique<QuickChatController>(session);
        panel = std::make_unique<QuickChatPanel>(controller.get());
        // The controller only asks to be presented. This connection is what turns its show() into
        // a panel on the screen.
        QObject::connect(controller.get(), &QuickChatController::presentRequested, panel.get(),
                         &QuickChatPanel::present);
        field = panel->findChild<QLineEdit *>(u"quick-chat-field"_qs);
        target = panel->findChild<QComboBox *>(u"quick-chat-target"_qs);
        status = panel->findChild<QLabel *>(u"quick-chat-status"_qs);
        // The three controls belong to the panel and are found by object name. A name that no
        // longer matches stops the test here, before a null pointer is used.
        ASSERT_TRUE(field && target && status);
    }

    // Members are destroyed from the last to the first, so the panel goes before the controller it
    // points to.
    std::shared_ptr<FakeQuickChatSession> session = std::make_shared<FakeQuickChatSession>();
    std::unique_ptr<QuickChatController> controller;
    std::unique_ptr<QuickChatPanel> panel;
    QLineEdit *field = nullptr;
    QComboBox *target = nullptr;
    QLabel *status = nullptr;
};

} // namespace

TEST_F(QuickChatPanelWindow, aTaskForTarselBotAndAMessageToAPickedTeammate)
{
    controller->show();
    // Unlike a panel that only informs, this one has to become the active window, or the keys
    // typed below would not reach the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    EXPECT_TRUE(field->hasFocus()) << "the field takes the keyboard at once";
    const QRect visible = panel->screen()->availableGeometry();
    EXPECT_NEAR(panel->geometry().center().x(), visible.center().x(), 2);
    // The share is taken of the free height and cut to a whole pixel: a height of 1050 and a share
    // of 0.25 give 262.5, so the panel sits 262 below the top.
    EXPECT_EQ(panel->y(), visible.top() + int(visible.height() * QuickChatPanel::topShare));
    EXPECT_EQ(field->placeholderText(), u"Ask Tarsel Bot\u2026"_qs);
    EXPECT_EQ(status->text(), QuickChatController::hint);
    // The casts give both controls one common type, which the braced list needs.
    for (QWidget *control : {static_cast<QWidget *>(field), static_cast<QWidget *>(target)})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    shoot(panel.get(), u"empty"_qs);

    QTest::keyClicks(field, u"Write the release notes"_qs);
    shoot(panel.get(), u"typed"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    // The task has reached the board by the time the key press returns, with the typed text as its
    // title.
    ASSERT_EQ(session->theBoard->bodies.size(), 1u);
    EXPECT_EQ(session->theBoard->bodies[0].at("title"), "Write the release notes");
    EXPECT_EQ(session->theBoard->bodies[0].at("botId"), "ada");
    // The confirmation may come only after the board has answered, so it is waited for. The
    // message to a teammate further down is confirmed at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == u"Sent to Tarsel Bot."; }, 2000));
    // A sent text is cleared from the field, whereas one left with Esc is kept, as the next test
    // shows.
    EXPECT_EQ(field->text(), QString());
    shoot(panel.get(), u"sent-to-tarsel-bot"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 3000)) << "closes 0.8 s later";

    // The next tap: Ada picked from the list with the mouse.
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QTest::mouseClick(target, Qt::LeftButton);
    QAbstractItemView *list = target->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    // The list ignores a release that comes sooner than a double click after it opened: a person's click
    // comes later, which only a length of time shows.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    // Row 0 is Tarsel Bot, so the first teammate is in row 1. The name is checked before the click
    // so that a changed order shows up here.
    const QModelIndex ada = list->model()->index(1, 0);
    EXPECT_EQ(ada.data().toString(), u"Ada"_qs);
    // An item view takes its mouse events on the viewport, and visualRect() is given in the
    // viewport's coordinates, so the click has to go there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(ada).center());
    EXPECT_EQ(controller->target().id(), u"agent-ada"_qs);
    EXPECT_EQ(field->placeholderText(), u"Ask Ada\u2026"_qs);
    // The open list had the keyboard, so the panel and its field are given it back before anything
    // is typed.
    panel->activateWindow();
    field->setFocus();
    QTest::keyClicks(field, u"  lunch at noon?"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    // The note holds the bot, its thread and the text. The two spaces typed in front of "lunch at
    // noon?" are gone, so the text is trimmed before it is sent.
    EXPECT_EQ(session->sent, QStringList{u"ada thread-ada lunch at noon?"_qs});
    EXPECT_EQ(status->text(), u"Sent to Ada."_qs);
    shoot(panel.get(), u"sent-to-ada"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 3000));
}

TEST_F(QuickChatPanelWindow, signedOutTheFieldTakesNoTextAndEscClosesKeepingWhatWasTyped)
{
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QTest::keyClicks(field, u"draft for later"_qs);
    // Esc hides the panel without sending or clearing anything, and the same field is shown again
    // by the next show().
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    controller->show();
    EXPECT_EQ(field->text(), u"draft for later"_qs);

    // The panel is still open at this point, so show() has to read the sign-in state again even
    // when there is nothing to bring up.
    session->isSignedIn = false;
    controller->show();
    EXPECT_EQ(field->placeholderText(), u"Sign in to Tarsel to chat"_qs);
    // Only the field is switched off. Its placeholder says why, in place of the name of the one to
    // ask.
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(target->isEnabled()) << "the list stays usable";
    shoot(panel.get(), u"signed-out"_qs);
}
