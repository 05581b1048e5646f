/*
 * Drives the worktree review view through its widgets, with a scripted transport in place of the
 * server, and checks what its pages, labels and buttons show. A test queues steps for reviews,
 * keeps and discards; a call takes the next step from its own queue, waits at its gate if it has
 * one, then throws or answers. The fixture queues the first review before it makes the view,
 * because showing the view starts the load. Steps for a click must be queued before that click,
 * since an empty queue answers with an error. Results that arrive later are waited for through the
 * model's phase or its working flag.
 */
#include "TarselMac/Worktree/TaskWorktreeView.h"
#include "Platform/DesktopOpener.h"
#include "TarselMac/TeammateDetail/TeammateDetailParts.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "support/TaskRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::waitUntil;
using ZuzodozizOrir::CancellationToken;

namespace {

// One scripted answer, played in a fixed order: wait at the gate, throw the error if set,
// otherwise answer.
struct Step {
    // A cancellation token used as a latch: cancelling the test's own token lets the call go on,
    // and it does not make the call fail. Without a gate the call answers with no wait.
    std::optional<CancellationToken> gate;
    std::optional<WorktreeReview> review; // for reviews; none with `error` unset answers a keep or discard
    std::exception_ptr error;
};

// Plays the server's part from three separate queues, so a test can script a keep and the reload
// behind it without caring how the two interleave. The queues and the log are mutable because the
// transport's methods are const.
class FakeWorktrees : public TaskWorktreeTransport {
public:
    mutable std::deque<Step> reviews, keeps, discards;
    // Names are added when a call is made, before its gate, so a call still waiting is already
    // listed. The order is what shows that a keep is followed by a review.
    mutable QStringList calls;

    // Not a coroutine itself: the call is logged and its step taken straight away, and just the
    // waiting and answering happen in the returned task.
    QCoro::Task<WorktreeReview> worktreeReview(QString, QString) const override
    {
        calls << u"review"_qs;
        return reviewIn(take(reviews));
    }
    QCoro::Task<> keepWorktree(QString, QString) const override
    {
        calls << u"keep"_qs;
        return doneIn(take(keeps));
    }
    QCoro::Task<> discardWorktree(QString, QString) const override
    {
        calls << u"discard"_qs;
        return doneIn(take(discards));
    }

private:
    // Takes the front step. An empty queue yields a step that throws "unscripted", so a call the
    // test did not plan shows up as a failure in the view instead of reading from an empty deque.
    static Step take(std::deque<Step> &queue)
    {
        if (queue.empty())
            return {std::nullopt, std::nullopt, std::make_exception_ptr(std::runtime_error("unscripted"))};
        Step step = std::move(queue.front());
        queue.pop_front();
        return step;
    }
    // Leaves the gate and the error to doneIn, and reads the review after that. A review step
    // without an error must therefore carry a review. The step is taken by value because the
    // coroutine can outlive the caller's copy while it waits.
    static QCoro::Task<WorktreeReview> reviewIn(Step step)
    {
        co_await doneIn(step);
        co_return *step.review;
    }
    static QCoro::Task<> doneIn(Step step)
    {
        if (step.gate) {
            ZuzodozizOrir::WakeUp wake;
            // Tied to the token before the wait begins, so that cancelling the token is what
            // resumes this coroutine.
            wake.onCancel(*step.gate);
            co_await std::move(wake);
        }
        // Checked after the gate, so a step with both holds the call first and fails it on
        // release.
        if (step.error)
            std::rethrow_exception(step.error);
    }
};

// Keeps the URLs handed over, so the test of the Open button can compare them, and opens nothing.
class RecordingOpener final : public Platform::DesktopOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// A review whose parts each serve a check: the diff has a section for src/a.c but none for
// gone.txt, the truncated flag is set, and the sha is longer than the seven characters shown.
// Tests copy it and change what they need.
WorktreeReview sample(const QString &path, const char *state = "active")
{
    WorktreeReview review;
    review.worktree = {u"/repo"_qs, path, u"task/fix-1"_qs, u"main"_qs, QString::fromUtf8(state)};
    review.files = {{u"src/a.c"_qs, u"M"_qs}, {u"gone.txt"_qs, u"D"_qs}};
    review.diff = u"diff --git a/src/a.c b/src/a.c\n-old\n+new\n"_qs;
    review.truncated = true;
    review.commits = {{u"0123456789abcdef"_qs, u"Fix the parser"_qs, u"Ana"_qs, u"2025-03-04"_qs}};
    return review;
}

// The view is declared last and so destroyed first, while the transport, the opener and the
// counter its callback uses are still alive.
struct WorktreeViewTest : ::testing::Test {
    QTemporaryDir folder;
    std::shared_ptr<FakeWorktrees> transport = std::make_shared<FakeWorktrees>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    int closes = 0;
    std::unique_ptr<TaskWorktreeView> view;

    // Queues the first review and then builds and shows the view, in that order. The view is
    // really shown because isVisible() is false for any widget in a hidden window. A second call
    // in the same test replaces the earlier view.
    void show(std::optional<CancellationToken> gate, std::optional<WorktreeReview> review,
              std::exception_ptr error = nullptr)
    {
        transport->reviews.push_back({gate, std::move(review), error});
        view = std::make_unique<TaskWorktreeView>(
            new TaskWorktreeReviewModel(u"bot-1"_qs, u"thread-1"_qs, transport), [this] { ++closes; },
            opener);
        view->resize(900, 600);
        view->show();
    }
    // Looks a widget up by object name and type. A gtest ASSERT cannot be used in a function that
    // returns a value, so a miss is reported with its name and null is returned.
    template <typename T> T *find(const char *name) const
    {
        T *found = view->findChild<T *>(QString::fromUtf8(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // The page now on top of the stack. Comparing it with a widget from find() tells which page is
    // showing, which the mere existence of that widget would not.
    QWidget *page() const { return view->findChild<QStackedWidget *>()->currentWidget(); }
    bool ready() const { return view->model()->phase().kind == TaskWorktreeReviewModel::Phase::Kind::ready; }
    void pressEscape() { QTest::keyClick(find<QPushButton>("worktree-done"), Qt::Key_Escape); }
};

} // namespace

// The tab is chosen while the gate still holds the review back, so the test covers both the
// loading page and the choice lasting until the data arrives.
TEST_F(WorktreeViewTest, CommitsWhileLoadingShowsTheSpinnerThenThePage)
{
    CancellationToken gate;
    show(gate, sample(folder.path()));
    QTest::mouseClick(find<QPushButton>("native-worktree-tab-commits"), Qt::LeftButton);
    // Searched for under the current page, not the whole view, so a spinner on a hidden page would
    // not count.
    EXPECT_TRUE(page()->findChild<QProgressBar *>(u"worktree-loading"_qs));
    EXPECT_FALSE(find<QPushButton>("native-worktree-keep")->isVisible()) << "no footer before a review";
    gate.cancel();
    ASSERT_TRUE(waitUntil([&] { return ready(); }));
    auto *commits = find<QListWidget>("worktree-commits");
    EXPECT_TRUE(commits->isVisible());
    ASSERT_EQ(commits->count(), 1);
    // The sha 0123456789abcdef is cut to its first seven characters, 0123456.
    EXPECT_EQ(commits->item(0)->text(), u"Fix the parser\n0123456 \u00B7 Ana \u00B7 2025-03-04");
    EXPECT_EQ(transport->calls, QStringList{u"review"_qs}) << "one load when shown";
}

TEST_F(WorktreeViewTest, TheDiffFollowsTheSelectedFile)
{
    show(std::nullopt, sample(folder.path()));
    ASSERT_TRUE(waitUntil([&] { return ready(); }));
    auto *diff = find<QPlainTextEdit>("native-worktree-diff");
    auto *files = find<QListWidget>("worktree-files");
    EXPECT_EQ(diff->toPlainText(), sample(folder.path()).diff) << "the whole diff before a selection";
    EXPECT_TRUE(diff->isReadOnly());
    EXPECT_EQ(diff->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(find<QLabel>("worktree-truncated")->isVisible());
    EXPECT_FALSE(find<QLabel>("worktree-no-files")->isVisible());
    ASSERT_EQ(files->count(), 2);
    files->setCurrentRow(0);
    // The sample has a single section, so the whole diff and the narrowed one would look alike but
    // for the ending: a section picked for a file ends in two line breaks, the raw diff in one.
    // That extra break proves the text was narrowed.
    EXPECT_EQ(diff->toPlainText(), u"diff --git a/src/a.c b/src/a.c\n-old\n+new\n\n");
    files->setCurrentRow(1); // a deleted file without its own section
    // gone.txt is not in the diff at all, so the pane goes back to the whole text instead of
    // turning empty.
    EXPECT_EQ(diff->toPlainText(), sample(folder.path()).diff);
    EXPECT_TRUE(find<QLabel>("worktree-truncated")->isVisible()) << "the notice shows for one file too";
}

TEST_F(WorktreeViewTest, AReviewWithoutFilesSaysSo)
{
    WorktreeReview empty = sample(folder.path());
    empty.files.clear();
    empty.commits.clear();
    empty.diff.clear();
    empty.truncated = false;
    show(std::nullopt, empty);
    ASSERT_TRUE(waitUntil([&] { return ready(); }));
    EXPECT_TRUE(find<QLabel>("worktree-no-files")->isVisible());
    EXPECT_FALSE(find<QLabel>("worktree-truncated")->isVisible());
    // The label for missing commits sits on the other tab and counts as visible only once that tab
    // is open.
    view->setTab(TaskWorktreeView::Tab::commits);
    EXPECT_TRUE(find<QLabel>("worktree-no-commits")->isVisible());
}

// Here the kept state comes with the first review and not from a press of Keep, so the buttons
// must follow the server's state.
TEST_F(WorktreeViewTest, KeptWorktreeCanOnlyBeDiscarded)
{
    show(std::nullopt, sample(folder.path(), "kept"));
    ASSERT_TRUE(waitUntil([&] { return ready(); }));
    EXPECT_FALSE(find<QPushButton>("native-worktree-keep")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("native-worktree-discard")->isEnabled());
    EXPECT_EQ(find<QLabel>("worktree-branch")->text(), u"task/fix-1 \u00B7 kept");
}

TEST_F(WorktreeViewTest, KeepRunsThenReloadsAndEscapeClosesMeanwhile)
{
    show(std::nullopt, sample(folder.path()));
    ASSERT_TRUE(waitUntil([&] { return ready(); }));
    CancellationToken gate;
    // The gate holds the keep in flight so the checks below can look at the view meanwhile. The
    // reload's review is queued now too, because it is requested as soon as the keep ends.
    transport->keeps.push_back({gate, std::nullopt, nullptr});
    transport->reviews.push_back({std::nullopt, sample(folder.path(), "kept"), nullptr});
    QTest::mouseClick(find<QPushButton>("native-worktree-keep"), Qt::LeftButton);
    EXPECT_FALSE(find<QPushButton>("native-worktree-keep")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("native-worktree-discard")->isEnabled());
    pressEscape();
    // The callback just counts, so the view lives on after Escape and the rest of the keep can
    // still be followed.
    EXPECT_EQ(closes, 1) << "Escape closes while a keep is in flight";
    gate.cancel();
    ASSERT_TRUE(waitUntil([&] { return !view->model()->working(); }));
    EXPECT_TRUE(find<QLabel>("worktree-notice")->isVisible());
    EXPECT_TRUE(find<QLabel>("worktree-notice")->text().startsWith(u"Kept. The worktree stays on"));
    // The word kept comes from the second review; the keep step itself carries no data.
    EXPECT_EQ(find<QLabel>("worktree-branch")->text(), u"task/fix-1 \u00B7 kept");
    EXPECT_FALSE(find<QPushButton>("native-worktree-keep")->isEnabled());
    EXPECT_EQ(transport->calls, (QStringList{u"review"_qs, u"keep"_qs, u"review"_qs}));
}

TEST_F(WorktreeViewTest, DiscardAsksFirstAndCancelSendsNothing)
{
    show(std::nullopt, sample(folder.path()));
    ASSERT_TRUE(waitUntil([&] { return ready(); }));
    QTest::mouseClick(find<QPushButton>("native-worktree-discard"), Qt::LeftButton);
    // Read right after the click with no wait, so the box has to open without blocking the caller.
    QMessageBox *box = view->discardConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Discard this task\u2019s worktree?");
    QTest::mouseClick(box->findChild<QPushButton *>(u"worktree-discard-cancel"_qs), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->discardConfirmation(); }));
    EXPECT_EQ(transport->calls, QStringList{u"review"_qs});
    EXPECT_TRUE(find<QPushButton>("native-worktree-discard")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("native-worktree-keep")->isEnabled());

    // No gate, review or error means plain success. No review is queued behind it, because a
    // discard ends in its own phase and not in a reload as a keep does.
    transport->discards.push_back({std::nullopt, std::nullopt, nullptr});
    QTest::mouseClick(find<QPushButton>("native-worktree-discard"), Qt::LeftButton);
    // Fetched again, since the first box is gone after Cancel and the old pointer must not be
    // used.
    box = view->discardConfirmation();
    ASSERT_TRUE(box);
    QTest::mouseClick(box->findChild<QPushButton *>(u"worktree-discard-confirm"_qs), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return view->model()->phase().kind == TaskWorktreeReviewModel::Phase::Kind::discarded; }));
    auto *placeholder = find<TeammateDetailParts::EmptyState>("worktree-unavailable");
    EXPECT_EQ(page(), placeholder);
    EXPECT_EQ(placeholder->titleLabel()->text(), u"Discarded");
    EXPECT_FALSE(find<QPushButton>("native-worktree-open")->isVisible()) << "only Done after a discard";
    pressEscape();
    EXPECT_EQ(closes, 1);
}

TEST_F(WorktreeViewTest, AServerSentenceIsTheFailureTitle)
{
    show(std::nullopt, std::nullopt,
         std::make_exception_ptr(TarselTransportError::server(404, u"This task has no worktree."_qs)));
    ASSERT_TRUE(waitUntil(
        [&] { return view->model()->phase().kind == TaskWorktreeReviewModel::Phase::Kind::failed; }));
    auto *placeholder = find<TeammateDetailParts::EmptyState>("worktree-unavailable");
    EXPECT_EQ(page(), placeholder);
    EXPECT_EQ(placeholder->titleLabel()->text(), u"This task has no worktree.");
    // Plain text makes the label show the server's sentence literally; with automatic detection,
    // markup in it could be rendered.
    EXPECT_EQ(placeholder->titleLabel()->textFormat(), Qt::PlainText);
    pressEscape();
    EXPECT_EQ(closes, 1);
}

TEST_F(WorktreeViewTest, OpenHandsOnlyAnExistingFolderToTheDesktop)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(u"wt"_qs));
    // An existing file rather than a folder, so a check for mere existence would let it through.
    const QString script = folder.path() + u"/run.desktop"_qs;
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // An existing folder opens. An existing file, a missing folder and a relative path do not; the
    // last names the folder made above but has no absolute location.
    const struct {
        QString path;
        bool opens;
    } cases[] = {{folder.path() + u"/wt"_qs, true},
                 {script, false},
                 {folder.path() + u"/gone"_qs, false},
                 {u"wt"_qs, false}};
    for (const auto &c : cases) {
        // The opener is shared by the cases, so URLs from an earlier one must be cleared first.
        opener->opened.clear();
        show(std::nullopt, sample(c.path));
        ASSERT_TRUE(waitUntil([&] { return ready(); }));
        QTest::mouseClick(find<QPushButton>("native-worktree-open"), Qt::LeftButton);
        if (c.opens) {
            // The canonical path is expected, with symbolic links resolved, since a temporary
            // folder may itself lie behind one.
            EXPECT_EQ(opener->opened,
                      QList<QUrl>{QUrl::fromLocalFile(QFileInfo(c.path).canonicalFilePath())});
        } else {
            EXPECT_TRUE(opener->opened.isEmpty()) << c.path.toStdString();
        }
        EXPECT_EQ(page(), find<QWidget>("worktree-changes")) << "Open changes nothing in the view";
    }
}

// A reload changes only the rows that changed: the rows still listed keep their items (and the selection),
// a new file and a new commit come in at their places, a file no longer changed leaves.
TEST_F(WorktreeViewTest, AReloadKeepsTheRowsThatStayed)
{
    show(std::nullopt, sample(folder.path()));
    ASSERT_TRUE(waitUntil([&] { return ready(); }));
    auto *files = find<QListWidget>("worktree-files");
    auto *commits = find<QListWidget>("worktree-commits");
    ASSERT_EQ(files->count(), 2);
    files->setCurrentRow(0);
    // Marks on the items show whether a row was kept or made again (an address alone could be reused).
    constexpr int mark = Qt::UserRole + 40;
    files->item(0)->setData(mark, u"a.c"_qs);
    files->item(1)->setData(mark, u"gone"_qs);
    commits->item(0)->setData(mark, u"first commit"_qs);

    WorktreeReview next = sample(folder.path(), "kept");
    // notes.md comes in at the top, src/a.c moves from row 0 to row 1 with its status changed from
    // M to A, and gone.txt leaves. The kept row thus has to change its place and its text without
    // being made anew.
    next.files = {{u"notes.md"_qs, u"??"_qs}, {u"src/a.c"_qs, u"A"_qs}};
    next.commits.insert(next.commits.begin(),
                        {u"fedcba9876543210"_qs, u"Add notes"_qs, u"Ana"_qs, u"2025-03-05"_qs});
    transport->keeps.push_back({std::nullopt, std::nullopt, nullptr});
    transport->reviews.push_back({std::nullopt, next, nullptr});
    QTest::mouseClick(find<QPushButton>("native-worktree-keep"), Qt::LeftButton);
    // The count is 2 before and after the reload, so it cannot show that the new rows are in; the
    // text of the first row does.
    ASSERT_TRUE(
        waitUntil([&] { return files->count() == 2 && files->item(0)->text().startsWith(u"notes.md"); }));

    QStringList texts;
    for (int i = 0; i < files->count(); ++i)
        texts << files->item(i)->text();
    EXPECT_EQ(texts, (QStringList{next.files[0].path + u"    "_qs + next.files[0].statusLabel(),
                                  u"src/a.c    "_qs + next.files[1].statusLabel()}));
    EXPECT_EQ(files->item(1)->data(mark).toString(), u"a.c") << "the file still listed keeps its row";
    // A row made by the reload never received a mark, so its data is invalid.
    EXPECT_FALSE(files->item(0)->data(mark).isValid());
    // The selection follows the file, not the row number: src/a.c was selected at row 0 and now
    // stands at row 1.
    EXPECT_EQ(files->currentRow(), 1) << "and stays selected";
    EXPECT_EQ(find<QPlainTextEdit>("native-worktree-diff")->toPlainText(),
              u"diff --git a/src/a.c b/src/a.c\n-old\n+new\n\n");
    // The accessible text joins path and status with a comma, where the visible text uses four
    // spaces.
    EXPECT_EQ(files->item(1)->data(Qt::AccessibleTextRole).toString(),
              u"src/a.c, "_qs + next.files[1].statusLabel());
    ASSERT_EQ(commits->count(), 2);
    EXPECT_EQ(commits->item(1)->data(mark).toString(), u"first commit");
    EXPECT_TRUE(commits->item(0)->text().startsWith(u"Add notes\nfedcba9"));
}
