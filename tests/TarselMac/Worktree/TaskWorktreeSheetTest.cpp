// The Changes sheet in a window of its own over the worktree client and a loopback server, used as a person
// uses it: a file picked in the list narrows the diff, the Commits tab, Keep, Discard… cancelled, and Escape.
// Screenshots of both tabs, light and dark.
#include "../AccessibleTree.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/TeammateDetail/SheetDriving.h"

#include "Platform/DesktopOpener.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMac/Worktree/TaskWorktreeView.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "TarselMacCore/Worktree/TaskWorktreeClient.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace SheetDriving;
using TestSupport::ScriptedReply;
using TestSupport::waitUntil;

namespace {

// Notes each URL and answers true without touching the desktop, so no step here can start a file
// manager.
class NoOpener final : public Platform::DesktopOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Splices the state word between two raw literals, so the replies before and after a keep differ
// in nothing but that word. It goes in unescaped and must therefore hold no quotes or backslashes.
// The \n sequences in the diff are JSON escapes: the raw literal leaves them alone and the JSON
// parser turns them into line breaks.
QByteArray reviewBody(const char *state)
{
    return QByteArray(
               R"({"worktree":{"repo":"/home/ana/billing","path":"/nonexistent/wt","branch":"tarsel/task-fix-rounding","base":"main","state":")") +
           state + R"("},
      "files":[{"path":"src/rounding.ts","status":"M"},{"path":"test/rounding.test.ts","status":"A"},{"path":"docs/old.md","status":"D"}],
      "diff":"diff --git a/src/rounding.ts b/src/rounding.ts\nindex 1a2b3c4..5d6e7f8 100644\n--- a/src/rounding.ts\n+++ b/src/rounding.ts\n@@ -1,3 +1,3 @@\n export function round(x: number) {\n-  return Math.round(x);\n+  return Math.round(x * 100) / 100;\n }\ndiff --git a/test/rounding.test.ts b/test/rounding.test.ts\nnew file mode 100644\n--- /dev/null\n+++ b/test/rounding.test.ts\n@@ -0,0 +1,2 @@\n+import { round } from '../src/rounding';\n+test('cents', () => expect(round(1.005)).toBe(1.01));\n",
      "truncated":false,
      "commits":[{"sha":"5d6e7f8a9b0c1d2e3f","subject":"Round to cents","author":"Wren","date":"2025-03-04T10:12:00+01:00"},
                 {"sha":"1a2b3c4d5e6f","subject":"Add a test for rounding","author":"Wren","date":"2025-03-04T10:05:00+01:00"}]})";
}

// The scheme is set on the window and on the sheet, because the sheet is a window of its own. Each
// change is given time to repaint before the shot, and the demand for more than 8 distinct colours
// catches a blank picture.
void shootBoth(QMainWindow &window, QWidget *sheet, const QString &name)
{
    for (const auto &[scheme, suffix] :
         {std::pair{ColorScheme::light, u"-light"_qs}, std::pair{ColorScheme::dark, u"-dark"_qs}}) {
        TarselAppearance::setColorScheme(&window, scheme);
        TarselAppearance::setColorScheme(sheet, scheme);
        settle();
        EXPECT_GT(
            WindowShots::distinctColours(WindowShots::shoot(sheet, u"TaskWorktree-"_qs + name + suffix)), 8);
    }
    // Back to light, so the steps after a shot start from the same look whichever scheme was shot
    // last.
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    TarselAppearance::setColorScheme(sheet, ColorScheme::light);
    settle();
}

} // namespace

// One long session on a single sheet, where each step builds on the one before: the tab chosen for
// the Commits shot is still the open one when Keep reloads, and the Discard step starts from the
// kept state. Replies are queued in the order in which the requests will arrive.
TEST(TaskWorktreeSheet, ReviewingKeepingAndClosingAsAPersonDoes)
{
    TestSupport::TestHttpServer server;
    ASSERT_TRUE(server.listen());
    // Queued before the view exists, because the view asks for its review itself; no line below
    // starts the load.
    server.enqueue(ScriptedReply::json(200, reviewBody("active")));
    auto client = std::make_shared<TaskWorktreeClient>(TransportCore(TransportTest::accountFor(server)));

    QMainWindow window;
    window.resize(1000, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A guarded pointer, since closing may delete the sheet: it then turns null, which the close
    // callback and the last wait both check.
    QPointer<TeammateSheet> sheet = new TeammateSheet(u"changes-sheet"_qs, QSize(900, 620), &window);
    auto *view = new TaskWorktreeView(
        new TaskWorktreeReviewModel(u"wren"_qs, u"thread-7"_qs, client),
        [sheet] {
            if (sheet)
                sheet->close();
        },
        std::make_shared<NoOpener>(), sheet);
    sheet->setContent(view);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(waitUntil(
        [&] { return view->model()->phase().kind == TaskWorktreeReviewModel::Phase::Kind::ready; }));
    settle();
    // The two ids given to the model become path segments: wren as the bot and thread-7 as the
    // task.
    EXPECT_EQ(server.lastRequest().target, "/api/bots/wren/tasks/thread-7/worktree");

    // Every control a person reaches has a name.
    for (const char *name :
         {"native-worktree-tabs", "native-worktree-tab-changes", "native-worktree-tab-commits",
          "native-worktree-diff", "native-worktree-open", "native-worktree-keep", "native-worktree-discard",
          "worktree-done", "worktree-files"}) {
        QWidget *control = child<QWidget>(view, QString::fromUtf8(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
    }

    auto *files = child<QListWidget>(view, u"worktree-files"_qs);
    auto *diff = child<QPlainTextEdit>(view, u"native-worktree-diff"_qs);
    ASSERT_EQ(files->count(), 3);
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list itself. Row 1 is test/rounding.test.ts, the second section of the diff.
    const QRect second = files->visualItemRect(files->item(1));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, second.center());
    settle();
    EXPECT_TRUE(diff->toPlainText().startsWith(u"diff --git a/test/rounding.test.ts"));
    // The text searched for occurs in the first file's header line. A shorter src/rounding would
    // also match the import inside the second section and fail a diff that was narrowed correctly.
    EXPECT_FALSE(diff->toPlainText().contains(u"src/rounding.ts b/src"));
    shootBoth(window, sheet, u"changes"_qs);

    // The Commits tab chosen as a screen reader chooses it: the toggle action checks it without a click.
    ASSERT_TRUE(AccessibleTree::toggle(child<QPushButton>(view, u"native-worktree-tab-commits"_qs)));
    settle();
    auto *commits = child<QListWidget>(view, u"worktree-commits"_qs);
    ASSERT_TRUE(commits && commits->isVisible()) << "the Commits tab did not open";
    // The 18-character sha 5d6e7f8a9b0c1d2e3f is cut to its first seven, 5d6e7f8.
    EXPECT_EQ(commits->item(0)->text(),
              u"Round to cents\n5d6e7f8 \u00B7 Wren \u00B7 2025-03-04T10:12:00+01:00");
    shootBoth(window, sheet, u"commits"_qs);

    // Keep uses up two replies, its own answer and then a fresh review. This first one names the
    // branch "b", so the label check below, which expects tarsel/task-fix-rounding, passes only
    // with data from the reload.
    server.enqueue(ScriptedReply::json(
        200, R"({"worktree":{"repo":"/r","path":"/p","branch":"b","base":"m","state":"kept"}})"));
    server.enqueue(ScriptedReply::json(200, reviewBody("kept")));
    QTest::mouseClick(child<QPushButton>(view, u"native-worktree-keep"_qs), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->model()->working(); }));
    settle();
    EXPECT_EQ(child<QLabel>(view, u"worktree-branch"_qs)->text(), u"tarsel/task-fix-rounding \u00B7 kept");
    EXPECT_FALSE(child<QPushButton>(view, u"native-worktree-keep"_qs)->isEnabled());
    EXPECT_EQ(child<QListWidget>(view, u"worktree-commits"_qs)->isVisible(), true)
        << "the tab survives the reload";

    // Taken just before the click, so the comparison covers this step alone. No reply is queued
    // for a discard, as none may be sent.
    const int requests = server.requestCount();
    QTest::mouseClick(child<QPushButton>(view, u"native-worktree-discard"_qs), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return view->discardConfirmation() && view->discardConfirmation()->isVisible(); }));
    QTest::mouseClick(view->discardConfirmation()->findChild<QPushButton *>(u"worktree-discard-cancel"_qs),
                      Qt::LeftButton);
    // The pointer to the box turns null once it is gone, which shows that Cancel has been handled
    // before the requests are counted.
    ASSERT_TRUE(waitUntil([&] { return !view->discardConfirmation(); }));
    EXPECT_EQ(server.requestCount(), requests) << "Cancel sends nothing";

    // The key goes to a button inside the view, not to the sheet, so this also checks that Escape
    // works from a focused control.
    QTest::keyClick(child<QPushButton>(view, u"worktree-done"_qs), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
}
