// A teammate's transcript in the signed-in shell's workbench, used as a person would: a tool step shows as
// the workbench's one-line row, painted like the live row the pointer opens, a click opens its detail, the
// step stays open as the pointer moves on, a step without detail cannot open, and Reduce Motion opens at
// once. Turning the workbench off brings back the classic activity chip; turning it on again starts every
// step closed. Screenshots of both layouts, light and dark.
#include "ConversationFixture.h"
#include "WindowShots.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAccessibility.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Workbench/WorkbenchToolRow.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <limits>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using StoreFixtures::bot;
using TestSupport::waitUntil;
using ZuzodozizOrir::Fleet;

const QString statusDetail = QStringLiteral(" M README.md\n?? notes.txt");

Fleet team()
{
    auto ada = bot("ada", "t-ada", {{"name", "Ada"}, {"color", "green"}});
    ada.messages = QList<ZuzodozizOrir::Message>{
        StoreFixtures::message("u1", "user", "text", 1, {{"text", "What changed in the notes folder?"}}),
        StoreFixtures::message("s1", "bot", "activity", 2,
                               {{"text", statusDetail.toStdString()},
                                {"tool", {{"name", "Ran git status --short"}, {"ok", true}}}}),
        StoreFixtures::message("s2", "bot", "activity", 3, {{"text", "Thinking about the folder"}}),
        StoreFixtures::message(
            "s3", "bot", "activity", 4,
            {{"text", "1 failing: totals add up"}, {"tool", {{"name", "Ran npm test"}, {"ok", false}}}}),
        StoreFixtures::message("r1", "bot", "text", 5,
                               {{"text", "README.md changed and notes.txt is new. One test fails."}}),
    };
    return Fleet{{ada}, {}};
}

struct Shell {
    Session session;
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    SystemAccessibility accessibility;
    QMainWindow window;
    LiveShellView *shell = nullptr;

    void open()
    {
        session.connect(team());
        defaults->setBool(QString::fromLatin1(LiveShellView::workbenchLayoutKey), true);
        LiveShellEnvironment environment;
        environment.live = session.live.get();
        environment.defaults = defaults;
        environment.accessibility = &accessibility;
        shell = new LiveShellView(std::move(environment), false);
        shell->windowState()->setSelectedThreadId(QStringLiteral("t-ada"));
        window.setCentralWidget(shell);
        window.resize(1100, 720);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        Session::settle();
    }
    void setWorkbench(bool on)
    {
        defaults->setBool(QString::fromLatin1(LiveShellView::workbenchLayoutKey), on);
        Session::settle();
    }
    // The transcript the shell shows now (the shell makes a new one when the layout flips).
    LiveTranscriptView *transcript() const
    {
        for (LiveTranscriptView *view : shell->findChildren<LiveTranscriptView *>())
            if (view->isVisible())
                return view;
        return nullptr;
    }
    TranscriptListView *list() const { return transcript()->list(); }
    QModelIndex row(const char *id) const
    {
        const QAbstractItemModel *model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex at = model->index(row, 0);
            if (at.data(TarselMacCore::TranscriptListModel::IdRole).toString() == QLatin1String(id))
                return at;
        }
        return {};
    }
    // The pointer comes to rest over the message's row, which opens it as a live row.
    MessageRow *hover(const char *id) const
    {
        const QModelIndex at = row(id);
        EXPECT_TRUE(at.isValid()) << id;
        list()->scrollTo(at);
        EXPECT_TRUE(waitUntil([&] {
            return list()->viewport()->rect().contains(list()->visualRect(at).center());
        })) << id;
        const QPoint centre = list()->visualRect(at).center();
        QTest::mouseMove(list()->viewport(), centre + QPoint(1, 0));
        QTest::mouseMove(list()->viewport(), centre);
        EXPECT_TRUE(waitUntil([&] { return list()->openedRow() && list()->indexWidget(at); })) << id;
        return qobject_cast<MessageRow *>(list()->indexWidget(at));
    }
    // The painted row's area on screen, without the gap between rows.
    QRect rowArea(const char *id) const
    {
        return list()->visualRect(row(id)).adjusted(
            MessageRowDelegate::horizontalInset, MessageRowDelegate::rowGap / 2,
            -MessageRowDelegate::horizontalInset, -MessageRowDelegate::rowGap / 2);
    }
    QImage grabRow(const char *id) const
    {
        Session::settle();
        return list()->viewport()->grab(rowArea(id)).toImage();
    }
};

void shootBoth(QWidget *window, const QString &name)
{
    WindowShots::shootLightAndDark(window, name, [] { Session::settle(); });
}

// How many pixels of one grab have no close match in the other at the same place or one pixel off (a
// text line laid out a pixel lower is the same look; another symbol, colour or line is not).
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return std::numeric_limits<int>::max(); // another height or width is another look
    const auto close = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= 24 && std::abs(qGreen(p) - qGreen(q)) <= 24 &&
               std::abs(qBlue(p) - qBlue(q)) <= 24 && std::abs(qAlpha(p) - qAlpha(q)) <= 24;
    };
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const QPoint at(x + dx, y + dy);
                    matched = b.rect().contains(at) && close(a.pixel(x, y), b.pixel(at));
                }
            if (!matched)
                ++count;
        }
    return count;
}

} // namespace

TEST(TranscriptToolStepsWindow, AToolStepIsOneLineThatOpensToItsDetailAndStaysOpen)
{
    Shell s;
    s.open();
    ASSERT_TRUE(s.transcript());
    EXPECT_TRUE(s.transcript()->workbenchLayout()) << "the shell's workbench reaches the transcript";

    // Painted, before the pointer comes: one line, as tall as the live row the pointer opens, and drawn
    // the same (the painted row and the live row are the same tool row).
    const int closedHeight = s.rowArea("s1").height();
    const QImage painted = s.grabRow("s1");
    MessageRow *live = s.hover("s1");
    ASSERT_TRUE(live);
    WorkbenchToolRow *step = live->toolRow();
    ASSERT_TRUE(step) << "in the workbench a tool step is the workbench's tool row";
    EXPECT_FALSE(live->findChild<QWidget *>(QStringLiteral("activityChip")));
    EXPECT_EQ(step->title(), QStringLiteral("Ran git status --short"));
    EXPECT_TRUE(step->ok());
    EXPECT_FALSE(step->isExpanded()) << "a step starts closed";
    EXPECT_EQ(s.rowArea("s1").height(), closedHeight);
    EXPECT_LT(closedHeight, 2 * step->toggle()->fontMetrics().lineSpacing() + 8) << "one line";
    const QImage opened = s.grabRow("s1");
    EXPECT_LE(differingPixels(painted, opened), painted.width() * painted.height() / 100)
        << "the painted row and the live row look the same";

    // A screen reader reads the step as a button named for the step and its outcome.
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(step->toggle());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->role(), QAccessible::Button);
    EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("Ran git status --short, succeeded"));
    EXPECT_EQ(line->text(QAccessible::Description), QStringLiteral("Show the detail"));
    shootBoth(&s.window, QStringLiteral("transcript-workbench-1-closed"));
    // A change of appearance draws the row anew: its step is a new one, still closed.
    step = live->toolRow();
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->isExpanded());
    line = QAccessible::queryAccessibleInterface(step->toggle());

    // A click anywhere on the line opens the detail on its spring; the row grows with it.
    QAbstractButton *toggle = step->toggle();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() - 6, toggle->height() / 2));
    EXPECT_TRUE(step->isExpanded());
    EXPECT_TRUE(step->isAnimating()) << "motion is allowed";
    ASSERT_TRUE(waitUntil([&] { return !step->isAnimating(); }));
    Session::settle();
    ASSERT_TRUE(step->detailLabel());
    EXPECT_TRUE(step->detailLabel()->isVisible());
    EXPECT_EQ(step->detailLabel()->text(), statusDetail);
    EXPECT_TRUE(step->detailLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    const int openHeight = s.rowArea("s1").height();
    EXPECT_GE(openHeight, closedHeight + 2 * step->detailLabel()->fontMetrics().lineSpacing())
        << "the list gives the open step the height of its two detail lines";
    EXPECT_EQ(live->geometry().height(), openHeight) << "the live row fills its row";
    EXPECT_EQ(line->text(QAccessible::Description), statusDetail);
    shootBoth(&s.window, QStringLiteral("transcript-workbench-2-open"));
    ASSERT_TRUE(live->toolRow());
    EXPECT_TRUE(live->toolRow()->isExpanded()) << "drawn anew in another appearance, the step stays open";

    // The pointer moves on: the painted step stays open, and opening it live again shows it open at once.
    MessageRow *other = s.hover("u1");
    ASSERT_TRUE(other);
    EXPECT_FALSE(s.list()->indexWidget(s.row("s1"))) << "the step is painted again";
    EXPECT_EQ(s.rowArea("s1").height(), openHeight);
    const QImage paintedOpen = s.grabRow("s1");
    live = s.hover("s1");
    ASSERT_TRUE(live && live->toolRow());
    EXPECT_TRUE(live->toolRow()->isExpanded());
    EXPECT_FALSE(live->toolRow()->isAnimating());
    EXPECT_LE(differingPixels(paintedOpen, s.grabRow("s1")), paintedOpen.width() * paintedOpen.height() / 100)
        << "painted open, the step looks as it does live";

    // A second click closes it, and the row returns to one line.
    QTest::mouseClick(live->toolRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(live->toolRow()->isExpanded());
    ASSERT_TRUE(waitUntil([&] { return !live->toolRow()->isAnimating(); }));
    ASSERT_TRUE(waitUntil([&] { return s.rowArea("s1").height() == closedHeight; }));

    // A step without a tool has no detail: its line cannot be pressed and shows the message's text.
    MessageRow *bare = s.hover("s2");
    ASSERT_TRUE(bare && bare->toolRow());
    EXPECT_EQ(bare->toolRow()->title(), QStringLiteral("Thinking about the folder"));
    EXPECT_FALSE(bare->toolRow()->toggle()->isEnabled());
    QTest::mouseClick(bare->toolRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(bare->toolRow()->isExpanded());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bare->toolRow()->toggle())->text(QAccessible::Name),
              QStringLiteral("Thinking about the folder, did not succeed"));

    // With Reduce Motion a step opens at once, at its full height.
    s.accessibility.setReduceMotion(true);
    MessageRow *failed = s.hover("s3");
    ASSERT_TRUE(failed && failed->toolRow());
    EXPECT_FALSE(failed->toolRow()->ok());
    QTest::mouseClick(failed->toolRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(failed->toolRow()->isExpanded());
    EXPECT_FALSE(failed->toolRow()->isAnimating()) << "Reduce Motion opens the detail without the spring";
    ASSERT_TRUE(waitUntil([&] { return s.rowArea("s3").height() > closedHeight; }));

    // Other messages look as they do in the classic layout.
    MessageRow *reply = s.hover("r1");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->toolRow());
    EXPECT_TRUE(reply->findChild<QWidget *>(QStringLiteral("messageBubble")));
}

TEST(TranscriptToolStepsWindow, TheClassicLayoutShowsTheChipAndTheWorkbenchComesBackClosed)
{
    Shell s;
    s.open();
    MessageRow *live = s.hover("s1");
    ASSERT_TRUE(live && live->toolRow());
    QTest::mouseClick(live->toolRow()->toggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !live->toolRow()->isAnimating(); }));

    // The Account switch turns the workbench off: the transcript shows the activity chip again.
    s.setWorkbench(false);
    ASSERT_TRUE(s.transcript());
    EXPECT_FALSE(s.transcript()->workbenchLayout());
    live = s.hover("s1");
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->toolRow());
    ASSERT_TRUE(live->findChild<QWidget *>(QStringLiteral("activityChip")));
    EXPECT_EQ(live->findChild<QLabel *>(QStringLiteral("messageText"))->text(),
              QStringLiteral("Ran git status --short"));
    EXPECT_TRUE(live->findChild<QLabel *>(QStringLiteral("symbol-checkmark.circle")));
    shootBoth(&s.window, QStringLiteral("transcript-classic-chips"));

    // And on again: the steps are tool rows again, each closed.
    s.setWorkbench(true);
    ASSERT_TRUE(s.transcript());
    EXPECT_TRUE(s.transcript()->workbenchLayout());
    live = s.hover("s1");
    ASSERT_TRUE(live && live->toolRow());
    EXPECT_FALSE(live->toolRow()->isExpanded());
    EXPECT_FALSE(s.list()->rowDelegate()->isToolExpanded(QStringLiteral("s1")));
}
