// The Usage and Feedback sections of the Account tab, each in a real window over a fake store, used as a
// person would: the figures, the chart and the table with its tooltip, refresh and a failure; a request
// typed, held back while it has a problem, sent with Ctrl+Return and thanked for, and a vote.
#include "../AccessibleTree.h"
#include "TarselMacCore/Feedback/FakeFeedback.h"
#include "TarselMacCore/Usage/FakeUsage.h"
#include "support/TaskRunner.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/FeedbackSettingsSection.h"
#include "TarselMac/Settings/UsageSettingsSection.h"
#include "TarselMacCore/Feedback/FeedbackModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Usage/UsageModel.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

// Saves the window as Account/<name>.png under TARSEL_SCREENSHOT_DIR, or in a temporary folder
// when that is unset. An ASSERT that fails here leaves only this helper: the test is marked
// failed, but its next lines still run.
void shoot(QWidget &window, const QString &name)
{
    // Static, so the shots of one run share a folder, which Qt removes when the process ends.
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("Account"));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    // This grabs what the screen shows, not a fresh render of the widget, so the window has to be
    // exposed and its animations finished first.
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("Account/") + name + u".png"_qs)));
}

QString text(QWidget *root, const QString &name)
{
    // A missing label, a hidden one and a blank one all give an empty string. isVisible() also
    // needs every ancestor shown, so a label inside a hidden page counts as absent.
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
}

// The texts of a row's labels and buttons, in tree order.
QStringList texts(QWidget *row)
{
    // Each entry joins the text and the accessible name with a bar, so comparing two lists taken
    // before and after a change catches a difference in either. Children that are neither labels
    // nor buttons add nothing.
    QStringList found;
    for (QObject *child : row->findChildren<QObject *>()) {
        if (auto *label = qobject_cast<QLabel *>(child))
            found << label->text() + u'|' + label->accessibleName();
        else if (auto *button = qobject_cast<QAbstractButton *>(child))
            found << button->text() + u'|' + button->accessibleName();
    }
    return found;
}

// The names of the shown rows whose names start with `prefix`, top to bottom.
QStringList rows(QWidget *root, const QString &prefix)
{
    // Buttons and labels inside a row may carry names with the same prefix, so they are left out
    // and only the row widgets count.
    QList<QWidget *> shown;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->objectName().startsWith(prefix) && widget->isVisible() &&
            !qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QLabel *>(widget))
            shown << widget;
    }
    // findChildren follows the object tree, which need not match the layout after a row has moved.
    // Sorting by the top edge, mapped into root's coordinates, gives the order a person sees.
    std::sort(shown.begin(), shown.end(), [root](QWidget *a, QWidget *b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    QStringList names;
    for (QWidget *widget : shown)
        names << widget->objectName();
    return names;
}

// Two teammates with figures that are easy to add by hand. Ada has 1,234 + 56 + 40,000 + 2,000 =
// 43,290 tokens, Bob 900 + 100 = 1,000, together 44,290. The turns are 3 + 2 + 1 = 6 and the cost
// is 0.42 + 0.08 = 0.50, since Bob's has no value.
UsageReport report()
{
    // The tasks are dated from today, at most three days back, so they stay inside the 14 days
    // asked for below whenever the test runs.
    const QDate today = QDate::currentDate();
    UsageRoster roster;
    UsageRoster::BotRow ada;
    ada.id = QStringLiteral("ada");
    ada.name = QStringLiteral("Ada");
    ada.color = QStringLiteral("pink");
    ada.tasks = {
        {double(today.startOfDay().toMSecsSinceEpoch()), TaskUsage{1234, 56, 0.42, 3}},
        {double(today.addDays(-3).startOfDay().toMSecsSinceEpoch()), TaskUsage{40000, 2000, 0.08, 2}}};
    UsageRoster::BotRow bob;
    bob.id = QStringLiteral("bob");
    bob.name = QStringLiteral("Bob");
    bob.color = QStringLiteral("blue");
    // No cost at all, which is different from a cost of zero: the test expects a dash for Bob,
    // while the total still shows Ada's cost.
    bob.tasks = {
        {double(today.addDays(-1).startOfDay().toMSecsSinceEpoch()), TaskUsage{900, 100, std::nullopt, 1}}};
    roster.bots = {ada, bob};
    // The system time zone matches startOfDay() above, which also works in local time, so each
    // task falls on the day it was written for.
    return UsageReport::make(roster, {}, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone(), 14);
}

} // namespace

// Walks one section through its states in turn: loading, report, refresh, a hand-built report,
// failure, retry, empty, and shown again after being hidden. Each step starts from the state the
// one before left, so the order matters. To change what the next load brings, the test overwrites
// *fake->report first.
TEST(UsageFeedbackWindowTest, UsageAsAPersonReadsIt)
{
    auto fake = std::make_shared<UsageTest::FakeUsage>();
    *fake->report = report();
    // Declared before the window, so it is destroyed after it: the section holds a pointer to this
    // model and must not outlive it.
    UsageModel model(fake);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *section = new UsageSettingsSection(&model, &window);
    column->addWidget(section);
    column->addStretch(1);
    window.resize(620, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Nothing has been loaded by the test yet, so the section has to show its loading state
    // without being told.
    EXPECT_TRUE(section->findChild<QWidget *>(QStringLiteral("native-usage-loading"))->isVisible());

    // runTask carries the load to its end; the wait that follows covers the report widget being
    // built from the result.
    runTask(model.load());
    ASSERT_TRUE(
        waitUntil([&] { return section->findChild<QWidget *>(QStringLiteral("native-usage-report")); }));
    auto *figures = section->findChild<QWidget *>(QStringLiteral("native-usage-figures"));
    // The sums of report() as shown to a person: 44,290 tokens are shortened to 44.3k, and the
    // cost is written with two decimals.
    EXPECT_EQ(figures->accessibleName(),
              QStringLiteral("Settled turns 6, Total tokens 44.3k, Reported cost $0.50"));
    auto *chart = section->findChild<QChartView *>(QStringLiteral("native-usage-chart"));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->accessibleName(), UsageSettingsSection::chartName());
    EXPECT_EQ(chart->height(), 120);
    auto *tokens = section->findChild<QLabel *>(QStringLiteral("native-usage-tokens-ada"));
    ASSERT_TRUE(tokens);
    // 43,290 rounds to 43.3k, while Bob's 1,000 below reads 1k, without a trailing ".0".
    EXPECT_EQ(tokens->text(), QStringLiteral("43.3k"));
    auto *bobTokens = section->findChild<QLabel *>(QStringLiteral("native-usage-tokens-bob"));
    EXPECT_EQ(bobTokens->text(), QStringLiteral("1k"));
    EXPECT_EQ(text(section, QStringLiteral("native-usage-cost-bob")), QStringLiteral("—"));
    EXPECT_EQ(text(section, QStringLiteral("native-usage-caption")),
              QStringLiteral("Cost is as reported by the engine."));
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList());
    shoot(window, QStringLiteral("usage-light"));
    // The appearance changes before the refresh, so the rows built from the second answer are made
    // in the dark scheme and the shot shows them in it.
    TarselAppearance::setColorScheme(&window, ColorScheme::dark);
    QTest::mouseClick(section->findChild<QToolButton *>(QStringLiteral("native-usage-refresh")),
                      Qt::LeftButton);
    // The second report is in: the answer's rows replace the first's.
    ASSERT_TRUE(waitUntil([&] { return fake->calls->answered == 2; }));
    shoot(window, QStringLiteral("usage-dark"));
    TarselAppearance::setColorScheme(&window, ColorScheme::light);

    // One teammate's row of 1,234 in and 56 out: "1.3k" with the tooltip of both.
    UsageReport small;
    // 1,234 + 56 = 1,290, shown as 1.3k. The tooltip rounds the parts on their own, so 1,234 reads
    // 1.2k and 56, below a thousand, stays as it is.
    small.rows = {{QStringLiteral("cy"), QStringLiteral("Cy"), std::nullopt,
                   TaskUsage{1234, 56, std::nullopt, 1}, std::nullopt}};
    // This report does not go through UsageReport::make, so its total has to be filled in by hand;
    // with one row it equals that row's usage. It has no cost, hence the dash expected for the
    // total.
    small.total = small.rows[0].usage;
    *fake->report = small;
    runTask(model.load());
    auto *cy = section->findChild<QLabel *>(QStringLiteral("native-usage-tokens-cy"));
    ASSERT_TRUE(cy);
    EXPECT_EQ(cy->text(), QStringLiteral("1.3k"));
    EXPECT_EQ(cy->toolTip(), QStringLiteral("1.2k in · 56 out"));
    EXPECT_EQ(text(section, QStringLiteral("native-usage-total-cost")), QStringLiteral("—"));

    // A failure replaces the report; "Try again" loads again.
    fake->calls->failures[QStringLiteral("usage")].push_back(
        std::make_exception_ptr(TarselTransportError::server(500, QStringLiteral("The database is busy."))));
    runTask(model.load());
    EXPECT_EQ(text(section, QStringLiteral("native-usage-failure")), QStringLiteral("The database is busy."));
    // The report widget must be gone from the tree, not merely hidden. That also makes the wait
    // after the retry meaningful, because it can only end once a new report has been built.
    EXPECT_FALSE(section->findChild<QWidget *>(QStringLiteral("native-usage-report")));
    // One failure was queued, and *fake->report still holds Cy's row, so this second attempt has a
    // report to show.
    QTest::mouseClick(section->findChild<QPushButton *>(QStringLiteral("native-usage-retry")),
                      Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return section->findChild<QWidget *>(QStringLiteral("native-usage-report")); }));

    *fake->report = UsageReport{};
    // A report without rows is a successful load, so it leads to the friendly sentence and not to
    // the failure text.
    runTask(model.load());
    EXPECT_EQ(text(section, QStringLiteral("native-usage-empty")),
              QStringLiteral("Nothing spent yet — figures appear after a teammate’s first turn."));

    // Turns settle while the window is closed: shown again, the section reads them without a press.
    window.hide();
    *fake->report = report();
    // Counted while the window is hidden, so the check for before + 1 below proves that showing it
    // again asks the store exactly once.
    const qsizetype before = fake->calls->calls.size();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(
        waitUntil([&] { return section->findChild<QWidget *>(QStringLiteral("native-usage-report")); }));
    EXPECT_EQ(fake->calls->calls.size(), before + 1);
    // Unlike the report widget, the empty notice is expected to be still in the tree here, only
    // hidden; the lookup is dereferenced without a check.
    EXPECT_FALSE(section->findChild<QLabel *>(QStringLiteral("native-usage-empty"))->isVisible());
}

// Follows one draft from a title that is too short to a sent request, then a vote that reorders
// the list, then a new sort that reloads it. The later parts compare widget identity, because rows
// rebuilt on each change would lose the keyboard focus.
TEST(UsageFeedbackWindowTest, FeedbackAsAPersonSendsAndVotes)
{
    auto fake = std::make_shared<FeedbackTest::FakeFeedback>();
    // The same string is expected in lastAppVersion further down, which shows that the model
    // passes the version along with the request.
    FeedbackModel model(fake, QStringLiteral("Linux 1.0 (1)"));
    QScrollArea window;
    // As the Settings pages around it are: the page scrolls, its controls take the focus.
    window.setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget gives the scroll area ownership of it. The model
    // is declared first and so outlives both.
    auto *section = new FeedbackSettingsSection(&model);
    window.setWidget(section);
    window.setWidgetResizable(true);
    window.resize(620, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Shortcuts reach only the active window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A size of zero is what passes here: before the first load the section must not claim that
    // there are no requests.
    EXPECT_FALSE(text(section, QStringLiteral("native-feedback-no-requests")).size());
    runTask(model.load());
    ASSERT_TRUE(waitUntil(
        [&] { return section->findChild<QWidget *>(QStringLiteral("native-feedback-request-old")); }));

    auto *send = section->findChild<QPushButton *>(QStringLiteral("native-feedback-send"));
    auto *title = section->findChild<QLineEdit *>(QStringLiteral("feedback-title"));
    auto *body = section->findChild<QPlainTextEdit *>(QStringLiteral("feedback-body"));
    // An untouched draft cannot be sent, yet the status stays blank; the complaint about the title
    // comes only after typing has begun.
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(text(section, QStringLiteral("native-feedback-status")).isEmpty());
    title->setFocus();
    // One character is under the minimum of three. The title keeps it, so typing "ark mode" later
    // completes "Dark mode", the title expected in the submission.
    QTest::keyClicks(title, QStringLiteral("D"));
    EXPECT_EQ(text(section, QStringLiteral("native-feedback-status")),
              QStringLiteral("Add a title of at least 3 characters."));
    EXPECT_FALSE(send->isEnabled());
    // Ctrl+Return with a problem sends nothing.
    QTest::keyClick(title, Qt::Key_Return, Qt::ControlModifier);
    // The disabled button does not prove this by itself, since the shortcut is a separate way to
    // send and needs its own check for problems.
    EXPECT_TRUE(fake->state->submitted.isEmpty());
    QTest::keyClicks(title, QStringLiteral("ark mode"));
    body->setFocus();
    QTest::keyClicks(body, QStringLiteral("Easier on the eyes at night."));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList());
    shoot(window, QStringLiteral("feedback-draft"));

    // Sent from the body this time, where a plain Return would start a new line; the shortcut has
    // to work from either field.
    QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return model.sentMessage().has_value(); }));
    ASSERT_EQ(fake->state->submitted.size(), 1);
    EXPECT_EQ(fake->state->submitted[0].second, QStringLiteral("Dark mode"));
    EXPECT_EQ(fake->state->lastAppVersion, QStringLiteral("Linux 1.0 (1)"));
    // A sent message is not taken to mean that sending has ended, so the test waits for both
    // before it looks at the status and the cleared fields.
    ASSERT_TRUE(waitUntil([&] { return !model.sending(); }));
    // Only the end is compared, so anything the label puts before the sentence does not matter.
    EXPECT_TRUE(text(section, QStringLiteral("native-feedback-status"))
                    .endsWith(QStringLiteral("Thanks — your request was sent.")));
    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_TRUE(body->toPlainText().isEmpty());
    EXPECT_TRUE(section->findChild<QWidget *>(QStringLiteral("native-feedback-item-m1"))->isVisible());

    // A vote: the filled arrow and the count at once, then the server's count. Only the voted row
    // changes: both rows are the same widgets, the other keeps its texts, the voted one moves above it
    // (4 votes against 3) and its button keeps the focus.
    fake->state->vote = {4, true};
    // A QPointer turns null when its widget is deleted. Together with the pointer comparisons
    // after the vote, this shows that the rows were kept, not replaced by new ones under the same
    // names.
    QPointer<QWidget> oldRow = section->findChild<QWidget *>(QStringLiteral("native-feedback-request-old"));
    QPointer<QWidget> newRow = section->findChild<QWidget *>(QStringLiteral("native-feedback-request-new"));
    ASSERT_TRUE(oldRow && newRow);
    EXPECT_LT(oldRow->y(), newRow->y());
    // Taken before the vote, to be compared afterwards: a vote on "new" must not change a word in
    // the row of "old".
    const QStringList oldTexts = texts(oldRow);
    auto *oldVote = section->findChild<QPushButton *>(QStringLiteral("native-feedback-vote-old"));
    const QString oldVoteText = oldVote->text();
    auto *vote = section->findChild<QPushButton *>(QStringLiteral("native-feedback-vote-new"));
    ASSERT_TRUE(vote);
    QPointer<QPushButton> voteGuard = vote;
    EXPECT_EQ(vote->accessibleName(), QStringLiteral("Vote, 1 votes"));
    QTest::mouseClick(vote, Qt::LeftButton);
    // The row starts at 1 vote, so a local guess would give 2. Waiting for 4 makes sure that the
    // server's answer has arrived. The button is looked up anew on each try, so a replaced one
    // would not be read through a stale pointer.
    ASSERT_TRUE(waitUntil([&] {
        auto *now = section->findChild<QPushButton *>(QStringLiteral("native-feedback-vote-new"));
        return now && now->isVisible() && now->accessibleName() == QStringLiteral("Remove vote, 4 votes");
    }));
    QApplication::processEvents(); // the rows' layout settles
    ASSERT_TRUE(oldRow && newRow && voteGuard);
    EXPECT_EQ(section->findChild<QWidget *>(QStringLiteral("native-feedback-request-old")), oldRow.data());
    EXPECT_EQ(section->findChild<QWidget *>(QStringLiteral("native-feedback-request-new")), newRow.data());
    EXPECT_EQ(section->findChild<QPushButton *>(QStringLiteral("native-feedback-vote-new")),
              voteGuard.data());
    EXPECT_EQ(texts(oldRow), oldTexts);
    EXPECT_EQ(oldVote->text(), oldVoteText);
    EXPECT_EQ(vote->text(), QStringLiteral("▲\n4"));
    // The reverse of the order checked before the click: with 4 votes against 3, "new" now stands
    // above "old".
    EXPECT_LT(newRow->y(), oldRow->y());
    // Moving a row within its layout must not cost its button the focus, or a keyboard user would
    // lose their place after each vote.
    EXPECT_EQ(QApplication::focusWidget(), vote);
    EXPECT_EQ(rows(section, QStringLiteral("native-feedback-request-")),
              (QStringList{QStringLiteral("native-feedback-request-new"),
                           QStringLiteral("native-feedback-request-old")}));
    shoot(window, QStringLiteral("feedback-sent"));
    TarselAppearance::setColorScheme(&window, ColorScheme::dark);
    shoot(window, QStringLiteral("feedback-dark"));
    TarselAppearance::setColorScheme(&window, ColorScheme::light);

    // Sorting by New reloads both lists. The new lists drop "old" and bring "third"; the kept rows are the
    // same widgets, rewritten where their items changed.
    QPointer<QWidget> mineRow = section->findChild<QWidget *>(QStringLiteral("native-feedback-item-m1"));
    ASSERT_TRUE(mineRow);
    // "new" comes back with the 4 votes it already shows, "third" is unknown so far and "old" is
    // missing, so one reload covers a kept row, an added one and a removed one.
    fake->state->requests = {FeedbackTest::request(QStringLiteral("third"), 0, 3000),
                             FeedbackTest::request(QStringLiteral("new"), 4, 2000, true)};
    // "m2" is put ahead of "m1", so the row already on screen has to move down while it takes its
    // new content.
    fake->state->mine = {{QStringLiteral("m2"), FeedbackKind::request, QStringLiteral("Dark mode"),
                          FeedbackStatus::open, std::nullopt},
                         {QStringLiteral("m1"), FeedbackKind::bug, QStringLiteral("Crash"),
                          FeedbackStatus::planned, std::nullopt}};
    const qsizetype before = fake->state->calls->calls.size();
    QTest::mouseClick(section->findChild<QPushButton *>(QStringLiteral("native-feedback-sort-1")),
                      Qt::LeftButton);
    // One call for each of the two lists. The calls being made does not mean that the rows have
    // been updated, so the next wait looks at the rows themselves.
    ASSERT_TRUE(waitUntil([&] { return fake->state->calls->calls.size() >= before + 2; }));
    EXPECT_EQ(model.sort(), FeedbackSort::newest);
    ASSERT_TRUE(waitUntil([&] {
        return rows(section, QStringLiteral("native-feedback-request-")) ==
               QStringList{QStringLiteral("native-feedback-request-third"),
                           QStringLiteral("native-feedback-request-new")};
    }));
    // A removed row is out of the section at once and deleted once control returns to the event loop.
    ASSERT_TRUE(oldRow);
    // The row still exists at this point but is no longer inside the section, so lookups by name
    // from the section cannot find it.
    EXPECT_FALSE(section->isAncestorOf(oldRow));
    // The test runs no event loop of its own to return to, so the pending deletions are delivered
    // by hand; a null receiver means those of all objects. Afterwards the QPointer must read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(oldRow);
    EXPECT_EQ(section->findChild<QWidget *>(QStringLiteral("native-feedback-request-new")), newRow.data());
    EXPECT_EQ(
        rows(section, QStringLiteral("native-feedback-item-")),
        (QStringList{QStringLiteral("native-feedback-item-m2"), QStringLiteral("native-feedback-item-m1")}));
    EXPECT_EQ(section->findChild<QWidget *>(QStringLiteral("native-feedback-item-m1")), mineRow.data());
    // The kept widget has to carry the reloaded item: its accessible name is put together from the
    // kind, the title and the status.
    EXPECT_EQ(mineRow->accessibleName(), QStringLiteral("Bug report: Crash, Planned"));
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList());
}

// Reads both pickers through the accessibility interface, as a screen reader does, then changes
// the kind by pointer and by accessible action. The model is checked each time, so a switch that
// only looks changed would fail.
TEST(UsageFeedbackWindowTest, PickersReadAsGroupsOfExclusiveChoices)
{
    auto fake = std::make_shared<FeedbackTest::FakeFeedback>();
    FeedbackModel model(fake, std::nullopt);
    // On the stack and without a parent, declared after the model so that it is destroyed first.
    FeedbackSettingsSection section(&model);
    section.resize(620, 560);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));

    // What one picker should expose; checked is the index in choices of the option selected at the
    // start.
    struct Picker {
        const char *group;
        QString name;
        QStringList choices;
        int checked;
    };
    const Picker pickers[] = {
        {"native-feedback-kind-group",
         QStringLiteral("Kind"),
         {QStringLiteral("Feature request"), QStringLiteral("Bug report")},
         0},
        {"native-feedback-sort-group",
         QStringLiteral("Sort"),
         {QStringLiteral("Top"), QStringLiteral("New")},
         0},
    };
    for (const Picker &picker : pickers) {
        SCOPED_TRACE(picker.group);
        auto *group = section.findChild<QWidget *>(QLatin1String(picker.group));
        ASSERT_TRUE(group);
        // Qt keeps and owns this interface, so the test must not delete it.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(group);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), QAccessible::Grouping);
        EXPECT_EQ(node->text(QAccessible::Name), picker.name);
        QStringList names;
        QList<bool> checked;
        // Each child of the group has to be a choice: a stray label or spacer exposed here would
        // fail the role check and add a name that is not expected.
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *choice = node->child(i);
            EXPECT_EQ(choice->role(), QAccessible::RadioButton)
                << choice->text(QAccessible::Name).toStdString();
            EXPECT_TRUE(choice->state().checkable);
            names << choice->text(QAccessible::Name);
            // The state's flags are bit-fields, so the value is turned into a plain bool before it
            // goes into the list.
            checked << bool(choice->state().checked);
        }
        EXPECT_EQ(names, picker.choices);
        // indexOf gives -1 when nothing is checked, which fails as well. The count on the next
        // line then rules out a second checked choice.
        EXPECT_EQ(checked.indexOf(true), picker.checked);
        EXPECT_EQ(checked.count(true), 1);
    }

    // Choosing the other kind moves the one checked choice, for the pointer as for a screen reader.
    auto *bug = section.findChild<QPushButton *>(QStringLiteral("native-feedback-kind-1"));
    QTest::mouseClick(bug, Qt::LeftButton);
    EXPECT_EQ(model.kind(), FeedbackKind::bug);
    // The group is queried after the click, and both choices are read: the old one must be cleared
    // as well as the new one set.
    QAccessibleInterface *kind = QAccessible::queryAccessibleInterface(
        section.findChild<QWidget *>(QStringLiteral("native-feedback-kind-group")));
    EXPECT_FALSE(kind->child(0)->state().checked);
    EXPECT_TRUE(kind->child(1)->state().checked);
    // And back by the segment's accessible toggle, which checks it without a click.
    ASSERT_TRUE(
        AccessibleTree::toggle(section.findChild<QPushButton *>(QStringLiteral("native-feedback-kind-0"))));
    EXPECT_EQ(model.kind(), FeedbackKind::request);
    EXPECT_EQ(AccessibleTree::problems(&section), QStringList());
}
