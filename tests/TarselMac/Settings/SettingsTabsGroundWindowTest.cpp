// Every tab of the Settings window sits on the same ground, in the light and the dark appearance: a tab
// laid out straight on the page (Local server, Tools) showed the tab frame's grey, unlike the tabs whose
// content scrolls.
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;

namespace {

void shoot(QWidget &window, const QString &name)
{
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (base.isEmpty())
        return;
    QDir folder(base);
    folder.mkpath(u"."_qs);
    window.screen()->grabWindow(window.winId()).save(folder.filePath(name + u".png"_qs));
}

} // namespace

TEST(SettingsTabsGround, everyTabSitsOnTheGroundOfTheScrollingTabs)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString appearance = scheme == ColorScheme::light ? u"light"_qs : u"dark"_qs;
        SCOPED_TRACE(appearance.toStdString());
        SettingsWindow window;
        TarselAppearance::setColorScheme(&window, scheme);
        window.resize(760, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTabWidget *tabs = window.tabs();
        // The ground just inside the page's lower left corner, where no tab puts anything.
        const auto ground = [&](int index) {
            tabs->setCurrentIndex(index);
            QApplication::processEvents();
            QWidget *page = tabs->currentWidget();
            const QImage image = window.grab().toImage();
            const QPoint corner = page->mapTo(&window, page->rect().bottomLeft() + QPoint(2, -2));
            return image.pixelColor(corner * image.devicePixelRatio());
        };
        int dictation = -1;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == u"Dictation")
                dictation = i;
        }
        ASSERT_GE(dictation, 0);
        const QColor expected = ground(dictation);
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_EQ(ground(i).name().toStdString(), expected.name().toStdString())
                << tabs->tabText(i).toStdString();
        for (const QString &title : {u"Local server"_qs, u"Tools (MCP)"_qs}) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabText(i) == title)
                    tabs->setCurrentIndex(i);
            }
            ASSERT_TRUE(TestSupport::waitUntilStill()) << TestSupport::runningAnimations().toStdString();
            shoot(window, u"settings-"_qs + (title == u"Local server" ? u"local-server-"_qs : u"tools-"_qs) +
                              appearance);
        }
    }
}
