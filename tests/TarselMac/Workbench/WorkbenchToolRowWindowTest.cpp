// The workbench's tool-step rows in a real window, used as a person would: a click opens a step's detail on
// its spring and a second one closes it, the keyboard does the same, a step without detail cannot be
// opened, and with Reduce Motion the detail opens at once. Screenshots light and dark.
#include "TarselMac/Conversation/WindowShots.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Workbench/WorkbenchToolRow.h"
#include "support/TaskRunner.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using TarselMac::WorkbenchToolRow;
using TestSupport::waitUntil;

namespace {

struct Rows {
    bool reduceMotion = false;
    QWidget window;
    WorkbenchToolRow *ran = nullptr;
    WorkbenchToolRow *failed = nullptr;
    WorkbenchToolRow *bare = nullptr;

    Rows()
    {
        auto *column = new QVBoxLayout(&window);
        const auto reduce = [this] { return reduceMotion; };
        ran = new WorkbenchToolRow(QStringLiteral("Ran git status --short"),
                                   QStringLiteral(" M README.md\n?? notes.txt"), true, reduce, &window);
        failed = new WorkbenchToolRow(QStringLiteral("Ran npm test"),
                                      QStringLiteral("1 failing: totals add up"), false, reduce, &window);
        bare =
            new WorkbenchToolRow(QStringLiteral("Updated its memory"), std::nullopt, true, reduce, &window);
        for (QWidget *row :
             {static_cast<QWidget *>(ran), static_cast<QWidget *>(failed), static_cast<QWidget *>(bare)})
            column->addWidget(row);
        column->addStretch(1);
        window.resize(420, 240);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTest::qWaitForWindowActive(&window);
    }
};

void shootBoth(QWidget *window, const QString &name)
{
    WindowShots::shootLightAndDark(window, name);
}

bool detailShown(const WorkbenchToolRow *row)
{
    return row->detailLabel() && row->detailLabel()->isVisible() &&
           row->detailLabel()->height() >=
               row->detailLabel()->heightForWidth(row->detailLabel()->width()) - 1;
}

} // namespace

TEST(WorkbenchToolRowWindow, AClickOpensTheDetailOnItsSpringAndASecondClosesIt)
{
    Rows rows;
    EXPECT_FALSE(rows.ran->isExpanded()) << "every row starts closed";
    EXPECT_FALSE(rows.ran->detailLabel()->isVisible());
    shootBoth(&rows.window, QStringLiteral("workbench-tool-rows-closed"));

    // The whole line is the button: a click near its right end opens it, moving on the spring.
    QAbstractButton *line = rows.ran->toggle();
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 4, line->height() / 2));
    EXPECT_TRUE(rows.ran->isExpanded());
    EXPECT_TRUE(rows.ran->isAnimating()) << "with motion allowed the detail opens on a spring";
    EXPECT_LT(rows.ran->reveal(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return !rows.ran->isAnimating(); }));
    EXPECT_DOUBLE_EQ(rows.ran->reveal(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return detailShown(rows.ran); }));
    EXPECT_EQ(rows.ran->detailLabel()->text(), QStringLiteral(" M README.md\n?? notes.txt"));
    EXPECT_TRUE(rows.ran->detailLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(rows.failed->isExpanded()) << "each row opens on its own";
    shootBoth(&rows.window, QStringLiteral("workbench-tool-rows-open"));

    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_FALSE(rows.ran->isExpanded());
    ASSERT_TRUE(waitUntil([&] { return !rows.ran->isAnimating(); }));
    EXPECT_FALSE(rows.ran->detailLabel()->isVisible());

    // From the keyboard: the line takes focus and Space opens and closes it.
    line->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return line->hasFocus(); }));
    QTest::keyClick(line, Qt::Key_Space);
    EXPECT_TRUE(rows.ran->isExpanded());
    QTest::keyClick(line, Qt::Key_Space);
    EXPECT_FALSE(rows.ran->isExpanded());
}

TEST(WorkbenchToolRowWindow, AStepWithoutDetailCannotOpenAndReduceMotionOpensAtOnce)
{
    Rows rows;
    // Nothing to open: the line is disabled and a click changes nothing.
    EXPECT_FALSE(rows.bare->toggle()->isEnabled());
    EXPECT_EQ(rows.bare->detailLabel(), nullptr);
    QTest::mouseClick(rows.bare->toggle(), Qt::LeftButton);
    EXPECT_FALSE(rows.bare->isExpanded());

    // A screen reader hears the step with its outcome, as one element.
    struct Case {
        WorkbenchToolRow *row;
        QString name;
    };
    for (const Case &c : {Case{rows.ran, QStringLiteral("Ran git status --short, succeeded")},
                          Case{rows.failed, QStringLiteral("Ran npm test, did not succeed")},
                          Case{rows.bare, QStringLiteral("Updated its memory, succeeded")}}) {
        QAccessibleInterface *line = QAccessible::queryAccessibleInterface(c.row->toggle());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(QAccessible::Name), c.name);
        EXPECT_EQ(line->role(), QAccessible::Button);
    }

    rows.reduceMotion = true;
    QTest::mouseClick(rows.failed->toggle(), Qt::LeftButton);
    EXPECT_TRUE(rows.failed->isExpanded());
    EXPECT_FALSE(rows.failed->isAnimating()) << "Reduce Motion opens the detail without the spring";
    EXPECT_DOUBLE_EQ(rows.failed->reveal(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return detailShown(rows.failed); }));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows.failed->toggle())->text(QAccessible::Description),
              QStringLiteral("1 failing: totals add up"));
}
