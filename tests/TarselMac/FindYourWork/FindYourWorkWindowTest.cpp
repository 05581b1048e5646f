// Finding work again, in real windows over the pages' own fakes, used as a person would: the deliverables
// page's filters, double click, previews, Save a copy and Copy Link; the Needs-you rows and what a screen
// reader hears of them. Screenshots in the light and the dark appearance.
#include "TarselMac/FindYourWork/FindYourWorkViewFakes.h"

#include "TarselMac/AccessibleTree.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMacCore/Shell/FakeFleetOverview.h"
#include "support/TaskRunner.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/FindYourWork/DeliverablesLibraryView.h"
#include "TarselMac/FindYourWork/FilePreviewPanel.h"
#include "TarselMac/FindYourWork/NeedsYouList.h"
#include "TarselMacCore/Deliverables/DeliverableListModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace FindYourWorkViewFakes;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::message;
using ZuzodozizOrir::Fleet;

void shootBoth(QWidget *window, const QString &name)
{
    WindowShots::shootLightAndDark(window, name);
}

// Sizes, shows and activates the window before a test touches it. Exposure is checked, while
// activation is only waited for, so a desktop that withholds activation does not fail here. The
// final settle lets layouts finish, because the tests read row rectangles straight afterwards.
void showWindow(QWidget *window, QSize size)
{
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QTest::qWaitForWindowActive(window);
    settle();
}

// Real files on disk for the page to find, preview, open and copy. They are removed together with
// the folder when this struct is destroyed, so a test declares it before the window and page that
// use the paths.
struct Files {
    QTemporaryDir dir;
    QString png, pdf, text, script;
    Files()
    {
        png = dir.filePath("chart.png");
        QImage image(320, 200, QImage::Format_ARGB32);
        image.fill(QColor(40, 120, 220));
        // The painter is a temporary that ends with this statement, so painting has finished
        // before the image is saved.
        QPainter(&image).fillRect(40, 40, 120, 80, QColor(250, 200, 40));
        image.save(png);
        pdf = dir.filePath("summary.pdf");
        {
            // The block destroys the painter first and the writer second, which completes the PDF.
            // Without it the file would still be unfinished when a preview reads it.
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            painter.setFont(QFont(QStringLiteral("Sans"), 24));
            // The rectangle is in the writer's device units, which are much finer than screen
            // pixels, hence a width of 6000 for one line of text.
            painter.drawText(QRect(200, 200, 6000, 1000), QStringLiteral("Quarterly summary"));
        }
        text = dir.filePath("notes.md");
        QFile notes(text);
        notes.open(QIODevice::WriteOnly);
        // The heading is what the Save a copy checks read back, and the tag lets the screenshot
        // show whether markup is displayed as typed.
        notes.write("# Notes\n\n<script>alert(1)</script> stays text.\n");
        // Closing flushes the buffered bytes, so readers that open the path later find the whole
        // text.
        notes.close();
        script = dir.filePath("deploy.sh");
        QFile sh(script);
        sh.open(QIODevice::WriteOnly);
        sh.write("#!/bin/sh\necho hi\n");
        sh.close();
    }
};

// One page goes through all the steps in order. Each step relies on what the earlier ones left:
// the filters have to be back at their first entries before rows are looked up by location, and
// the opener, the reveals and the copySaved spy accumulate, so their expected values count
// everything up to that point.
TEST(FindYourWorkWindow, deliverablesPageUsedAsAPersonWould)
{
    Files files;
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}});
    // Names six deliverables: the pull request, four files and the guide link. The arg call with
    // several values replaces all the places in one pass, so a percent sign inside a temporary
    // path is not taken for another place.
    const QString said = QStringLiteral("Opened https://github.com/acme/app/pull/42 and wrote %1, %2 and %3; "
                                        "see https://example.com/guide also %4")
                             .arg(files.png, files.pdf, files.text, files.script);
    // 26 hours is 93,600,000 ms, which still fits an int. This makes Pilot's message older than
    // Scout's at 3 hours, so Scout's link has to head the list.
    pilot.messages = QList<ZuzodozizOrir::Message>{
        message("m1", "bot", "text", double(QDateTime::currentMSecsSinceEpoch() - 26 * 3600 * 1000),
                {{"text", said.toStdString()}}),
    };
    auto scout = bot("b2", "t2", {{"name", "Scout"}});
    scout.messages = QList<ZuzodozizOrir::Message>{
        message("m2", "bot", "text", double(QDateTime::currentMSecsSinceEpoch() - 3 * 3600 * 1000),
                {{"text", "Report at https://example.com/q3.pdf"}})};
    // Declared before the window, so the page, which holds a pointer to this model and a callback
    // into this object, is destroyed first.
    Library library;
    auto opener = std::make_shared<RecordingOpener>();
    // The test keeps its own share of the panel, so it can change the destination between saves
    // after the page has been built.
    auto savePanel = std::make_shared<ChosenSavePanel>();
    QMainWindow window;
    auto *page = new DeliverablesLibraryView(library.links(), {opener, savePanel, {}});
    // The window takes ownership of the page here and deletes it, so the test must not.
    window.setCentralWidget(page);
    showWindow(&window, {900, 560});
    EXPECT_EQ(page->emptyTitle(), QStringLiteral("Nothing yet"));
    shootBoth(&window, QStringLiteral("deliverables-empty"));

    library.ingest({pilot, scout});
    settle();
    // Six items from Pilot and one from Scout. The check is fatal because the next line indexes
    // the first item.
    ASSERT_EQ(page->shown().size(), 7);
    EXPECT_EQ(page->shown()[0].title, QStringLiteral("example.com · q3.pdf")); // newest first
    shootBoth(&window, QStringLiteral("deliverables-full"));
    QStringList heard;
    // Reads each row's label through the model, the same text that assistive tools are given. For
    // the address ending in acme/app/pull/42 the label gives the repository and number as "app
    // #42".
    for (int r = 0; r < page->shown().size(); ++r)
        heard.append(page->list()->model()->index(r, 0).data(Qt::AccessibleTextRole).toString());
    EXPECT_TRUE(heard.contains(QStringLiteral("Pull requests: app #42, from Pilot")))
        << heard.join('\n').toStdString();

    // Filters: the kind picker by keyboard, then the teammate picker, then typed text.
    auto *kind = page->findChild<QComboBox *>(QStringLiteral("deliverables-kind"));
    auto *teammate = page->findChild<QComboBox *>(QStringLiteral("deliverables-teammate"));
    auto *filter = page->findChild<QLineEdit *>(QStringLiteral("deliverables-filter"));
    EXPECT_EQ(kind->accessibleName(), QStringLiteral("Kind"));
    EXPECT_EQ(teammate->accessibleName(), QStringLiteral("Teammate"));
    EXPECT_EQ(filter->accessibleName(), QStringLiteral("Filter"));
    kind->setFocus();
    // The count is read with no wait after the key, so each Down has to change the choice and
    // refilter the page at once.
    QTest::keyClick(kind, Qt::Key_Down); // "Pull requests"
    EXPECT_EQ(page->shown().size(), 1);
    QTest::keyClick(kind, Qt::Key_Down); // "Reports"
    EXPECT_EQ(page->shown().size(), 3);
    teammate->setFocus();
    QTest::keyClick(teammate, Qt::Key_Down); // "Pilot" (before "Scout")
    // Both pickers apply together: of the three reports, Scout's only item drops out and two
    // remain.
    EXPECT_EQ(page->shown().size(), 2);
    // Home puts the kind back on its first entry while the teammate stays on Pilot, so the typed
    // text is matched against Pilot's six items.
    QTest::keyClick(kind, Qt::Key_Home);
    QTest::mouseClick(filter, Qt::LeftButton);
    // Typed in capitals although the file is notes.md, so the match has to ignore case.
    QTest::keyClicks(filter, QStringLiteral("NOTES"));
    ASSERT_EQ(page->shown().size(), 1);
    filter->clear();
    QTest::keyClicks(filter, QStringLiteral("nothing like it"));
    EXPECT_EQ(page->emptyTitle(), QStringLiteral("No matches"));
    {
        // The empty page says how to see the items again.
        QStringList shown;
        // Only visible labels count, since a hidden label may hold the sentence without anyone
        // seeing it.
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisible())
                shown << label->text();
        EXPECT_TRUE(shown.contains(QStringLiteral(
            "Nothing here matches the filters. Clear the filter, or choose Everything and Everyone.")))
            << shown.join(u'|').toStdString();
    }
    // All three filters are reset, because a row still filtered out could not be found by location
    // in the steps below.
    filter->clear();
    kind->setFocus();
    QTest::keyClick(kind, Qt::Key_Home);
    teammate->setFocus();
    QTest::keyClick(teammate, Qt::Key_Home);
    ASSERT_EQ(page->shown().size(), 7);

    // Finds a row by its location at the moment of the call, relying on shown() and the list's
    // model having the same order. Gives an invalid index when the location is not shown.
    auto rowOf = [&](const QString &location) {
        for (int r = 0; r < page->shown().size(); ++r) {
            if (page->shown()[r].location == location)
                return page->list()->model()->index(r, 0);
        }
        return QModelIndex();
    };
    // Clicks a button that is painted inside a row and has no widget of its own, so its place
    // comes from DeliverableRow::buttonRects. The location must be on the page, as its row number
    // is used as an index. If the row lacks that button nothing is clicked, and the check after
    // the call fails instead.
    auto clickButton = [&](const QString &location, DeliverableRow::Button button) {
        const QModelIndex index = rowOf(location);
        // Scrolling comes first: visualRect depends on the scroll position, and a click outside
        // the viewport would miss the row.
        page->list()->scrollTo(index);
        const QRect rect = page->list()->visualRect(index);
        for (const auto &[which, area] : DeliverableRow::buttonRects(
                 rect, page->shown()[index.row()].isFile(), page->shown()[index.row()].url().has_value())) {
            if (which == button)
                QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, area.center());
        }
        settle();
    };

    // A double click opens a document; a script is shown in its folder, never run.
    // A double click is a press and release, then the second press that the system reports as a double click.
    const QPoint notes = page->list()->visualRect(rowOf(files.text)).center();
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, notes);
    QTest::mouseDClick(page->list()->viewport(), Qt::LeftButton, {}, notes);
    clickButton(files.script, DeliverableRow::Button::open);
    // Comparing the whole list also shows that the double click opened the notes once, not once
    // for each press.
    EXPECT_EQ(opener->opened,
              (QList<QUrl>{QUrl::fromLocalFile(files.text), QUrl::fromLocalFile(files.dir.path())}))
        << QUrl::toStringList(opener->opened).join(' ').toStdString();

    // The preview of each kind of file, closed by Escape.
    const std::pair<QString, FilePreviewPanel::Shown> previews[] = {
        {files.png, FilePreviewPanel::Shown::image},
        {files.pdf, FilePreviewPanel::Shown::pdf},
        {files.text, FilePreviewPanel::Shown::text},
        {files.script, FilePreviewPanel::Shown::text},
    };
    for (const auto &[path, shown] : previews) {
        clickButton(path, DeliverableRow::Button::preview);
        // A QPointer, because closing may delete the panel. It then reads as null, and the wait
        // after Escape accepts either a deleted or a hidden panel.
        QPointer<FilePreviewPanel> panel = page->preview();
        ASSERT_TRUE(panel) << path.toStdString();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
        EXPECT_EQ(panel->shown(), shown) << path.toStdString();
        // Text arrives after the panel is shown, so the kind alone does not mean there is
        // something to see.
        if (shown == FilePreviewPanel::Shown::text)
            ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->isTextLoaded(); }));
        EXPECT_TRUE(TestSupport::waitUntilStill()) << path.toStdString();
        // The suffix names the picture: chart.png gives preview-png and notes.md gives preview-md.
        if (path != files.script)
            shootBoth(panel, QStringLiteral("preview-") + QFileInfo(path).suffix());
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !panel || !panel->isVisible(); }));
    }

    // Save a copy: onto the file itself nothing is lost; elsewhere the copy replaces what was there.
    QSignalSpy saved(page, &DeliverablesLibraryView::copySaved);
    // Source and destination are the same file. Emptying or removing the destination before
    // copying would destroy the only content, so the file is read back after the signal.
    savePanel->destination = files.text;
    clickButton(files.text, DeliverableRow::Button::save);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return saved.count() == 1; }));
    EXPECT_TRUE(saved.at(0).at(0).toBool());
    QFile same(files.text);
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_TRUE(same.readAll().startsWith("# Notes"));
    // The destination already exists with other content. QFile::copy refuses to overwrite, so a
    // bare copy would leave "old" there and the check below would fail.
    const QString other = library.folder.filePath("copy.md");
    QFile old(other);
    old.open(QIODevice::WriteOnly);
    old.write("old");
    old.close();
    savePanel->destination = other;
    clickButton(files.text, DeliverableRow::Button::save);
    // The spy keeps the first save's signal, so the second save brings the count to two.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return saved.count() == 2; }));
    QFile copy(other);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().startsWith("# Notes"));

    // Share, then "Copy Link": the clipboard holds the address as text and as a URI.
    QGuiApplication::clipboard()->clear();
    clickButton(QStringLiteral("https://example.com/guide"), DeliverableRow::Button::share);
    QMenu *menu = nullptr;
    // The lambda both stores the popup and tests it, so the wait ends with menu set, or fails with
    // it null.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    // value(0) gives null for an empty menu, where indexing would be invalid, and the next line
    // reports it.
    QAction *copyLink = menu->actions().value(0);
    ASSERT_TRUE(copyLink);
    EXPECT_EQ(copyLink->text(), QStringLiteral("Copy Link"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copyLink).center());
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return QGuiApplication::clipboard()->text() == QStringLiteral("https://example.com/guide");
    })) << QGuiApplication::clipboard()->text().toStdString()
        << " menu: " << menu->title().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
              QList<QUrl>{QUrl("https://example.com/guide")});

    // "Show in chat" asks the window to show the producing message.
    clickButton(files.png, DeliverableRow::Button::jump);
    // The chart was named in Pilot's message m1 on thread t1. The full comparison also shows that
    // no earlier step asked for a reveal.
    EXPECT_EQ(library.reveals, (QList<Reveal>{{u"t1"_qs, u"m1"_qs}}));
}

// A library that grows while the page is open changes only its new rows: the person's selected row stays
// selected and where the view holds it. Each row's painted buttons are controls of their own to assistive
// tools, found by name and pressed as a screen reader presses them.
TEST(FindYourWorkWindow, deliverableRowsFollowTheLibraryAndTheirButtonsAreControls)
{
    Files files;
    // One reading of the clock serves all the messages, so their ages of 3 hours, 2 hours and 1
    // minute keep a fixed order.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}});
    pilot.messages = QList<ZuzodozizOrir::Message>{
        message("m1", "bot", "text", now - 3 * 3600 * 1000,
                {{"text", QStringLiteral("Wrote %1 and %2").arg(files.text, files.png).toStdString()}}),
        message("m2", "bot", "text", now - 2 * 3600 * 1000,
                {{"text", "Read https://example.com/guide first"}}),
    };
    Library library;
    library.ingest({pilot});
    auto opener = std::make_shared<RecordingOpener>();
    QMainWindow window;
    // No save panel is given, as nothing in this test presses Save a copy.
    auto *page = new DeliverablesLibraryView(library.links(), {opener, {}, {}});
    window.setCentralWidget(page);
    showWindow(&window, {900, 560});
    ASSERT_EQ(page->shown().size(), 3);
    QListView *list = page->list();
    const auto rowOf = [&](const QString &location) {
        for (int r = 0; r < page->shown().size(); ++r) {
            if (page->shown()[r].location == location)
                return list->model()->index(r, 0);
        }
        return QModelIndex();
    };

    // The person selects the notes, then a teammate mentions a new link and the library grows above them.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowOf(files.text)).center());
    ASSERT_EQ(list->currentIndex(), rowOf(files.text));
    // A model reset makes the view forget its selection and current row, so growth must arrive as
    // inserted rows and this count must stay at zero.
    int resets = 0;
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    pilot.messages->append(
        message("m3", "bot", "text", now - 60 * 1000, {{"text", "Published https://example.com/notes"}}));
    // The whole transcript is handed over again, not just the new message, so the three known
    // items have to be recognised as unchanged.
    library.ingest({pilot});
    settle();
    ASSERT_EQ(page->shown().size(), 4);
    // The new link takes row 0 and pushes the notes down by one, which is why the checks below
    // call rowOf again and do not keep an earlier index.
    EXPECT_EQ(page->shown()[0].location, QStringLiteral("https://example.com/notes"));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(list->currentIndex(), rowOf(files.text)) << "the selection stays on the notes";
    // Qt tracks the current row and the selected rows separately, so one could survive without the
    // other.
    EXPECT_TRUE(list->selectionModel()->isSelected(rowOf(files.text)));

    // What a screen reader finds: each row a list item read by its label, holding its buttons by name.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->role(), QAccessible::List);
    ASSERT_EQ(tree->childCount(), 4);
    // Searches the list's accessible children by name and gives null when no row matches.
    const auto rowNamed = [&](const QString &name) -> QAccessibleInterface * {
        for (int i = 0; i < tree->childCount(); ++i) {
            QAccessibleInterface *row = tree->child(i);
            if (row && row->text(QAccessible::Name) == name)
                return row;
        }
        return nullptr;
    };
    // Accepts a null row and gives null for it, so a call can be nested around rowNamed and
    // checked once.
    const auto buttonNamed = [](QAccessibleInterface *row, const QString &name) -> QAccessibleInterface * {
        for (int i = 0; row && i < row->childCount(); ++i) {
            QAccessibleInterface *button = row->child(i);
            if (button && button->text(QAccessible::Name) == name)
                return button;
        }
        return nullptr;
    };
    // A copy, so its label can still be used to find the row after the page has acted on a press.
    const Deliverable notes = page->shown()[rowOf(files.text).row()];
    QAccessibleInterface *notesRow = rowNamed(DeliverableListModel::accessibleLabel(notes));
    ASSERT_TRUE(notesRow);
    EXPECT_EQ(notesRow->role(), QAccessible::ListItem);
    EXPECT_TRUE(notesRow->state().selected);
    // Assistive tools walk the tree in both directions, so a row's index and parent must agree
    // with the child it was reached by.
    EXPECT_EQ(tree->indexOfChild(notesRow), rowOf(files.text).row());
    EXPECT_EQ(notesRow->parent(), tree);
    QStringList names;
    for (int i = 0; i < notesRow->childCount(); ++i)
        names.append(notesRow->child(i)->text(QAccessible::Name));
    EXPECT_EQ(names, (QStringList{u"Preview"_qs, u"Save a copy"_qs, u"Share"_qs, u"Open"_qs,
                                  u"Show in the conversation"_qs}));
    // Each button sits where it is painted and is what a click there reaches.
    const QRect painted = list->visualRect(rowOf(files.text));
    // Both flags are true because the notes are a local file that also has an address, which gives
    // the full set of buttons. Looking them up by tooltipOf requires the spoken name to equal the
    // tooltip.
    for (const auto &[which, area] : DeliverableRow::buttonRects(painted, true, true)) {
        QAccessibleInterface *button = buttonNamed(notesRow, DeliverableRow::tooltipOf(which));
        ASSERT_TRUE(button) << DeliverableRow::tooltipOf(which).toStdString();
        EXPECT_EQ(button->role(), QAccessible::Button);
        // Accessible rectangles are in screen coordinates, while buttonRects works in the
        // viewport's. For example, an area at (300, 10) in a viewport whose corner is at (100,
        // 200) on screen must be reported at (400, 210), with the same size.
        EXPECT_EQ(button->rect(), QRect(list->viewport()->mapToGlobal(area.topLeft()), area.size()));
        // Hit testing must return the very interface found by name, as the pointers are compared.
        EXPECT_EQ(notesRow->childAt(button->rect().center().x(), button->rect().center().y()), button);
        EXPECT_EQ(button->parent(), notesRow);
    }
    // A link has no local-file buttons.
    QAccessibleInterface *linkRow = rowNamed(
        DeliverableListModel::accessibleLabel(page->shown()[rowOf(u"https://example.com/guide"_qs).row()]));
    ASSERT_TRUE(linkRow);
    // The link row keeps Share but has no Preview, so the set of buttons follows the item and is
    // not fixed for all rows.
    EXPECT_FALSE(buttonNamed(linkRow, u"Preview"_qs));
    EXPECT_TRUE(buttonNamed(linkRow, u"Share"_qs));

    // Pressed through assistive technology, as a screen reader does.
    QAccessibleInterface *open = buttonNamed(notesRow, u"Open"_qs);
    ASSERT_TRUE(open && open->actionInterface());
    EXPECT_EQ(open->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The opener is checked with no wait afterwards, so the press has to take effect before
    // doAction returns.
    open->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl::fromLocalFile(files.text)});
    // The row is looked up again by its label, so this works even if the first press made the tree
    // hand out new interfaces.
    QAccessibleInterface *jump =
        buttonNamed(rowNamed(DeliverableListModel::accessibleLabel(notes)), u"Show in the conversation"_qs);
    ASSERT_TRUE(jump);
    jump->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(library.reveals, (QList<Reveal>{{u"t1"_qs, u"m1"_qs}}));
    // Compared with an empty list and not merely tested for emptiness, so a failure prints the
    // problems found.
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList());
}

// Three teammates each need the person for a different reason: Ada's options card is unanswered,
// Milo's last message starts with "Error:", and Wren is marked unread. The expected names below
// show how each reason is worded.
TEST(FindYourWorkWindow, needsYouRowsAndWhatAScreenReaderHears)
{
    auto waiting = bot("b1", "t1", {{"name", "Ada"}});
    waiting.messages = QList<ZuzodozizOrir::Message>{message("c1", "bot", "options", 50,
                                                             {{"card",
                                                               {{"title", "Run a command?"},
                                                                {"subtitle", "ls"},
                                                                {"options", {"Allow", "Deny"}},
                                                                {"requestId", "r-1"}}}})};
    auto failing = bot("b2", "t2", {{"name", "Milo"}});
    failing.messages =
        QList<ZuzodozizOrir::Message>{message("f1", "bot", "text", 40, {{"text", "Error: the build broke"}})};
    auto done = bot("b3", "t3", {{"name", "Wren"}, {"unread", true}});
    done.messages =
        QList<ZuzodozizOrir::Message>{message("d1", "bot", "text", 30, {{"text", "The draft is ready."}})};
    // Ada waits: her card has no answer yet.
    FakeFleetOverview overview;
    overview.team = Fleet{{waiting, failing, done}, {}};
    // Pairs Ada with her only message, c1, as the card that is waiting.
    overview.cards = {{waiting, waiting.messages->first()}};
    QMainWindow window;
    auto *list = new NeedsYouList(&overview);
    // Made a child of the list before the window is shown, so that it is in place when a row is
    // clicked and is deleted along with the list.
    LiveWindowState *state = hostWindowState(list);
    window.setCentralWidget(list);
    showWindow(&window, {420, 420});
    ASSERT_EQ(list->items().size(), 3);
    QStringList heard;
    // findChildren returns the rows in the order they were added to their parent, and the expected
    // names rely on that order.
    for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("needs-you-row"))) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(accessible);
        heard.append(accessible->text(QAccessible::Name));
    }
    EXPECT_EQ(heard, (QStringList{"Ada, Approval: Run a command?", "Milo, Failed: Error: the build broke",
                                  "Wren, Ready for review: The draft is ready."}));
    shootBoth(&window, QStringLiteral("needs-you"));
    // value(1) is the second row, Milo's, so the request has to name thread t2 and message f1.
    QWidget *first = list->findChildren<QWidget *>(QStringLiteral("needs-you-row")).value(1);
    QTest::mouseClick(first, Qt::LeftButton);
    // Fatal, because the next two lines read through the request.
    ASSERT_TRUE(state->revealRequest());
    EXPECT_EQ(state->revealRequest()->threadId, QStringLiteral("t2"));
    EXPECT_EQ(state->revealRequest()->messageId, QStringLiteral("f1"));

    // An empty list keeps its heading and says so.
    FakeFleetOverview quiet;
    // This teammate has no messages, no card and no unread mark, so nothing qualifies for the
    // list.
    quiet.team = Fleet{{bot("b9", "t9", {{"name", "Idle"}})}, {}};
    NeedsYouList empty(&quiet);
    EXPECT_TRUE(empty.items().isEmpty());
    // This list is never shown, so isVisible would be false for every child. isHidden tells
    // whether the label itself was hidden, that is, whether it would appear along with the list.
    EXPECT_FALSE(empty.findChild<QWidget *>(QStringLiteral("needs-you-empty"))->isHidden());
}

} // namespace
