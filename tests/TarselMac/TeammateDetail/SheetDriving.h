#pragma once

// Driving the teammate sheets as a person does: clicking shown buttons, typing, choosing a tab, pressing a
// painted row button where it is drawn.

#include "TarselMac/TeammateDetail/BotMemoryFactsView.h"
#include "support/WindowStill.h"

#include <QCoreApplication>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace SheetDriving {

using TarselMac::FactRowDelegate;

template <typename T> T *child(QWidget *root, const QString &name)
{
    for (T *found : root->findChildren<T *>(name)) {
        if (found->isVisible())
            return found;
    }
    return nullptr;
}

// Until the sheets are at rest: their motion ended and the layouts and repaints it asked for done.
inline void settle()
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << "still moving: " << TestSupport::runningAnimations().toStdString();
}

inline void click(QWidget *root, const QString &name)
{
    auto *button = child<QPushButton>(root, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

inline void type(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
    settle();
}

inline void selectTab(QTabBar *tabs, const QString &title)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i).startsWith(title)) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            settle();
            return;
        }
    }
    ADD_FAILURE() << "no tab " << title.toStdString();
}

inline QStringList tabTitles(QTabBar *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// Clicks a painted button of a list row, where a person sees it.
inline void clickRowButton(QListView *list, FactRowDelegate *delegate, int row, int which)
{
    const QRect rowRect = list->visualRect(list->model()->index(row, 0));
    const QRect button = delegate->buttonRect(rowRect, which, QFontMetrics(list->font()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    settle();
}

} // namespace SheetDriving
