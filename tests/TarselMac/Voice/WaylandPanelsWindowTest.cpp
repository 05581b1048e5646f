// The task pill on a Wayland compositor (a headless sway of the test's own, tests/support/with-sway): shown
// while the user works in the main window, it floats over that window, is no window that sway tiles, and
// leaves the keyboard where it was.
#include "TarselMac/Voice/NotchPill.h"

#include "TarselMacCore/Voice/VoiceFakes.h"

#include "Platform/Preferences.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QProcess>
#include <QTest>

#include "support/RequiredTools.h"
#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace VoiceFakes;
using TestSupport::runTask;

namespace {

// The windows sway shows (its views, tiled or floating), each as "app id: title", and the focused one.
struct SwayViews {
    QStringList views;
    QString focused;
};

void collectViews(const QJsonObject &node, SwayViews &out)
{
    if (node.contains(u"pid"_qs)) {
        const QString view = node.value(u"app_id"_qs).toString() + u": " + node.value(u"name"_qs).toString();
        out.views << view;
        if (node.value(u"focused"_qs).toBool())
            out.focused = view;
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            collectViews(child.toObject(), out);
    }
}

SwayViews swayViews()
{
    QProcess swaymsg;
    swaymsg.start(u"swaymsg"_qs, {u"-t"_qs, u"get_tree"_qs});
    if (!swaymsg.waitForFinished(10000))
        return {};
    SwayViews views;
    collectViews(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object(), views);
    return views;
}

} // namespace

TEST(WaylandPanelsWindow, theTaskPillFloatsOverTheMainWindowWithoutTakingTheKeyboard)
{
    if (QGuiApplication::platformName() != u"wayland" || qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "needs the Wayland platform under sway (tests/support/with-sway)";
        GTEST_SKIP() << "needs the Wayland platform under sway";
    }
    QMainWindow main;
    main.setWindowTitle(u"Work"_qs);
    main.resize(900, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    ASSERT_TRUE(TestSupport::waitUntil([] { return swayViews().views.size() == 1; }));

    auto board = std::make_shared<FakeBoard>();
    FakeTimers timers;
    NotchPanelModel model(NotchPanelModel::Services{
        [board] { return board; }, std::make_shared<Platform::Preferences>(), timers.factory()});
    NotchPill pill(&model);
    board->tasks = {{u"r1"_qs, u"b1"_qs, u"Sort the inbox"_qs, u"in_progress"_qs, 5}};
    runTask(model.refresh());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));

    // Once the compositor has the pill on screen, it still shows one window, which keeps the keyboard.
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    const SwayViews views = swayViews();
    EXPECT_EQ(views.views.size(), 1) << views.views.join(u" | ").toStdString();
    EXPECT_TRUE(views.focused.endsWith(u": Work"_qs)) << views.focused.toStdString();
    EXPECT_EQ(QGuiApplication::focusWindow(), main.windowHandle());
    EXPECT_TRUE(pill.isVisible());
}
