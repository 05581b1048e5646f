// A teammate's memory and activity sheets in a real window over fake servers, used as a person uses them:
// the four memory sections, editing and saving the memory text with Ctrl+S, an oversized draft, a topic note
// in the reader, a restore that asks first; the facts: add, search, reword, forget, Ctrl+Z, the forgotten
// list, the profile counter and a refused card number; the activity tabs, older pages and "Open
// conversation". Screenshots of every section and tab, light and dark.
#include "../AccessibleTree.h"
#include "../ShownText.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/TeammateDetail/SheetDriving.h"
#include "TarselMacCore/TeammateMemory/FakeMemoryTransport.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Messages/CodeBlockView.h"
#include "TarselMac/TeammateDetail/BotActivityView.h"
#include "TarselMac/TeammateDetail/BotMemoryFactsView.h"
#include "TarselMac/TeammateDetail/BotMemoryView.h"
#include "TarselMac/TeammateDetail/NoteReader.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"
#include "support/TaskRunner.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace MemoryFakes;
using TestSupport::waitUntil;
using namespace SheetDriving;

namespace {

// Keys both the version list and its text, and appears again in the recorded restore call, so all
// three must use the same value.
const QString versionId = QStringLiteral("20250304T210712345-user-edit-0f3a.md");

// A row's painted button as a screen reader finds it: a button of that name inside the row's list item,
// placed where it is painted.
QAccessibleInterface *rowButton(QListView *list, FactRowDelegate *delegate, int row, const QString &name)
{
    // Goes through the list's accessible tree instead of its widgets, because a painted button has
    // no widget of its own. Returns null when the row is not a list item or no button carries the
    // expected name.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    QAccessibleInterface *item = tree ? tree->child(row) : nullptr;
    if (!item || item->role() != QAccessible::ListItem)
        return nullptr;
    // The delegate's order of names gives the index that buttonRect expects.
    const int which = int(delegate->buttons().indexOf(name));
    // A screen reader hears which fact the button acts on.
    const QString spoken = name + u" \u201C"_qs + item->text(QAccessible::Name) + u"\u201D"_qs;
    for (int i = 0; i < item->childCount(); ++i) {
        QAccessibleInterface *button = item->child(i);
        if (button->text(QAccessible::Name) != spoken)
            continue;
        // buttonRect answers in viewport coordinates while an accessible rect is in screen
        // coordinates, so the corner is mapped before the two are compared. A mismatch is recorded
        // as a failure, but the button is still returned.
        const QRect painted = delegate->buttonRect(list->visualRect(list->model()->index(row, 0)), which,
                                                   QFontMetrics(list->font()));
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->rect(), QRect(list->viewport()->mapToGlobal(painted.topLeft()), painted.size()));
        return button;
    }
    return nullptr;
}

QColor ink(QLabel *label)
{
    // Reads the colour from the palette, so it sees a warning colour only when that is set there.
    return label->palette().color(QPalette::WindowText);
}

// Takes the sheet in light and then dark, and leaves both windows light so the next step starts
// from the same look. The scheme is set on the window and the sheet separately, and each change
// settles before the picture is taken.
void shootBoth(QMainWindow &window, QWidget *sheet, const QString &name)
{
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    TarselAppearance::setColorScheme(sheet, ColorScheme::light);
    settle();
    // A blank or unpainted sheet would have only a few colours, so more than eight shows that
    // something was drawn.
    EXPECT_GT(WindowShots::distinctColours(WindowShots::shoot(sheet, u"TeammateDetail-" + name + u"-light")),
              8);
    TarselAppearance::setColorScheme(&window, ColorScheme::dark);
    TarselAppearance::setColorScheme(sheet, ColorScheme::dark);
    settle();
    EXPECT_GT(WindowShots::distinctColours(WindowShots::shoot(sheet, u"TeammateDetail-" + name + u"-dark")),
              8);
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    TarselAppearance::setColorScheme(sheet, ColorScheme::light);
    settle();
}

// A memory sheet over a fake server, opened on the facts and fully loaded when the constructor
// returns. The sheet is a child of the window and is deleted when it closes, so the raw pointers
// to it and its view are good only until then.
struct MemorySheetWindow {
    std::shared_ptr<FakeMemoryServer> server = std::make_shared<FakeMemoryServer>();
    QMainWindow window;
    TeammateSheet *sheet = nullptr;
    BotMemoryView *view = nullptr;

    MemorySheetWindow()
    {
        // Three facts, two dated and one not, so both kinds of caption can be checked. The closing
        // newline lets text typed at the end start a line of its own.
        server->text = QStringLiteral(
            "# Memory\n\n## Profile\nWorks on the billing service.\n\n## Facts\n"
            "- Deploys on Thursdays (learned 2025-01-04)\n- Likes green tea (learned 2025-02-10)\n"
            "- Uses metric units\n");
        server->topics[u"release notes.md"_qs] = u"# Release notes\n\nShip on Thursdays.\n"_qs;
        server->versions = {
            {versionId, u"2025-03-04T21:07:12.345Z"_qs, u"user-edit"_qs, 120},
            {u"20250301T101010101-agent-00ff.md"_qs, u"2025-03-01T10:10:10Z"_qs, u"agent"_qs, 90}};
        // The editor's save added the last fact; the teammate's first update wrote into an empty memory.
        server->versionTexts[versionId] =
            server->text.chopped(QStringLiteral("- Uses metric units\n").size());
        server->versionTexts[u"20250301T101010101-agent-00ff.md"_qs] = QString();
        // 25000 bytes are shown as 25.0 KB in the subtitle, so this figure is divided by 1000,
        // unlike the file sizes, which use 1024.
        server->budget = BotMemoryUsage{200, 25000};
        window.resize(900, 760);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        sheet = new TeammateSheet(QStringLiteral("memory-sheet"), QSize(640, 640), &window);
        // The facts model gets a fixed clock, 4 March 2025 at 10:00 UTC. The learned and forgotten
        // dates and the days left to undo can then be compared as exact text.
        view = new BotMemoryView(
            u"Wren"_qs, new BotMemoryModel(u"wren"_qs, server),
            new MemoryFactsModel(u"wren"_qs, server, server,
                                 [] { return QDateTime(QDate(2025, 3, 4), QTime(10, 0), QTimeZone::utc()); }),
            BotMemoryView::Section::facts, [this] { sheet->close(); }, false, sheet);
        sheet->setContent(view);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // Facts and memory text are held by two models, and one being loaded says nothing about
        // the other.
        EXPECT_TRUE(
            waitUntil([&] { return view->facts()->loaded() && view->model()->snapshot().has_value(); }));
        settle();
    }
};

} // namespace

TEST(TeammateDetailWindow, MemorySectionsEditingTopicsAndHistory)
{
    // The tree read as the application serves it.
    TarselMac::AccessibleControls::install();
    MemorySheetWindow w;
    BotMemoryView *view = w.view;
    auto *sections = child<QTabBar>(view, u"memory-sections"_qs);
    ASSERT_NE(sections, nullptr);
    // The Facts tab is there because this view was given a facts model.
    EXPECT_EQ(tabTitles(sections), (QStringList{u"Facts"_qs, u"Memory"_qs, u"Topics"_qs, u"History"_qs}));
    EXPECT_EQ(child<QLabel>(view, u"memory-subtitle"_qs)->text(),
              u"0 of 200 lines \u00B7 0.0 of 25.0 KB load each turn");
    EXPECT_EQ(AccessibleTree::problems(w.sheet), QStringList());
    shootBoth(w.window, w.sheet, u"memory-facts"_qs);

    // Memory: an edit shows "Unsaved changes", Ctrl+S saves it.
    selectTab(sections, u"Memory"_qs);
    auto *editor = child<QPlainTextEdit>(view, u"memory-editor"_qs);
    ASSERT_NE(editor, nullptr);
    // Setting the cursor at the end keeps the new line after the last fact. Typed elsewhere it
    // would split existing text and change the line counts the history checks rely on.
    editor->moveCursor(QTextCursor::End);
    type(editor, u"- Reads the changelog first"_qs);
    // Return ends the new line, so the saved text closes with a newline, as the check after the
    // save expects.
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(child<QLabel>(view, u"memory-status"_qs)->text(), u"Unsaved changes");
    EXPECT_TRUE(child<QPushButton>(view, u"memory-revert"_qs)->isEnabled());
    shootBoth(w.window, w.sheet, u"memory-text"_qs);
    // While the save and its reload run, the editor takes no typing (the reload replaces the draft).
    const Gate held;
    // The gate holds the save open, so the state in between can be looked at. Without it the save
    // could finish before the first check.
    w.server->saves.push_back({held, false});
    // The test puts the draft on the server itself, so the reload that follows the save brings
    // back the edited text and not the old one.
    w.server->text = editor->toPlainText();
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return view->model()->isSaving(); }));
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(child<QPushButton>(view, u"memory-save"_qs)->text(), u"Saving\u2026");
    held.open();
    // Both conditions are needed: the notice tells that the save succeeded, and the busy flag
    // tells that the editor may take typing again.
    ASSERT_TRUE(
        waitUntil([&] { return view->model()->notice() == u"Saved." && !view->model()->isSaving(); }));
    EXPECT_FALSE(editor->isReadOnly());
    settle();
    EXPECT_TRUE(w.server->text.endsWith(u"- Reads the changelog first\n"));
    EXPECT_EQ(child<QLabel>(view, u"memory-notice-text"_qs)->text(), u"Saved.");
    EXPECT_EQ(child<QLabel>(view, u"memory-status"_qs)->text(), QString());

    // An oversized draft cannot be saved.
    editor->setPlainText(QString(BotMemoryRules::maxFileBytes + 1, u'x'));
    settle();
    QLabel *status = child<QLabel>(view, u"memory-status"_qs);
    EXPECT_EQ(status->text(), u"Over the 256 KB limit");
    EXPECT_EQ(ink(status), QColor::fromRgba(0xFFFF3B30));
    EXPECT_FALSE(child<QPushButton>(view, u"memory-save"_qs)->isEnabled());
    // Revert stays available for a draft that can't be saved, as the way back to the stored text.
    EXPECT_TRUE(child<QPushButton>(view, u"memory-revert"_qs)->isEnabled());
    click(view, u"memory-revert"_qs);
    EXPECT_FALSE(view->model()->hasUnsavedChanges());

    // Topics: a note opens in the reader; Escape closes it.
    selectTab(sections, u"Topics"_qs);
    auto *topics = child<QListWidget>(view, u"topics-list"_qs);
    ASSERT_NE(topics, nullptr);
    ASSERT_EQ(topics->count(), 1);
    EXPECT_TRUE(topics->item(0)->text().startsWith(u"release notes.md"));
    shootBoth(w.window, w.sheet, u"memory-topics"_qs);
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list.
    QTest::mouseClick(topics->viewport(), Qt::LeftButton, {},
                      topics->visualItemRect(topics->item(0)).center());
    // The note's text is fetched first, so the reader is not there straight after the click.
    ASSERT_TRUE(waitUntil([&] { return view->noteReader() && view->noteReader()->isVisible(); }));
    EXPECT_TRUE(w.server->calls.contains(u"topic:release notes.md"_qs));
    EXPECT_EQ(view->noteReader()->textView()->toPlainText(), u"# Release notes\n\nShip on Thursdays.\n");
    WindowShots::shoot(view->noteReader(), u"TeammateDetail-note-reader"_qs);
    QTest::keyClick(view->noteReader(), Qt::Key_Escape);
    // The model's opened note and the reader must both be gone, otherwise the next wait for a
    // reader could be met by this one.
    ASSERT_TRUE(waitUntil([&] { return !view->model()->openedNote() && !view->noteReader(); }));

    // History: each row says what its change did, so two rows of one kind read apart; the version that
    // was empty says so when it opens.
    selectTab(sections, u"History"_qs);
    const QList<QWidget *> historyRows = view->findChildren<QWidget *>(u"history-row"_qs);
    ASSERT_EQ(historyRows.size(), 2);
    // Gives an empty string while a row has no visible change yet, so the same lambda serves for
    // waiting and for comparing.
    const auto changeShown = [](QWidget *row) {
        auto *change = row->findChild<QLabel *>(u"history-change"_qs);
        return change && change->isVisible() ? change->text() : QString();
    };
    // Newest first; the saved edit above added the changelog line after the version's last fact.
    ASSERT_TRUE(waitUntil([&] { return !changeShown(historyRows[1]).isEmpty(); }));
    // A row compares its version with the next newer text. The newest version is compared with the
    // current memory, which has two lines more: "Uses metric units" and "Reads the changelog
    // first".
    EXPECT_EQ(changeShown(historyRows[0]), u"Added 2 lines"_qs);
    // The older version held nothing, and the next one has eight lines, two of them blank. Six are
    // reported, so blank lines don't count.
    EXPECT_EQ(changeShown(historyRows[1]), u"Added 6 lines"_qs);
    EXPECT_TRUE(historyRows[1]->accessibleName().endsWith(u", Added 6 lines"_qs));
    shootBoth(w.window, w.sheet, u"memory-history"_qs);
    click(historyRows[1], u"history-view"_qs);
    ASSERT_TRUE(waitUntil([&] { return view->noteReader() && view->noteReader()->isVisible(); }));
    EXPECT_TRUE(view->noteReader()->textView()->toPlainText().isEmpty());
    // The placeholder tells an empty version apart from one that failed to load.
    EXPECT_EQ(view->noteReader()->textView()->placeholderText(), NoteReader::emptyText());
    WindowShots::shoot(view->noteReader(), u"TeammateDetail-empty-version"_qs);
    QTest::keyClick(view->noteReader(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !view->model()->openedNote() && !view->noteReader(); }));
    auto *row = historyRows.value(0);
    ASSERT_NE(row, nullptr);
    click(row, u"history-restore"_qs);
    ASSERT_TRUE(
        waitUntil([&] { return view->restoreConfirmation() && view->restoreConfirmation()->isVisible(); }));
    EXPECT_EQ(view->restoreConfirmation()->text(), u"Restore this version of Wren\u2019s memory?");
    // Asking for a restore must send nothing. The call log is checked while the question is open
    // and again after Cancel, and the id may appear only after the confirming click.
    EXPECT_FALSE(w.server->calls.contains(u"restore:" + versionId));
    click(view->restoreConfirmation(), u"memory-restore-cancel"_qs);
    EXPECT_FALSE(w.server->calls.contains(u"restore:" + versionId));
    click(row, u"history-restore"_qs);
    ASSERT_TRUE(
        waitUntil([&] { return view->restoreConfirmation() && view->restoreConfirmation()->isVisible(); }));
    click(view->restoreConfirmation(), u"memory-restore-confirm"_qs);
    ASSERT_TRUE(waitUntil([&] {
        // The notice is optional, and value_or lets the wait go on while there is none.
        return view->model()->notice().value_or(QString()).startsWith(u"Restored the version from ");
    }));
    EXPECT_TRUE(w.server->calls.contains(u"restore:" + versionId));

    // "Done" closes the sheet.
    QPointer<TeammateSheet> sheet = w.sheet;
    click(view, u"memory-done"_qs);
    EXPECT_TRUE(waitUntil([&] { return !sheet; }));
}

TEST(TeammateDetailWindow, RememberedFacts)
{
    // The tree read as the application serves it.
    TarselMac::AccessibleControls::install();
    MemorySheetWindow w;
    BotMemoryFactsView *facts = w.view->factsView();
    ASSERT_NE(facts, nullptr);
    ASSERT_TRUE(facts->isVisible());
    QListView *list = facts->factsList();
    EXPECT_EQ(list->model()->rowCount(), 3);
    // The expected text comes from dayText too, because the day's form depends on the locale of
    // the machine.
    EXPECT_EQ(facts->factsDelegate()->caption(list->model()->index(0, 0)),
              BotMemoryFactsView::dayText(u"2025-01-04"_qs));
    EXPECT_EQ(facts->factsDelegate()->caption(list->model()->index(2, 0)), u"Undated");

    // Add.
    auto *newFact = child<QLineEdit>(facts, u"fact-new"_qs);
    // Spaces alone are no fact, so the button stays disabled.
    type(newFact, u"   "_qs);
    EXPECT_FALSE(child<QPushButton>(facts, u"fact-remember"_qs)->isEnabled());
    // Typing adds to what is in the field, so the spaces are removed first.
    newFact->clear();
    type(newFact, u"Prefers short answers"_qs);
    click(facts, u"fact-remember"_qs);
    ASSERT_TRUE(waitUntil([&] { return w.view->facts()->notice() == u"Remembered."; }));
    // The date is the fixed clock's day, not today's.
    EXPECT_TRUE(w.server->text.contains(u"- Prefers short answers (learned 2025-03-04)"));
    EXPECT_TRUE(newFact->text().isEmpty());
    EXPECT_EQ(list->model()->rowCount(), 4);

    // Search.
    auto *search = child<QLineEdit>(facts, u"facts-search"_qs);
    // Of the four facts only "Likes green tea" contains the searched text.
    type(search, u"tea"_qs);
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), u"Likes green tea");
    EXPECT_EQ(AccessibleTree::problems(w.sheet), QStringList()) << "the field's clear button has a name";
    shootBoth(w.window, w.sheet, u"facts-search"_qs);

    // Reword through the edit sheet.
    clickRowButton(list, facts->factsDelegate(), 0, 0);
    ASSERT_TRUE(waitUntil([&] { return facts->editSheet() && facts->editSheet()->isVisible(); }));
    QLineEdit *field = facts->editSheet()->field();
    // Selecting the old wording makes the typing replace it.
    field->selectAll();
    type(field, u"Likes jasmine tea"_qs);
    WindowShots::shoot(facts->editSheet(), u"TeammateDetail-fact-edit"_qs);
    click(facts->editSheet(), u"fact-edit-save"_qs);
    ASSERT_TRUE(waitUntil([&] { return w.view->facts()->notice() == u"Updated."; }));
    // Rewording keeps the day the fact was learned, 10 February, instead of taking the clock's
    // day.
    EXPECT_TRUE(w.server->text.contains(u"- Likes jasmine tea (learned 2025-02-10)"));

    // Forget, then Ctrl+Z brings it back.
    search->clear();
    settle();
    const int before = list->model()->rowCount();
    // Through assistive technology this time, as a screen reader presses it.
    QAccessibleInterface *forget = rowButton(list, facts->factsDelegate(), 0, u"Forget"_qs);
    ASSERT_TRUE(forget);
    EXPECT_TRUE(rowButton(list, facts->factsDelegate(), 0, u"Edit"_qs));
    ASSERT_TRUE(forget->actionInterface());
    // Presses through the accessible action without any mouse event, so this covers a path that
    // clickRowButton does not.
    forget->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(
        waitUntil([&] { return w.view->facts()->notice() == u"Forgotten. You can undo this for 30 days."; }));
    EXPECT_EQ(list->model()->rowCount(), before - 1);
    // A forgotten fact moves to a topic note on the server with both its dates, which leaves
    // enough to restore it in its first form.
    EXPECT_TRUE(w.server->topics[u"forgotten.md"_qs].contains(
        u"- Deploys on Thursdays (learned 2025-01-04; forgotten 2025-03-04)"));
    auto *show = child<QTabBar>(facts, u"memory-forgotten-switch"_qs);
    EXPECT_EQ(show->tabText(1), u"Forgotten (2)") << "the reworded fact's old wording and the forgotten one";
    selectTab(show, u"Forgotten"_qs);
    QListView *forgotten = facts->forgottenList();
    ASSERT_TRUE(forgotten->isVisible());
    // The fact was forgotten on the clock's own day, so the full 30 days remain. It is in row 1,
    // below the wording that was replaced.
    EXPECT_TRUE(facts->forgottenDelegate()
                    ->caption(forgotten->model()->index(1, 0))
                    .endsWith(u" \u00B7 30 days left"));
    EXPECT_TRUE(facts->forgottenDelegate()->caption(forgotten->model()->index(0, 0)).contains(u"Replaced "));
    EXPECT_TRUE(rowButton(forgotten, facts->forgottenDelegate(), 1, u"Restore"_qs));
    shootBoth(w.window, w.sheet, u"facts-forgotten"_qs);
    selectTab(show, u"Facts"_qs);
    // The key press needs an active window, and after the screenshots the sheet may no longer be
    // the active one.
    w.sheet->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.sheet));
    // Focus goes to the list because Ctrl+Z in a text field would undo typing there.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return w.view->facts()->notice() == u"Restored."; }));
    // The restored line has its first learned date and no forgotten date.
    EXPECT_TRUE(w.server->text.contains(u"- Deploys on Thursdays (learned 2025-01-04)"));
    EXPECT_EQ(list->model()->rowCount(), before);
    // child() returns only visible widgets, so a hidden Undo button counts as gone.
    EXPECT_FALSE(child<QPushButton>(facts, u"memory-undo"_qs)) << "nothing left to undo";

    // The profile counter turns orange above 600 characters.
    click(facts, u"profile-edit"_qs);
    auto *profile = child<QPlainTextEdit>(facts, u"profile-editor"_qs);
    ASSERT_NE(profile, nullptr);
    // Exactly 600 is still within the limit and keeps the ordinary ink. The single letter typed
    // next makes 601, the first length to be marked.
    profile->setPlainText(QString(600, u'p'));
    settle();
    QLabel *counter = child<QLabel>(facts, u"profile-counter"_qs);
    EXPECT_EQ(counter->text(), u"600/600");
    EXPECT_EQ(ink(counter), TarselAppearance::secondaryInk().resolve(counter));
    type(profile, u"q"_qs);
    EXPECT_EQ(counter->text(), u"601/600");
    EXPECT_EQ(ink(counter), QColor::fromRgba(ViewInk::systemOrange));
    shootBoth(w.window, w.sheet, u"facts-profile"_qs);
    // Cancelling drops the long draft, so the profile on the server stays as it was.
    click(facts, u"profile-cancel"_qs);

    // A card number is refused in the red row, and nothing is sent.
    w.server->calls.clear();
    type(newFact, u"My card is 4111 1111 1111 1111"_qs);
    // Return submits the new fact as the Remember button does, so the refusal has to cover the
    // keyboard too.
    QTest::keyClick(newFact, Qt::Key_Return);
    settle();
    auto *refusal = child<QLabel>(facts, u"memory-refusal-text"_qs);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), u"Not saved: this looks like a secret or ID number (a payment card number).");
    EXPECT_EQ(ink(refusal), QColor::fromRgba(0xFFFF3B30));
    EXPECT_TRUE(w.server->calls.isEmpty());
    EXPECT_EQ(newFact->text(), u"My card is 4111 1111 1111 1111") << "the text stays in the field";
    EXPECT_EQ(AccessibleTree::problems(w.sheet), QStringList());
    shootBoth(w.window, w.sheet, u"facts-refusal"_qs);
    click(facts, u"memory-refusal-dismiss"_qs);
    EXPECT_FALSE(child<QLabel>(facts, u"memory-refusal-text"_qs));
}

namespace {

// Answers the activity view with fixed runs and two pages of approvals. It ignores the limits it
// is given and notes each page cursor, so a test can see what the view asked for.
class ScriptedActivity : public BotActivityTransport {
public:
    // The first page is recorded as nullopt. The list is mutable because the transport's methods
    // are const.
    mutable QList<std::optional<QString>> cursors;
    QCoro::Task<QList<WhyRun>> whyRuns(QString, int, ZuzodozizOrir::CancellationToken) const override
    {
        QList<WhyRun> runs;
        // The title has spaces and a newline around it to be trimmed, there are seven decisions
        // where the row shows five, and the reply mixes bold, italics, a list and a code block.
        runs << WhyRun{
            u"r1"_qs,
            u"thread-7"_qs,
            1741122420000.0,
            u"  Tidy the release notes \n"_qs,
            {u"Read the notes"_qs, u"Grouped by area"_qs, u"Dropped duplicates"_qs, u"Checked links"_qs,
             u"Wrote a summary"_qs, u"Sixth"_qs, u"Seventh"_qs},
            u"done"_qs,
            u"The notes were current"_qs,
            u"**Two links** were dead:\n\n- the *changelog*\n- the wiki\n\n```sh\ncurl -I https://example.test\n```"_qs};
        // The opposite case, one day earlier: a title of one space, no decisions and no reply, so
        // the view has to leave parts out or put its own words in.
        runs << WhyRun{u"r2"_qs, u"thread-8"_qs, 1741036020000.0, u" "_qs,
                       {},       u"partial"_qs,  u""_qs,          std::nullopt};
        return answerIn<QList<WhyRun>>(runs);
    }
    QCoro::Task<AuditPage> auditPage(QString, int, std::optional<QString> before,
                                     ZuzodozizOrir::CancellationToken) const override
    {
        cursors << before;
        AuditPage page;
        // Any cursor leads to the second page, so the two pages hold entries 0 to 49 and 50 to 99
        // without overlap.
        const int first = before ? 50 : 0;
        for (int i = first; i < first + 50; ++i) {
            // In every ten entries one is denied, one is automatic and eight are approved. A page
            // of 50 therefore holds 5, 5 and 40.
            const char *decision = i % 10 == 3 ? "denied" : i % 10 == 5 ? "auto" : "approved";
            // Entries lie one minute apart, newest first. Only automatic ones name a rule, and
            // every seventh has no description, so both missing values occur in the list.
            page.entries << AuditEntry{u"a"_qs + QString::number(i),
                                       1741122420000.0 - i * 60000.0,
                                       u"Bash"_qs,
                                       QString::fromLatin1(decision),
                                       i % 10 == 5 ? std::optional(u"nightly"_qs) : std::nullopt,
                                       i % 7 == 0 ? QString()
                                                  : u"Run the test suite for the billing service"_qs};
        }
        // Only the first page gives a cursor, which makes the second the last. Its characters +, /
        // and = would change if the cursor were altered on its way back.
        if (!before)
            page.nextBefore = u"cursor+1/="_qs;
        return answerIn<AuditPage>(page);
    }

private:
    // The value is passed by copy into the coroutine, so the answer doesn't depend on the caller's
    // local list or page.
    template <typename T> static QCoro::Task<T> answerIn(T value) { co_return value; }
};

} // namespace

TEST(TeammateDetailWindow, ActivityTabsPagingAndOpenConversation)
{
    // The tree read as the application serves it.
    TarselMac::AccessibleControls::install();
    QMainWindow window;
    window.resize(900, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto transport = std::make_shared<ScriptedActivity>();
    auto *sheet = new TeammateSheet(QStringLiteral("activity-sheet"), QSize(640, 600), &window);
    QPointer<TeammateSheet> guard(sheet);
    QStringList opened;
    BotActivityView::Actions actions;
    // The action may run after the sheet has been deleted, so it holds a guarded pointer and then
    // does nothing.
    actions.close = [guard] {
        if (guard)
            guard->close();
    };
    actions.openThread = [&opened](const QString &thread) { opened << thread; };
    auto *view = new BotActivityView(u"Wren"_qs, new BotActivityModel(u"wren"_qs, transport),
                                     BotActivityView::Tab::why, actions, false, sheet);
    sheet->setContent(view);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The runs are loaded after the sheet opens, and their rows can be looked up only once the
    // model is ready.
    ASSERT_TRUE(
        waitUntil([&] { return view->model()->phase().kind == BotActivityModel::Phase::Kind::ready; }));
    settle();
    EXPECT_GE(sheet->width(), 600);
    EXPECT_GE(sheet->height(), 520);

    auto *runRow = view->findChild<QWidget *>(u"activity-run-r1"_qs);
    ASSERT_NE(runRow, nullptr);
    EXPECT_EQ(runRow->findChild<QLabel *>(u"run-title"_qs)->text(), u"Tidy the release notes");
    // Seven decisions came from the server, but the row lists no more than five.
    EXPECT_EQ(runRow->findChildren<QLabel *>(u"run-decision"_qs).size(), 5);
    EXPECT_EQ(runRow->findChild<QLabel *>(u"run-outcome"_qs)->text(), u"Done");
    auto *partial = view->findChild<QWidget *>(u"activity-run-r2"_qs);
    // The single space counts as no title, so the row shows its own wording instead.
    EXPECT_EQ(partial->findChild<QLabel *>(u"run-title"_qs)->text(), u"No stated intent");
    EXPECT_EQ(partial->findChild<QLabel *>(u"run-outcome"_qs)->text(), u"Partly done");
    EXPECT_EQ(ink(partial->findChild<QLabel *>(u"run-outcome"_qs)), QColor::fromRgba(ViewInk::systemOrange));
    // findChild also finds hidden widgets, so null means these parts were never built for a run
    // without them.
    EXPECT_EQ(partial->findChild<QLabel *>(u"run-assumed"_qs), nullptr);
    EXPECT_EQ(partial->findChild<QWidget *>(u"run-learned"_qs), nullptr);
    // What the run learned is the teammate's reply, drawn as Markdown: no marks, a list and a code block
    // whose Copy button copies the command alone.
    auto *learned = runRow->findChild<QWidget *>(u"run-learned"_qs);
    ASSERT_NE(learned, nullptr);
    const QStringList shown = ShownText::lines(runRow);
    // No Markdown mark may be left in the shown text. The lines are joined into the message so
    // that a failure tells which one was drawn raw.
    EXPECT_EQ(ShownText::markdownMarks(shown), QStringList()) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(u"Two links were dead:"_qs)) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(u"the changelog"_qs));
    EXPECT_EQ(learned->findChildren<QWidget *>(u"markdownList"_qs).size(), 1);
    auto *code = learned->findChild<CodeBlockView *>(u"codeBlock"_qs);
    ASSERT_NE(code, nullptr);
    auto *copy = code->findChild<QToolButton *>(u"codeCopyButton"_qs);
    ASSERT_TRUE(copy && copy->isVisible());
    // The row is taller than what the sheet may show, and a click on a button scrolled out of
    // sight would not reach it as a person's would.
    child<QScrollArea>(view, u"activity-runs"_qs)->ensureWidgetVisible(copy);
    settle();
    // Cleared so that text left from an earlier copy can't satisfy the check.
    QApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), u"curl -I https://example.test"_qs);
    EXPECT_EQ(AccessibleTree::problems(sheet), QStringList());
    shootBoth(window, sheet, u"activity-why"_qs);

    selectTab(child<QTabBar>(view, u"activity-tabs"_qs), u"Approvals"_qs);
    EXPECT_EQ(view->tab(), BotActivityView::Tab::approvals);
    // The tally follows from the script: 40 approved, 5 denied and 5 automatic, which are shown as
    // decided by the person's rules.
    EXPECT_EQ(child<QLabel>(view, u"activity-tally"_qs)->text(),
              u"40 allowed \u00B7 5 denied \u00B7 5 by your rules");
    EXPECT_EQ(view->auditList()->model()->rowCount(), 50);
    EXPECT_EQ(AccessibleTree::problems(sheet), QStringList());
    shootBoth(window, sheet, u"activity-approvals"_qs);
    click(view, u"activity-load-older"_qs);
    ASSERT_TRUE(waitUntil([&] { return view->auditList()->model()->rowCount() == 100; }));
    settle();
    // The cursor must come back exactly as the server gave it.
    EXPECT_EQ(transport->cursors.last(), u"cursor+1/=");
    // Loading more adds to the list and to the tally, so each count doubles instead of describing
    // the last page alone.
    EXPECT_EQ(child<QLabel>(view, u"activity-tally"_qs)->text(),
              u"80 allowed \u00B7 10 denied \u00B7 10 by your rules");
    EXPECT_EQ(child<QPushButton>(view, u"activity-load-older"_qs), nullptr) << "no older page after the last";

    // The run's button can be clicked only while its tab is showing.
    selectTab(child<QTabBar>(view, u"activity-tabs"_qs), u"Why"_qs);
    // One click both passes on the run's thread and closes the sheet through the close action.
    click(runRow, u"run-open-conversation"_qs);
    EXPECT_EQ(opened, QStringList{u"thread-7"_qs});
    EXPECT_TRUE(waitUntil([&] { return !guard; })) << "the sheet closes";
}
