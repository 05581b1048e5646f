// The Companion tab's paired phones in a real window while the companion's list changes under a person
// using it: the row the keyboard is on keeps its focus and its open menu, rows are rewritten in place,
// a phone that comes or goes adds or drops only its own row, and the menu acts on the phone as listed now.
#include "support/TaskRunner.h"

#include "TarselMac/Settings/CompanionDeviceRows.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using TarselMac::CompanionDeviceRows;
using TarselMacCore::CompanionDevice;
using TestSupport::waitUntil;

CompanionDevice phone(const char *id, const char *name, const char *access, bool rePair = false)
{
    CompanionDevice device;
    device.id = QString::fromLatin1(id);
    device.name = QString::fromUtf8(name);
    device.access = QString::fromLatin1(access);
    if (rePair)
        device.requiresRePair = true;
    return device;
}

struct Window {
    QWidget window;
    CompanionDeviceRows *rows = new CompanionDeviceRows(&window);

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(rows);
        layout->addStretch(1);
        window.resize(480, 320);
        rows->setDevices({phone("a", "Ana's phone", "full"), phone("b", "Work phone", "approvals")});
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QToolButton *manage(const char *id) const
    {
        return window.findChild<QToolButton *>(QStringLiteral("companion-device-manage-") +
                                               QLatin1String(id));
    }
    QAction *action(const char *id, const QString &text) const
    {
        for (QAction *action : manage(id)->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // The rows' ids from top to bottom, as laid out.
    QStringList order() const
    {
        QList<QWidget *> shown;
        for (QWidget *child : rows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                shown.append(child);
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        QStringList ids;
        for (QWidget *row : shown)
            ids << row->objectName().mid(QStringLiteral("companion-device-").size());
        return ids;
    }
    bool dividerShown(const char *id) const
    {
        const auto *divider =
            rows->row(QLatin1String(id))->findChild<QFrame *>(u"companion-device-divider"_qs);
        return divider && divider->isVisible();
    }
};

const QString limitText = QStringLiteral("Limit to chats and approvals");
const QString fullText = QStringLiteral("Allow full access");

} // namespace

TEST(CompanionDeviceRowsWindow, TheFocusedRowKeepsItsFocusAndItsOpenMenuAcrossUpdates)
{
    Window w;
    EXPECT_EQ(w.order(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(w.dividerShown("a"));
    EXPECT_TRUE(w.dividerShown("b"));

    // The person tabs to the work phone's menu button.
    QToolButton *work = w.manage("b");
    QWidget *workRow = w.rows->row(QStringLiteral("b"));
    work->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return work->hasFocus(); }));

    // The companion reports the work phone with full access, Ana's renamed, and a new phone first.
    w.rows->setDevices({phone("c", "Tablet", "full"), phone("a", "Ana's new phone", "full"),
                        phone("b", "Work phone", "full")});
    QApplication::processEvents();
    EXPECT_EQ(w.rows->row(QStringLiteral("b")), workRow) << "the row is kept, not made again";
    EXPECT_EQ(w.manage("b"), work);
    EXPECT_TRUE(work->hasFocus()) << "the focus stays on the row's button";
    EXPECT_EQ(QApplication::focusWidget(), work);
    EXPECT_TRUE(w.action("b", limitText)->isEnabled()) << "rewritten in place: full access can be limited";
    EXPECT_FALSE(w.action("b", fullText)->isEnabled());
    EXPECT_EQ(w.manage("a")->accessibleName(), QStringLiteral("Manage Ana's new phone"));
    EXPECT_EQ(w.window.findChild<QLabel *>(u"companion-device-name-a"_qs)->text(), u"Ana's new phone"_qs);
    EXPECT_EQ(w.window.findChild<QLabel *>(u"companion-device-access-b"_qs)->text(), u"Full access"_qs);
    ASSERT_TRUE(waitUntil([&] {
        return w.order() == QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")};
    }));
    EXPECT_FALSE(w.dividerShown("c")) << "only the first row goes without a rule";
    EXPECT_TRUE(w.dividerShown("a"));

    // An unchanged poll touches nothing either.
    w.rows->setDevices(w.rows->devices());
    EXPECT_TRUE(work->hasFocus());

    // The menu is open from the keyboard when the next report limits the phone again: it stays open,
    // its items follow, and "Unpair device…" names the phone as listed now.
    QSignalSpy unpair(w.rows, &CompanionDeviceRows::unpairRequested);
    QMenu *menu = work->menu();
    bool openAcrossUpdate = false;
    bool limitFollowed = false;
    QTimer::singleShot(300, menu, [&] {
        if (!menu->isVisible())
            return;
        w.rows->setDevices({phone("c", "Tablet", "full"), phone("b", "Work phone (old)", "approvals")});
        QApplication::processEvents();
        openAcrossUpdate = menu->isVisible() && w.manage("b") == work;
        limitFollowed = w.action("b", fullText)->isEnabled() && !w.action("b", limitText)->isEnabled();
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Unpair device\u2026"))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        if (menu->isVisible())
            menu->close();
    });
    QTest::keyClick(work, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return unpair.size() == 1; }));
    EXPECT_TRUE(openAcrossUpdate) << "the open menu survived the update";
    EXPECT_TRUE(limitFollowed);
    EXPECT_EQ(unpair.first().first().value<CompanionDevice>().name, QStringLiteral("Work phone (old)"));

    // Ana's phone went: only its row is gone, and the work phone's row and focus are where they were.
    EXPECT_EQ(w.rows->row(QStringLiteral("a")), nullptr);
    EXPECT_FALSE(w.manage("a"));
    EXPECT_EQ(w.rows->row(QStringLiteral("b")), workRow);
    ASSERT_TRUE(waitUntil([&] { return work->hasFocus(); }));
    ASSERT_TRUE(waitUntil([&] {
        return w.order() == QStringList{QStringLiteral("c"), QStringLiteral("b")};
    }));
}

TEST(CompanionDeviceRowsWindow, APhoneToPairAgainShowsItsWarningAndOffersNoAccessChange)
{
    Window w;
    const QString warningName = QStringLiteral("companion-device-repair-required-b");
    EXPECT_FALSE(w.window.findChild<QLabel *>(warningName)->isVisible());
    w.rows->setDevices({phone("a", "Ana's phone", "full"), phone("b", "Work phone", "approvals", true)});
    QApplication::processEvents();
    EXPECT_TRUE(w.window.findChild<QLabel *>(warningName)->isVisible());
    EXPECT_FALSE(w.action("b", fullText)->isEnabled());
    EXPECT_FALSE(w.action("b", limitText)->isEnabled());

    // Paired again: the warning goes from the same row.
    w.rows->setDevices({phone("a", "Ana's phone", "full"), phone("b", "Work phone", "approvals")});
    QApplication::processEvents();
    EXPECT_FALSE(w.window.findChild<QLabel *>(warningName)->isVisible());
    EXPECT_TRUE(w.action("b", fullText)->isEnabled());
}
