// The demo's memory and settings pages in a real window, used as a person would: "Forget" and "Reset
// examples", the side note following the details toggle, and "Dark" from the theme picker darkening the
// window and staying the application's appearance after the demo is left.
#include "DemoWindowRoot.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Demo/DemoWorkspaceView.h"
#include "TarselMac/Demo/MemoryView.h"
#include "TarselMac/Demo/SettingsView.h"
#include "TarselMac/Window/GateView.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using TarselMac::DemoTesting::shoot;
using TarselMacCore::Appearance;
using TarselMacCore::PrototypeModel;
using TarselMacCore::ViewDestination;

namespace {

QList<int> rowIds(QWidget *page)
{
    QList<int> ids;
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->objectName().startsWith(u"forget-"))
            ids << button->objectName().mid(7).toInt();
    }
    std::sort(ids.begin(), ids.end(), [page](int a, int b) {
        auto *first = page->findChild<QWidget *>(QStringLiteral("forget-%1").arg(a));
        auto *second = page->findChild<QWidget *>(QStringLiteral("forget-%1").arg(b));
        return first->mapTo(page, QPoint()).y() < second->mapTo(page, QPoint()).y();
    });
    return ids;
}

// The demo at the size these pages were drawn for.
struct DemoRoot : DemoTesting::DemoRoot {
    DemoRoot()
        : DemoTesting::DemoRoot(QSize(1040, 720))
    {
    }
};

} // namespace

TEST(DemoMemoryWindow, forgetAndResetExamplesAsAPersonUsesThem)
{
    std::unique_ptr<PrototypeModel> model = PrototypeModel::fixture();
    QMainWindow window;
    auto *view = new DemoWorkspaceView(model.get(), [](bool) {});
    window.setCentralWidget(view);
    window.resize(1040, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    model->setDestination(ViewDestination::memory);
    auto *page = qobject_cast<MemoryView *>(view->currentPage());
    ASSERT_TRUE(page);
    QApplication::processEvents();
    const QList<int> all = rowIds(page);
    ASSERT_GE(all.size(), 3);
    EXPECT_EQ(all.size(), model->memories().size());
    EXPECT_TRUE(page->contextPanel()->isVisible());
    EXPECT_EQ(page->contextPanel()->width(), MemoryView::panelWidth);
    shoot(&window, QStringLiteral("memory"));

    // Forgetting the second keeps the others in their order.
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("forget-%1").arg(all[1])),
                      Qt::LeftButton);
    QApplication::processEvents();
    QList<int> expected = all;
    expected.removeAt(1);
    EXPECT_EQ(rowIds(page), expected);
    // Forgetting every one shows the empty line; "Reset examples" brings back the fixture order.
    for (int id : expected) {
        QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("forget-%1").arg(id)),
                          Qt::LeftButton);
        QApplication::processEvents();
    }
    EXPECT_TRUE(rowIds(page).isEmpty());
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("memory-empty"))->isVisible());
    shoot(&window, QStringLiteral("memory-empty"));
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("memory-reset")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(rowIds(page), all);
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("memory-empty"))->isVisible());

    // The side note follows the demo's details flag.
    model->setContextPanelVisible(false);
    EXPECT_FALSE(page->contextPanel()->isVisible());
}

TEST(DemoSettingsWindow, darkFromTheThemePickerDarkensTheWindowAndStaysAfterTheDemo)
{
    DemoRoot demo;
    demo.root->demo()->setDestination(ViewDestination::settings);
    QApplication::processEvents();
    auto *page = demo.root->findChild<SettingsView *>();
    ASSERT_TRUE(page);
    QComboBox *picker = page->themePicker();
    EXPECT_EQ(picker->objectName(), u"theme-picker"_qs);
    EXPECT_EQ(picker->width(), SettingsView::pickerWidth);
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    EXPECT_EQ(items, (QStringList{u"System"_qs, u"Light"_qs, u"Dark"_qs}));
    EXPECT_EQ(picker->currentText(), u"System"_qs);
    QStringList pills;
    for (QLabel *pill : page->findChildren<QLabel *>(QStringLiteral("demo-pill")))
        pills << pill->text();
    EXPECT_EQ(pills, (QStringList{u"Unavailable"_qs, u"Not connected"_qs, u"Unavailable"_qs,
                                  u"Not connected"_qs, u"Sample only"_qs}));
    shoot(demo.root.get(), QStringLiteral("settings-light"));

    // Choosing "Dark" with the keyboard, as a person does in the pop-up.
    picker->setFocus();
    QTest::mouseClick(picker, Qt::LeftButton);
    QAbstractItemView *list = picker->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(demo.root->demo()->appearance(), Appearance::dark);
    EXPECT_EQ(TarselAppearance::colorScheme(demo.root.get()), ColorScheme::dark);
    EXPECT_EQ(demo.defaults->stringValue(QLatin1String(TarselWindowRoot::appearanceKey)), u"dark"_qs);
    shoot(demo.root.get(), QStringLiteral("settings-dark"));

    // Leaving the demo keeps the dark appearance: it is the application's preference.
    demo.root->setDemoMode(false);
    QApplication::processEvents();
    EXPECT_EQ(TarselAppearance::colorScheme(demo.root.get()), ColorScheme::dark);
    EXPECT_EQ(demo.defaults->stringValue(QLatin1String(TarselWindowRoot::appearanceKey)), u"dark"_qs);
}
