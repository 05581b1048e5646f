// The task pill in a real window over a fake board: shown while something runs or waits, its place at the
// top of the screen, unfolded with a click, a row opening its task, and folded when the pointer leaves.
#include "TarselMac/Voice/NotchPill.h"

#include "TarselMacCore/Voice/VoiceFakes.h"

#include "Platform/Preferences.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "support/RequiredTools.h"
#include "support/WindowStill.h"
#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace VoiceFakes;
using TestSupport::runTask;

namespace {

// Waits for rest first because the pill changes its width when it unfolds, and a shot taken on the
// way would differ from run to run.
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

} // namespace

TEST(NotchPillWindow, showsTheBoardUnfoldsAndOpensATask)
{
    if (QGuiApplication::platformName() != u"xcb") {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "needs the xcb platform";
        GTEST_SKIP() << "needs the xcb platform";
    }
    // The test keeps its own hold on the board and changes the tasks directly. The model learns of
    // a change when refresh() is run.
    auto board = std::make_shared<FakeBoard>();
    FakeTimers timers;
    // With fake timers no real time drives the model, so the test decides when the board is read.
    // The timers are declared before the model and so outlive it.
    NotchPanelModel model(NotchPanelModel::Services{
        [board] { return board; }, std::make_shared<Platform::Preferences>(), timers.factory()});
    QStringList opened;
    // Routes are noted instead of opened, which lets the clicks below be checked by the exact path
    // they ask for.
    model.openRoute = [&](const QString &route) { opened << route; };
    NotchPill pill(&model);

    board->tasks = {{u"r1"_qs, u"b1"_qs, u"Sort the inbox"_qs, u"in_progress"_qs, 5}};
    runTask(model.refresh());
    // Nothing here calls show(): the pill appears by itself once the refresh has found a running
    // task.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    auto *button = pill.findChild<QPushButton *>(u"notch-pill"_qs);
    ASSERT_TRUE(button);
    // The spoken name gives both counts even when one is 0, while the headline leaves the zero
    // out.
    EXPECT_EQ(button->accessibleName(), u"Tarsel: 1 running, 0 waiting for your review"_qs);
    EXPECT_EQ(pill.findChild<QLabel *>(u"notch-headline"_qs)->text(), u"1 running"_qs);
    const QRect available = pill.screen()->availableGeometry();
    EXPECT_EQ(pill.y(), available.top() + NotchPill::topGap);
    EXPECT_NEAR(pill.geometry().center().x(), available.center().x(), 2);
    // The pill shows up unasked, so it must not take the keyboard from the window in use.
    EXPECT_FALSE(pill.isActiveWindow());
    shoot(&pill, u"running"_qs);

    board->tasks << NotchBoardTask{u"v1"_qs, u"b1"_qs, u"Fix login"_qs, u"needs_review"_qs, 3};
    runTask(model.refresh());
    EXPECT_EQ(pill.findChild<QLabel *>(u"notch-headline"_qs)->text(), u"1 running \u00b7 1 needs review"_qs);
    shoot(&pill, u"running-and-review"_qs);

    QTest::mouseClick(pill.findChild<QPushButton *>(u"notch-pill"_qs), Qt::LeftButton);
    ASSERT_TRUE(model.isExpanded());
    // The width is waited for because the pill may take time to grow after the model is already
    // expanded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill.width() == NotchPill::expandedWidth; }, 5000));
    EXPECT_EQ(pill.width(), NotchPill::expandedWidth);
    // To stay centred the pill has to move left by half of what it gains: growing from 200 to 360
    // wide shifts its x by 80.
    EXPECT_NEAR(pill.geometry().center().x(), available.center().x(), 2) << "still centred";
    const QList<QPushButton *> rows = pill.findChildren<QPushButton *>(u"notch-row"_qs);
    ASSERT_EQ(rows.size(), 2);
    // The task that needs review is the first row although it was added to the board second.
    EXPECT_EQ(rows[0]->accessibleName(), u"Fix login, Needs review. Opens Tarsel Bot."_qs);
    for (const QPushButton *b : pill.findChildren<QPushButton *>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    shoot(&pill, u"expanded"_qs);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    // The route ends in the id of the task whose row was clicked, v1, and opening it also folds
    // the list, so each later step has to unfold the pill again.
    EXPECT_EQ(opened, QStringList{u"/app/bot/task/v1"_qs});
    EXPECT_FALSE(model.isExpanded());

    QTest::mouseClick(pill.findChild<QPushButton *>(u"notch-pill"_qs), Qt::LeftButton);
    ASSERT_TRUE(model.isExpanded());
    QTest::mouseClick(pill.findChild<QPushButton *>(u"notch-open-bot"_qs), Qt::LeftButton);
    EXPECT_EQ(opened.last(), u"/app/bot"_qs);

    // The pointer leaving folds the list.
    QTest::mouseClick(pill.findChild<QPushButton *>(u"notch-pill"_qs), Qt::LeftButton);
    ASSERT_TRUE(model.isExpanded());
    // (The leave is sent here: Xvfb's pointer warps did not reach the window as a leave.)
    QEvent leave(QEvent::Leave);
    // sendEvent() delivers the event before it returns, so the fold can be checked on the next
    // line without waiting.
    QApplication::sendEvent(&pill, &leave);
    EXPECT_FALSE(model.isExpanded());

    // With no task left to run or wait, one refresh is enough to hide the pill.
    board->tasks = {};
    runTask(model.refresh());
    EXPECT_FALSE(pill.isVisible());
}
