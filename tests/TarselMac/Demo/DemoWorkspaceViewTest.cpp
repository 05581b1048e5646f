/*
 * Drives the demo workspace through its sidebar rows, its actions and its model, then reads back
 * the highlighted rows, the header, the page shown and the model's state. Control runs both ways:
 * a click or trigger must reach the model, and a change made on the model must show in the view.
 * The checks follow at once, without turning the event loop, so the view has to update
 * synchronously. Widgets are found by object name, which makes those names part of what the tests
 * hold fixed. Each test builds its own `Shell`, so no change carries over to the next.
 */
#include "TarselMac/Demo/DemoWorkspaceView.h"
#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Demo/ConversationView.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/Demo/DemoSession.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include "../../TarselMacCore/Demo/FakeTicker.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMac;
using TarselMacCore::ConversationSelection;
using TarselMacCore::PrototypeModel;
using TarselMacCore::ViewDestination;

namespace {

// The view is declared last and so destroyed first, while the model and the list its callback
// writes to still exist. The callback captures `this`, so a `Shell` must stay where it was built.
struct Shell {
    std::unique_ptr<PrototypeModel> model = PrototypeModel::fixture();
    // Every value the view passes to its callback, in order, so a repeated call shows up as well
    // as a wrong one.
    QList<bool> written;
    std::unique_ptr<DemoWorkspaceView> view;

    Shell()
    {
        view =
            std::make_unique<DemoWorkspaceView>(model.get(), [this](bool value) { written.append(value); });
        // Must be set before `show()`: the view then counts as shown and is laid out, but no
        // window appears on the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1040, 640);
        view->show();
        QApplication::processEvents();
    }
    // Null when no row has the name; `roomsShown` relies on that.
    SidebarRow *row(const QString &name) const { return view->findChild<SidebarRow *>(name); }
    // Names come in the order of the object tree, so comparisons also fix the order: a
    // destination's row before the conversation's.
    QStringList selectedRows() const
    {
        QStringList names;
        for (auto *row : view->findChildren<SidebarRow *>())
            if (row->selected())
                names << row->objectName();
        return names;
    }
    // Needs the header label to exist, as does `subtitle`; neither checks the lookup.
    QString title() const { return view->findChild<QLabel *>("demoHeaderTitle")->text(); }
    QString subtitle() const { return view->findChild<QLabel *>("demoHeaderSubtitle")->text(); }
    QAction *action(const QString &name) const { return view->findChild<QAction *>(name); }
    // Looks for one fixture room. `findChild` also finds hidden widgets, so false means that the
    // row is not in the tree at all, not merely out of sight.
    bool roomsShown() const { return row("demo-room-room-1") != nullptr; }
};

} // namespace

TEST(DemoWorkspaceView, SidebarListsTeammatesWithTheirStatus)
{
    Shell shell;
    // Name and status are joined, as in "Scout:Working", so that one comparison covers all three
    // rows and shows every mismatch together.
    QStringList statuses;
    for (const char *id : {"demo-bot-bot-scout", "demo-bot-bot-quill", "demo-bot-bot-ledger"}) {
        auto *row = shell.row(id);
        ASSERT_TRUE(row) << id;
        statuses << row->findChild<QLabel *>("demoBotName")->text() + ":" +
                        row->findChild<QLabel *>("demoStatusText")->text();
    }
    EXPECT_EQ(statuses, QStringList({"Scout:Working", "Quill:New reply", "Ledger:Ready"}));
    const auto scoutDot = shell.row("demo-bot-bot-scout")->findChild<QLabel *>("demoStatusDot");
    // The dot exposes its colour as a property, so no pixels need reading. The accent is resolved
    // against the view because the colour depends on the widget's appearance.
    EXPECT_EQ(scoutDot->property("statusColor").value<QColor>(),
              TarselAppearance::accent().resolve(shell.view.get()));

    // A copy, so the edits below leave the model's fleet alone. Status is worked out from the bot
    // passed in: busy gives "Working", while an unset busy with unread false gives "Ready".
    ZuzodozizOrir::Bot both = shell.model->fleet().bots[1];
    both.busy = true;
    EXPECT_EQ(DemoWorkspaceView::teammateStatus(both, shell.view.get()).text, "Working");
    both.busy.reset();
    both.unread = false;
    EXPECT_EQ(DemoWorkspaceView::teammateStatus(both, shell.view.get()).text, "Ready");
}

TEST(DemoWorkspaceView, OpensOnTodayWithNoConversationHighlighted)
{
    Shell shell;
    EXPECT_EQ(shell.view->currentPage()->objectName(), "demo-page-today");
    EXPECT_EQ(shell.selectedRows(), QStringList({"demo-nav-today"}));
    EXPECT_EQ(shell.title(), "Today");
    EXPECT_EQ(shell.subtitle(), "Your priorities, meetings, and next step");
    // Rooms are listed only once the conversations are open, as the next test checks.
    EXPECT_FALSE(shell.roomsShown());
    EXPECT_TRUE(shell.view->findChild<QWidget *>("local-demo-badge"));
}

TEST(DemoWorkspaceView, ConversationsHighlightTheOpenConversation)
{
    Shell shell;
    QTest::mouseClick(shell.row("demo-nav-conversations"), Qt::LeftButton);
    // Two rows are highlighted together, the destination and the open conversation. Nobody picked
    // Scout here: it is the selection the fixture starts with.
    EXPECT_EQ(shell.selectedRows(), QStringList({"demo-nav-conversations", "demo-bot-bot-scout"}));
    EXPECT_EQ(shell.title(), "Scout");
    EXPECT_EQ(shell.subtitle(),
              Platform::PlatformWords::local("Fixture conversations · prompts stay on this Mac"));
    EXPECT_TRUE(qobject_cast<ConversationView *>(shell.view->currentPage()));
    EXPECT_TRUE(shell.roomsShown());

    // Picking a room moves the second highlight from Scout to the room, while the destination's
    // row keeps its own.
    QTest::mouseClick(shell.row("demo-room-room-1"), Qt::LeftButton);
    EXPECT_EQ(shell.model->selection(), ConversationSelection::room("room-1"));
    EXPECT_EQ(shell.selectedRows(), QStringList({"demo-nav-conversations", "demo-room-room-1"}));
    EXPECT_EQ(shell.title(), "Launch prep");

    // A selection that matches no teammate must not leave the old name standing; the title falls
    // back to the destination's.
    shell.model->setSelection(ConversationSelection::bot("nobody"));
    EXPECT_EQ(shell.title(), "Conversations");
}

// The conversation page reads aloud through the speaker the window handed down, whether the page was
// shown before the speaker came or after.
TEST(DemoWorkspaceView, ConversationPageUsesTheSpeakerItWasHanded)
{
    Shell shell;
    ReplySpeaker first;
    ReplySpeaker second;
    shell.view->setSpeaker(&first);
    QTest::mouseClick(shell.row("demo-nav-conversations"), Qt::LeftButton);
    auto *page = qobject_cast<ConversationView *>(shell.view->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->transcript()->rowDelegate()->speaker(), &first);
    // Replaced while the page is open. The check below uses the same `page` pointer, so the new
    // speaker has to reach the existing delegate without the page being reopened.
    shell.view->setSpeaker(&second);
    EXPECT_EQ(page->transcript()->rowDelegate()->speaker(), &second);
}

// The conversation page's live views run on the shell's one demo session: a sample reply goes on being
// written while another page is shown, and the conversation shown again has the words written meanwhile,
// read aloud through the same speaker.
TEST(DemoWorkspaceView, ConversationPagesFollowTheShellsSessionAcrossPages)
{
    Shell shell;
    FakeTickers tickers;
    // Installed before the reply starts, so that words arrive only when the test fires a tick and
    // the counts below are exact.
    tickers.install(*shell.model);
    ReplySpeaker speaker;
    shell.view->setSpeaker(&speaker);
    QTest::mouseClick(shell.row("demo-bot-bot-quill"), Qt::LeftButton);
    auto *page = qobject_cast<ConversationView *>(shell.view->currentPage());
    ASSERT_TRUE(page);
    shell.model->setDraft("Plan my day");
    ASSERT_TRUE(shell.model->sendDraft());
    shell.model->beginStreamingDemo();
    tickers.fire(3);
    EXPECT_EQ(page->transcript()->model()->rowCount(), 2);

    QTest::mouseClick(shell.row("demo-nav-memory"), Qt::LeftButton);
    // These two ticks land while Memory is shown, so the words they add can only come from a reply
    // that kept running.
    tickers.fire(2);
    QTest::mouseClick(shell.row("demo-bot-bot-quill"), Qt::LeftButton);
    auto *again = qobject_cast<ConversationView *>(shell.view->currentPage());
    ASSERT_TRUE(again);
    // Still two rows: new words lengthen the last message and do not add messages.
    EXPECT_EQ(again->transcript()->model()->rowCount(), 2);
    const auto &shown = shell.view->session()->live()->transcript("thread-quill");
    ASSERT_EQ(shown.size(), 2);
    // Five words for five ticks: three fired before leaving the page and two while away.
    EXPECT_EQ(shown.last().text, "Choose one important outcome, reserve");
    EXPECT_EQ(again->transcript()->rowDelegate()->speaker(), &speaker);

    // Another conversation gets a transcript of its own, with the same speaker.
    QTest::mouseClick(shell.row("demo-bot-bot-scout"), Qt::LeftButton);
    // Only the selection changed, so the same page is still in use, but its transcript is fetched
    // again because it now belongs to Scout.
    EXPECT_EQ(again->transcript()->model()->rowCount(), 6);
    EXPECT_EQ(again->transcript()->rowDelegate()->speaker(), &speaker);
}

TEST(DemoWorkspaceView, TeammateRowOpensItsConversationFromAnyPage)
{
    Shell shell;
    QTest::mouseClick(shell.row("demo-nav-memory"), Qt::LeftButton);
    EXPECT_EQ(shell.view->currentPage()->objectName(), "demo-page-memory");
    EXPECT_EQ(shell.title(), "Memory");
    EXPECT_FALSE(shell.roomsShown());
    // One click has to change both the destination and the selection; from Memory, setting the
    // selection alone would leave the page where it was.
    QTest::mouseClick(shell.row("demo-bot-bot-ledger"), Qt::LeftButton);
    EXPECT_EQ(shell.model->destination(), ViewDestination::conversations);
    EXPECT_EQ(shell.title(), "Ledger");
    EXPECT_EQ(shell.selectedRows(), QStringList({"demo-nav-conversations", "demo-bot-bot-ledger"}));

    // On Settings the selection still names Ledger, but no teammate row is highlighted.
    QTest::mouseClick(shell.row("demo-nav-settings"), Qt::LeftButton);
    EXPECT_EQ(shell.selectedRows(), QStringList({"demo-nav-settings"}));
    EXPECT_EQ(shell.title(), "Settings");
    EXPECT_EQ(shell.subtitle(), "Appearance and capability notes");
}

TEST(DemoWorkspaceView, PanelToggleOnlyOnTodayAndBrowser)
{
    Shell shell;
    QAction *toggle = shell.action("toggle-context-panel");
    ASSERT_TRUE(toggle);
    // The destination is set on the model, without a click, and the action's visibility is checked
    // straight after each change. The number in the message tells which destination failed.
    for (const auto destination : TarselMacCore::DemoText::allDestinations()) {
        shell.model->setDestination(destination);
        EXPECT_EQ(toggle->isVisible(),
                  destination == ViewDestination::today || destination == ViewDestination::browser)
            << int(destination);
    }
    // The loop ends on whichever destination is last, so Today is set again to have a page that
    // offers the toggle.
    shell.model->setDestination(ViewDestination::today);
    // The text names what the next trigger will do, not the present state: a visible panel reads
    // "Hide details".
    EXPECT_EQ(toggle->text(), "Hide details");
    EXPECT_EQ(toggle->toolTip(), "Hide the contextual panel");
    toggle->trigger();
    EXPECT_FALSE(shell.model->contextPanelVisible());
    EXPECT_EQ(toggle->text(), "Show details");
    EXPECT_EQ(toggle->toolTip(), "Show the contextual panel");
}

TEST(DemoWorkspaceView, NewConversationShortcutOpensALocalConversation)
{
    Shell shell;
    // Starts away from the conversations, so the action must also switch the page, not just add a
    // teammate.
    shell.model->setDestination(ViewDestination::memory);
    QAction *create = shell.action("demo-new-conversation");
    ASSERT_TRUE(create);
    EXPECT_EQ(create->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    // Qt maps `Qt::CTRL` to the Command key on macOS, so the expected wording is built from the
    // key sequence instead of being spelled out.
    EXPECT_EQ(create->toolTip(), "Start a new local demo conversation (" +
                                     Platform::PlatformWords::shortcut(QKeySequence(Qt::CTRL | Qt::Key_N)) +
                                     ")");
    create->trigger();
    EXPECT_EQ(shell.model->fleet().bots.first().id, "local-demo-conversation-1");
    EXPECT_EQ(shell.selectedRows(),
              QStringList({"demo-nav-conversations", "demo-bot-local-demo-conversation-1"}));
    EXPECT_EQ(shell.title(), "New conversation");
    // The new conversation is the first row of the teammates.
    const auto rows = shell.view->findChildren<SidebarRow *>();
    // Destinations and rooms are `SidebarRow` objects too, so the prefix picks out the teammates
    // before the first is compared.
    QStringList botRows;
    for (auto *row : rows)
        if (row->objectName().startsWith("demo-bot-"))
            botRows << row->objectName();
    EXPECT_EQ(botRows.first(), "demo-bot-local-demo-conversation-1");
}

TEST(DemoWorkspaceView, ReturnToTarselOnlyClearsTheDemoFlag)
{
    Shell shell;
    // Moves the page and the draft off their opening values, so that a reset on leaving would be
    // noticed.
    shell.model->setDestination(ViewDestination::conversations);
    shell.model->setDraft("kept");
    // `auto` takes copies here, so the later comparisons are against the state before the trigger
    // and not the model's current one.
    const auto fleet = shell.model->fleet();
    const auto transcripts = shell.model->transcripts();
    QAction *leave = shell.action("demo-return");
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->text(), "Return to Tarsel");
    leave->trigger();
    // The whole list is compared: the callback must run exactly once, with false.
    EXPECT_EQ(shell.written, QList<bool>({false}));
    EXPECT_EQ(shell.model->destination(), ViewDestination::conversations);
    EXPECT_EQ(shell.model->draft(), "kept");
    EXPECT_EQ(shell.model->fleet(), fleet);
    EXPECT_EQ(shell.model->transcripts(), transcripts);
}
