// A teammate's tools and the rooms in real windows over a live session on a fake server, used as a person
// uses them: the header's Call and Settings, a colour picked in Settings, Escape and "Hang up"; the
// sidebar's rooms with "New room", a room row's menu and "Room settings" from a room's header; teammates on
// other devices and both cards. Screenshots in the light and the dark appearance.
#include "../AccessibleTree.h"
#include "../ScreenColours.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/ConversationHeader.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Rooms/NewAgentSheet.h"
#include "TarselMac/Rooms/RoomDraftForm.h"
#include "TarselMac/Rooms/RoomHeaderActions.h"
#include "TarselMac/Rooms/RoomSheet.h"
#include "TarselMac/Rooms/RoomSheetFooter.h"
#include "TarselMac/Rooms/RoomsSidebarSection.h"
#include "TarselMac/Sidebar/BotFileConflictSidebarCard.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMac/Sidebar/RosterUploadSidebarCard.h"
#include "TarselMac/TeammateSettings/BotSettingsView.h"
#include "TarselMac/Voice/CallController.h"
#include "TarselMac/Voice/CallView.h"
#include "TarselMac/Voice/FakeCallListener.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "support/FakeSpeechOutput.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

using namespace SidebarHarness;
using namespace TarselMac;

namespace {

// Runs four rounds because handling one event may post another, such as a deferred delete or a
// relayout. It doesn't wait for time to pass, so anything that depends on a timer or a slower
// reply is awaited with TestSupport::waitUntil instead.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Makes an account entry for a teammate that isn't in the local fleet. Pass std::nullopt as the
// avatar for one that has none; the other fields are always filled, the time with a fixed value so
// runs don't differ.
ZuzodozizOrir::AccountBot elsewhere(const char *id, const char *name, std::optional<QString> avatar,
                                    const char *provider, const char *model)
{
    ZuzodozizOrir::AccountBot bot;
    bot.botId = QString::fromUtf8(id);
    bot.name = QString::fromUtf8(name);
    bot.avatar = std::move(avatar);
    bot.model = {QString::fromUtf8(provider), QString::fromUtf8(model)};
    bot.updatedAt = u"2026-12-01T00:00:00.000Z"_qs;
    return bot;
}

// Starts from the harness's complete room and overwrites what a test cares about. The thread id is
// derived from the room id, so "r1" gives "t-r1"; tests select rooms by that derived id, and the
// prefix must stay the same in both places.
json roomWith(const char *id, const char *name, json members, const char *goal)
{
    json value = SidebarHarness::roomJson();
    value["id"] = id;
    value["threadId"] = std::string("t-") + id;
    value["name"] = name;
    value["memberIds"] = std::move(members);
    value["bulletin"] = goal;
    return value;
}

// Every control of a window that a person can use has a name a screen reader reads.
void expectNamedControls(QWidget *root)
{
    // findChildren goes through the whole tree, so controls nested in panels and list rows are
    // checked too. isVisibleTo(root) leaves out controls hidden inside the window, for instance on
    // a collapsed part, without asking whether the window itself is on screen.
    for (QWidget *control : root->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(root) || !control->isEnabled())
            continue;
        // QAbstractButton takes in push buttons, tool buttons and check boxes. Other kinds of
        // widget pass through unchecked, so a new kind of input has to be added here to be
        // covered.
        if (!qobject_cast<QAbstractButton *>(control) && !qobject_cast<QLineEdit *>(control) &&
            !qobject_cast<QComboBox *>(control))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        // A failed ASSERT returns from this helper only: the remaining controls go unchecked,
        // while the calling test runs on and is still marked as failed.
        ASSERT_TRUE(face);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
    }
}

// The workspace: the sidebar beside the conversation, in one window.
struct Workspace {
    // The harness must stay declared before the window. Members are destroyed in reverse order, so
    // the window takes its child widgets down first, while the live session and the models they
    // hold raw pointers to still exist.
    Harness h;
    QMainWindow window;
    FleetSidebar *sidebar = nullptr;
    LiveConversationView *conversation = nullptr;
    // The log is shared between the test and each fake listener the factory makes. The test can
    // therefore still read it after a call has ended and its listener is gone, as the checks after
    // "Hang up" do.
    std::shared_ptr<TarselMac::Testing::FakeCallListener::Log> ears =
        std::make_shared<TarselMac::Testing::FakeCallListener::Log>();

    explicit Workspace(json bots, json groups, ColorScheme scheme = ColorScheme::light)
        : h(std::move(bots), std::move(groups), u"u1"_qs)
    {
        TarselAppearance::setColorScheme(&window, scheme);
        // Made without a parent: setCentralWidget below hands the splitter to the window, and
        // addWidget hands the two panes to the splitter. Nothing here is deleted by hand.
        auto *split = new QSplitter;
        sidebar = new FleetSidebar(FleetSidebarLinks::of(h.live.get()), h.shell.get(),
                                   h.sidebarCollaborators(), false, {});
        ConversationCollaborators collaborators;
        // The lambda captures its own copy of the shared pointer, so a listener made at any later
        // time writes to the same log.
        collaborators.makeCallListener = [log = ears] {
            return std::make_unique<TarselMac::Testing::FakeCallListener>(log);
        };
        collaborators.makeCallVoice = [] { return std::make_unique<TestSupport::FakeSpeechOutput>(); };
        conversation =
            new LiveConversationView(ConversationLinks::of(h.live.get()), h.window.get(), collaborators);
        split->addWidget(sidebar);
        split->addWidget(conversation);
        split->setSizes({280, 720});
        window.setCentralWidget(split);
        window.resize(1000, 680);
        window.show();
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and can't
        // be used in a constructor. Exposure matters because the screenshots and the geometry used
        // for clicks need a window that is laid out and painted.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window is asked to become active so that key presses and focus changes act as they
        // would for a person.
        window.activateWindow();
        QTest::qWaitForWindowActive(&window);
        settle();
    }
    // Looked up afresh on each call, so a test never holds on to a header across a change of
    // thread. It is null when the conversation has none, which callers check first.
    ConversationHeader *header() const { return conversation->findChild<ConversationHeader *>(); }
    // Finds a tool by its object name, not by its text, because the text may be empty in the
    // workbench. Returns null if there is no header or no such tool.
    QPushButton *tool(const char *identifier) const
    {
        return header() ? header()->findChild<QPushButton *>(QLatin1String(identifier)) : nullptr;
    }
    // With an empty id the row is looked up by kind alone, which suits kinds such as the roster
    // card; otherwise by kind and id. A missing row gives an invalid index, so tests can poll
    // isValid() to wait for a row to appear or to go.
    QModelIndex row(TarselMacCore::FleetRowKind kind, const QString &id = {}) const
    {
        auto *rows = sidebar->rows();
        const int at = id.isEmpty() ? rows->rowOfKind(kind) : rows->rowOf(kind, id);
        return at < 0 ? QModelIndex() : rows->index(at, 0);
    }
    // Right-clicks the row and chooses the menu item.
    void choose(const QModelIndex &index, const char *item)
    {
        QListView *list = sidebar->list();
        // Scrolling comes first because visualRect is measured in the viewport's coordinates: for
        // a row out of view its centre would lie outside the visible list, and the menu would be
        // asked for at the wrong place.
        list->scrollTo(index);
        const QPoint at = list->visualRect(index).center();
        // The event is built by hand because QTest's mouse clicks deliver only press and release;
        // the context menu event normally comes from the platform. It needs both the viewport
        // position, to find the row, and the global one, to place the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        QMenu *menu = nullptr;
        // sendEvent returns only when the list's handler has finished, so this relies on the menu
        // being opened without blocking. A menu run with exec() would hold the test inside the
        // line above.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
        QAction *chosen = nullptr;
        // Items are matched by object name, so their wording can change without breaking the tests
        // that choose them.
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String(item))
                chosen = action;
        }
        ASSERT_TRUE(chosen) << item;
        // A click at the item's place, not a call to trigger(), so the menu has to be showing the
        // item and closes the way it does for a person.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        settle();
    }
};

// The order counts: Pilot comes first, and the settings test takes bots.at(0) as Pilot. Scout is
// busy and has no title, which gives the dark header test a different state to show.
json team()
{
    return json::array({botJson("b10", "Pilot", {{"title", "Lead"}, {"color", "orange"}}),
                        botJson("b2", "Scout", {{"color", "teal"}, {"busy", true}})});
}

// Waits until a visible top-level widget of type T exists, then until it is exposed. Hidden
// dialogs are passed over, so one that was closed but not yet deleted isn't mistaken for a new
// one. If nothing appears, a failure is recorded and null returned, so callers assert the result
// before using it. With several visible at once the last one met wins; close one before waiting
// for the next of the same type.
template <typename T> T *waitForDialog()
{
    T *found = nullptr;
    // The function returns a value, which rules out ASSERT here: a fatal assertion can only be
    // used where the function returns void.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<T *>(top); dialog && dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    }));
    if (found)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(found));
    settle();
    return found;
}

} // namespace

TEST(TeammateToolsWindow, theHeaderOpensSettingsAndACallAndEachClosesAsAPersonExpects)
{
    Workspace w(team(), json::array());
    w.h.window->setSelectedThreadId(u"t-b10"_qs);
    settle();
    ASSERT_TRUE(w.header());
    QStringList shown;
    for (QPushButton *button : w.header()->toolButtons())
        shown.append(button->text());
    // Changes shows only while the current task has a worktree; this teammate has none.
    EXPECT_EQ(shown, (QStringList{u"Memory"_qs, u"Activity"_qs, u"Call"_qs, u"Settings"_qs}))
        << "only the sheets this window can open";
    // The status line joins the teammate's state and title, here idle and "Lead". The same label
    // is read again after the role is changed.
    EXPECT_EQ(w.header()->findChild<QLabel *>(u"status"_qs)->text(), u"Ready · Lead"_qs);
    expectNamedControls(&w.window);
    WindowShots::shoot(&w.window, u"teammate-tools-1-header-light"_qs);

    // Settings: a colour picked turns the sheet's flower at once; Escape closes without sending.
    QTest::mouseClick(w.tool("native-bot-settings"), Qt::LeftButton);
    auto *sheet = waitForDialog<BotSettingsView>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(w.conversation->settingsSheet(), sheet);
    EXPECT_EQ(sheet->windowTitle(), u"Pilot settings"_qs);
    // Save starts disabled and is enabled by the first real change, as the colour pick below
    // shows.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    auto *red = sheet->findChild<QAbstractButton *>(u"color-red"_qs);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->accessibleName(), u"Red"_qs);
    QTest::mouseClick(red, Qt::LeftButton);
    EXPECT_EQ(sheet->headerFlower()->colorName(), u"red"_qs);
    EXPECT_EQ(red->accessibleDescription(), u"selected"_qs);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    expectNamedControls(sheet);
    WindowShots::shoot(sheet, u"teammate-tools-2-settings-light"_qs);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.conversation->settingsSheet(); }));
    // Compares the entire traffic so far, not just the last call, so an update sent for the
    // discarded red would show up as an extra entry.
    EXPECT_EQ(w.h.transport->calls, QStringList{u"modelInstances"_qs}) << "Cancel sends nothing";

    // Settings again: a new role, saved with Return, and the sheet closes.
    QTest::mouseClick(w.tool("native-bot-settings"), Qt::LeftButton);
    sheet = waitForDialog<BotSettingsView>();
    ASSERT_TRUE(sheet);
    auto *role = sheet->findChild<QLineEdit *>(u"settings-role"_qs);
    role->setFocus();
    // Selecting all makes the typed text replace "Lead"; without it the new role would be added to
    // the old one and the expected request wouldn't match.
    role->selectAll();
    QTest::keyClicks(role, u"Navigator"_qs);
    // The fake server answers an update with nextBot, so the reply has to be in place before
    // Return is pressed. It is a full copy of Pilot with only the title changed, and the header's
    // new status below comes from this reply.
    ZuzodozizOrir::Bot saved = w.h.live->fleet().bots.at(0);
    saved.title = u"Navigator"_qs;
    w.h.transport->nextBot = saved;
    QTest::keyClick(role, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.conversation->settingsSheet(); }));
    // The request carries only the field that changed. That no colour is in it also shows the red
    // picked in the cancelled sheet was not kept.
    EXPECT_EQ(w.h.transport->calls.last(), u"updateBot b10 {\"title\":\"Navigator\"}"_qs);
    settle();
    EXPECT_EQ(w.header()->findChild<QLabel *>(u"status"_qs)->text(), u"Ready · Navigator"_qs);

    // Call: the sheet shows the flower, the name and "Hang up"; the call listens until it is hung up.
    QTest::mouseClick(w.tool("native-bot-call"), Qt::LeftButton);
    auto *call = waitForDialog<CallView>();
    ASSERT_TRUE(call);
    ASSERT_TRUE(w.conversation->call());
    // The flag is set by the fake listener the workspace's factory made, so this proves the call
    // view really started listening and not only that its sheet opened.
    EXPECT_TRUE(w.ears->listening);
    expectNamedControls(call);
    WindowShots::shoot(call, u"teammate-tools-3-call-light"_qs);
    QTest::mouseClick(call->hangUpButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.conversation->callSheet(); }));
    EXPECT_FALSE(w.conversation->call());
    EXPECT_FALSE(w.ears->listening) << "the call and its listener are gone with the sheet";

    // Esc while listening is Interrupt's, which is off: the call goes on. Closing the sheet hangs up.
    QTest::mouseClick(w.tool("native-bot-call"), Qt::LeftButton);
    call = waitForDialog<CallView>();
    ASSERT_TRUE(call);
    QTest::keyClick(call, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(w.conversation->callSheet());
    EXPECT_TRUE(w.ears->listening);
    // close() goes round the key handling that held Escape back, like the window's own close
    // button.
    call->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.conversation->callSheet(); }));
    EXPECT_FALSE(w.ears->listening);
    // The last entry must be a stop: the listener was told to end and not merely dropped along
    // with the sheet.
    EXPECT_EQ(w.ears->calls.last(), u"stop"_qs);
    EXPECT_FALSE(w.conversation->call());
}

TEST(TeammateToolsWindow, theHeaderAndSettingsInTheDarkAndTheWorkbench)
{
    Workspace w(team(), json::array(), ColorScheme::dark);
    w.h.window->setSelectedThreadId(u"t-b2"_qs);
    settle();
    WindowShots::shoot(&w.window, u"teammate-tools-4-header-dark"_qs);
    QTest::mouseClick(w.tool("native-bot-settings"), Qt::LeftButton);
    auto *sheet = waitForDialog<BotSettingsView>();
    ASSERT_TRUE(sheet);
    WindowShots::shoot(sheet, u"teammate-tools-5-settings-dark"_qs);
    sheet->close();
    // Waits for the sheet to go before a second conversation view is opened on the same session
    // and window model.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.conversation->settingsSheet(); }));

    // In the workbench the tools show their symbols only, Call its title too.
    QWidget bench;
    // The property is set on the outer widget before the view is created under it, so the header
    // is laid out for the workbench from the start. The bench is declared after the workspace and
    // so destroyed first, while the session its view uses is alive.
    bench.setProperty("workbenchLayout", true);
    auto *layout = new QVBoxLayout(&bench);
    auto *view = new LiveConversationView(ConversationLinks::of(w.h.live.get()), w.h.window.get());
    layout->addWidget(view);
    bench.resize(720, 420);
    bench.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench));
    settle();
    auto *header = view->findChild<ConversationHeader *>();
    ASSERT_TRUE(header);
    QStringList texts;
    // Text and accessible name are joined with a bar, so one comparison covers both: "|Memory" is
    // a tool with a symbol and no text that still has its name, "Call|Call" one that shows its
    // title as well.
    for (QPushButton *button : header->toolButtons())
        texts.append(button->text() + u'|' + button->accessibleName());
    EXPECT_EQ(texts, (QStringList{u"|Memory"_qs, u"|Activity"_qs, u"Call|Call"_qs, u"|Settings"_qs}));
    WindowShots::shoot(&bench, u"teammate-tools-6-header-workbench"_qs);
}

// The Settings sheet open while the window turns dark follows it: its section panels take the dark panel
// colour, and every label on them reads on it.
TEST(TeammateToolsWindow, theOpenSettingsSheetFollowsTheWindowIntoTheDark)
{
    Workspace w(team(), json::array());
    w.h.window->setSelectedThreadId(u"t-b10"_qs);
    settle();
    QTest::mouseClick(w.tool("native-bot-settings"), Qt::LeftButton);
    auto *sheet = waitForDialog<BotSettingsView>();
    ASSERT_TRUE(sheet);
    // Only the main window is given the dark scheme. The sheet is not touched, so it turns dark
    // only if it follows the window.
    TarselAppearance::setColorScheme(&w.window, ColorScheme::dark);
    settle();
    // The colours below are read from the screen, and a sample taken halfway through a repaint or
    // a fade would match neither scheme.
    EXPECT_TRUE(TestSupport::waitUntilStill()) << "the sheet never comes to rest";
    const QColor panelColour = TarselAppearance::panel().resolve(ColorScheme::dark);
    int labels = 0;
    for (QWidget *panel : sheet->findChildren<QWidget *>(u"panel"_qs)) {
        // A panel scrolled out of the sheet's view still counts as visible to Qt but has an empty
        // visible region, and there would be no pixels of it to sample. The labels are filtered
        // the same way.
        if (!panel->isVisible() || panel->visibleRegion().isEmpty())
            continue;
        EXPECT_EQ(ScreenColours::dominant(ScreenColours::onScreen(panel), false).name().toStdString(),
                  panelColour.name().toStdString());
        for (QLabel *label : panel->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty() || label->visibleRegion().isEmpty())
                continue;
            ++labels;
            // A contrast of 4.5 to 1 is the usual accessibility minimum for text of normal size.
            // Each label is measured against the dark panel colour, so text still in its
            // light-scheme colour would fail.
            EXPECT_GE(ScreenColours::bestContrast(ScreenColours::onScreen(label), panelColour), 4.5)
                << label->text().toStdString();
        }
    }
    // Guards the loops: if no panel or label were found, they would pass without having checked
    // anything.
    EXPECT_GE(labels, 3) << "the labels of the sections in view";
    WindowShots::shoot(sheet, u"teammate-tools-7-settings-turned-dark"_qs);
    sheet->close();
}

TEST(TeammateToolsWindow, roomsFromTheSidebarAndTheHeaderAsAPersonUsesThem)
{
    // The goal has two lines on purpose; the room's header is later expected to show only the
    // first.
    Workspace w(team(), json::array({roomWith("r1", "Launch", {"b10", "b2"}, "Plan the launch\nthen land")}));
    auto *rooms = w.sidebar->rooms();
    ASSERT_TRUE(rooms);
    auto *newRoom = w.sidebar->list()->findChild<QPushButton *>(u"native-new-room"_qs);
    ASSERT_TRUE(newRoom);
    EXPECT_TRUE(newRoom->isEnabled());
    EXPECT_EQ(newRoom->toolTip(), u"New room: put two or more agents in one conversation"_qs);

    // "New room": a name, Scout then Pilot; Scout replies first. The room is created and selected.
    QTest::mouseClick(newRoom, Qt::LeftButton);
    auto *create = waitForDialog<NewRoomSheet>();
    ASSERT_TRUE(create);
    // The hint names the first thing still missing. With nothing entered that is the name; once
    // "Crew" is typed and one box is checked, it moves on to the count, one agent of the two
    // needed.
    EXPECT_EQ(create->footer()->hint()->text(), u"Give the group a name."_qs);
    EXPECT_FALSE(create->footer()->primaryButton()->isEnabled());
    QTest::keyClicks(create->form()->nameField(), u"Crew"_qs);
    QTest::mouseClick(create->form()->memberBox(u"b2"_qs), Qt::LeftButton);
    EXPECT_EQ(create->footer()->hint()->text(), u"Choose at least 2 agents."_qs);
    // Pilot as a screen reader picks it: the toggle action checks the box without a click.
    ASSERT_TRUE(AccessibleTree::toggle(create->form()->memberBox(u"b10"_qs)));
    // The order of choosing decides who replies first, not the order of the roster: Scout was
    // checked before Pilot, though Pilot is listed first. The request below keeps that order,
    // "b2,b10".
    EXPECT_EQ(create->form()->repliesFirst(), u"b2"_qs);
    EXPECT_TRUE(create->footer()->primaryButton()->isEnabled());
    expectNamedControls(create);
    WindowShots::shoot(create, u"rooms-1-new-room-light"_qs);
    // The reply has to be set before the click. Its id "r2" gives the thread "t-r2", which is how
    // the test knows that the new room was selected.
    w.h.transport->nextRoom = ZuzodozizOrir::Room::fromJson(roomWith("r2", "Crew", {"b2", "b10"}, ""));
    QTest::mouseClick(create->footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !rooms->newRoomSheet(); }));
    EXPECT_EQ(w.h.transport->calls.last(), u"createRoom Crew b2,b10"_qs);
    EXPECT_EQ(w.h.window->selectedThreadId(), u"t-r2"_qs);
    settle();

    // "New agent" under the rooms opens its sheet. A refusal stays on the sheet with the typed name.
    QPushButton *newAgent = w.sidebar->list()->findChild<QPushButton *>(u"native-new-agent"_qs);
    ASSERT_TRUE(newAgent);
    EXPECT_EQ(newAgent->accessibleName(), u"New agent"_qs);
    QTest::mouseClick(newAgent, Qt::LeftButton);
    auto *agent = waitForDialog<NewAgentSheet>();
    ASSERT_TRUE(agent);
    EXPECT_EQ(rooms->newAgentSheet(), agent);
    expectNamedControls(agent);
    QTest::keyClicks(agent->nameField(), u"Wren"_qs);
    // Each entry of failures is used up by one call, in order. The single entry here refuses the
    // createAgent request itself.
    w.h.transport->failures = {
        std::make_exception_ptr(TarselMacCore::TarselTransportError::server(403, u"Not on this plan."_qs))};
    QTest::keyClick(agent->nameField(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !agent->model()->isCreating(); }));
    EXPECT_TRUE(agent->isVisible());
    EXPECT_EQ(agent->footer()->hint()->text(), u"Not on this plan."_qs);
    EXPECT_EQ(agent->nameField()->text(), u"Wren"_qs);
    EXPECT_TRUE(agent->footer()->cancelButton()->isVisible());
    WindowShots::shootLightAndDark(agent, u"rooms-new-agent-refused"_qs);

    // Made, but the name not saved: the sentence stays with "Done", and a second press makes no second agent.
    w.h.transport->nextBot = ZuzodozizOrir::Bot::fromJson(botJson("b30", "Agent 3"));
    // The null entry lets the first call, createAgent, succeed; the second entry fails the call
    // after it, which saves the name. That leaves an agent that exists under the server's name
    // "Agent 3" while "Wren" was refused.
    w.h.transport->failures = {
        nullptr, std::make_exception_ptr(TarselMacCore::TarselTransportError::server(409, u"Taken."_qs))};
    QTest::mouseClick(agent->footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return agent->model()->hasCreated(); }));
    EXPECT_EQ(agent->footer()->hint()->text(),
              u"Agent 3 is ready, but the name Wren wasn't saved. Taken."_qs);
    EXPECT_EQ(agent->footer()->primaryButton()->text(), u"Done"_qs);
    // With the agent already made there is nothing left to cancel, so only "Done" remains. The
    // agent is also selected, even though its name was not saved.
    EXPECT_FALSE(agent->footer()->cancelButton()->isVisible());
    EXPECT_EQ(w.h.window->selectedThreadId(), u"t-b30"_qs);
    // The guarded pointer turns null when the sheet is deleted, so the wait below can watch for
    // its end without reading a freed object.
    QPointer<NewAgentSheet> agentAlive = agent;
    QTest::mouseClick(agent->footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !agentAlive; }));
    // Two requests in all: the refused one and the one that succeeded. The press on "Done" adds
    // none.
    EXPECT_EQ(w.h.transport->calls.filter(u"createAgent"_qs).size(), 2);
    w.h.window->setSelectedThreadId(u"t-r2"_qs);
    settle();

    // The room's header names its members; "Room settings" opens its sheet.
    w.h.window->setSelectedThreadId(u"t-r1"_qs);
    settle();
    // The members' names come in the order of memberIds, followed by the first line of the goal;
    // "then land" is left out.
    EXPECT_EQ(w.header()->findChild<QLabel *>(u"status"_qs)->text(), u"Pilot, Scout · Plan the launch"_qs);
    // A room has none of a teammate's tools. Its header offers the room actions button instead.
    EXPECT_TRUE(w.header()->toolButtons().isEmpty());
    WindowShots::shoot(&w.window, u"rooms-2-sidebar-and-room-light"_qs);
    ASSERT_TRUE(w.header()->roomActions());
    QTest::mouseClick(w.header()->roomActions(), Qt::LeftButton);
    auto *settings = waitForDialog<RoomSettingsSheet>();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->footer()->primaryButton()->isEnabled()) << "untouched";
    expectNamedControls(settings);
    WindowShots::shoot(settings, u"rooms-3-room-settings-light"_qs);
    settings->form()->nameField()->selectAll();
    QTest::keyClicks(settings->form()->nameField(), u"Launch team"_qs);
    // The server answers with the whole room, so members and goal are given again unchanged, while
    // the request checked below holds only the new name.
    w.h.transport->nextRoom = ZuzodozizOrir::Room::fromJson(
        roomWith("r1", "Launch team", {"b10", "b2"}, "Plan the launch\nthen land"));
    QTest::keyClick(settings->form()->nameField(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.header()->roomActions()->sheet(); }));
    EXPECT_EQ(w.h.transport->calls.last(), u"updateRoom r1 {\"name\":\"Launch team\"}"_qs);

    // The row menu: "Room settings…" opens the sheet; "Delete room…" asks first, and Cancel sends nothing.
    w.choose(w.row(TarselMacCore::FleetRowKind::room, u"r1"_qs), "roomMenu.settings");
    settings = waitForDialog<RoomSettingsSheet>();
    ASSERT_TRUE(settings);
    QTest::keyClick(settings, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !settings->isVisible(); }));
    // Counted after the settings sheet has been opened and dismissed, so only the deletion dialog
    // can change the number.
    const qsizetype callsBefore = w.h.transport->calls.size();
    w.choose(w.row(TarselMacCore::FleetRowKind::room, u"r1"_qs), "roomMenu.delete");
    auto *confirm = waitForDialog<QMessageBox>();
    ASSERT_TRUE(confirm);
    // The question uses the new name, which shows the rename reached the local fleet and not just
    // the server.
    EXPECT_EQ(confirm->text(), u"Delete Launch team?"_qs);
    QTest::keyClick(confirm, Qt::Key_Escape);
    settle();
    EXPECT_EQ(w.h.transport->calls.size(), callsBefore) << "Cancel sends nothing";
    w.choose(w.row(TarselMacCore::FleetRowKind::room, u"r1"_qs), "roomMenu.delete");
    confirm = waitForDialog<QMessageBox>();
    ASSERT_TRUE(confirm);
    QAbstractButton *remove = confirm->findChild<QAbstractButton *>(u"room-delete-confirm"_qs);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    // Two rooms exist by now, the renamed r1 and the r2 created earlier, so one left means r1 is
    // gone.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.h.live->fleet().groups.size() == 1; }));
    EXPECT_EQ(w.h.transport->calls.last(), u"deleteRoom r1"_qs);
}

TEST(TeammateToolsWindow, otherDevicesAndBothCardsInTheSidebar)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString look = scheme == ColorScheme::light ? u"light"_qs : u"dark"_qs;
        // A new session for each appearance: answering "Not now" at the end of the first pass
        // removes the card, and the second pass needs it back.
        Workspace w(team(), json::array({roomWith("r1", "Launch", {"b10", "b2"}, "")}), scheme);
        // The index lists two teammates of another device; the server finds Pilot changed on two devices.
        w.h.transport->index = {elsewhere("far1", "Atlas", u"green"_qs, "openai", "gpt-5"),
                                elsewhere("far2", "Bea", std::nullopt, "unknown", "default")};
        // "gone" matches no teammate in the fleet, so its conflict row has no name to show and
        // falls back to "A bot", as checked further down.
        w.h.transport->statusReplies.push_back({true, {u"b10"_qs, u"gone"_qs}});
        for (const char *scope : {"bot-index", "bot"})
            w.h.transport->streams.back()->frame({{"kind", "account.change"},
                                                  {"ping",
                                                   {{"schemaVersion", "0.1"},
                                                    {"type", "change-ping"},
                                                    {"scope", scope},
                                                    {"id", "b10"},
                                                    {"fromDeviceId", "phone"},
                                                    {"at", "2026-12-14T01:00:00.000Z"}}}});
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return w.row(TarselMacCore::FleetRowKind::otherDevice, u"far1"_qs).isValid() &&
                   w.row(TarselMacCore::FleetRowKind::botFileConflict, u"b10"_qs).isValid();
        }));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return w.h.live->offersRosterUpload(); }));
        // A row in the model and the card widget that stands for it are two separate steps, so the
        // widget gets its own wait.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return w.sidebar->list()->findChild<RosterUploadSidebarCard *>() != nullptr; }));
        settle();
        auto *card = w.sidebar->list()->findChild<RosterUploadSidebarCard *>();
        ASSERT_TRUE(card);
        EXPECT_EQ(
            card->explanation()->text(),
            u"Tarsel keeps each bot’s name, avatar and model on 127.0.0.1:8799 so you see the same 2 bots "
            "wherever you sign in. Chats, memory, instructions and API keys are not uploaded."_qs);
        auto *pilot = w.sidebar->list()->findChild<BotFileConflictRow *>(u"bot-file-conflict-b10"_qs);
        auto *unknown = w.sidebar->list()->findChild<BotFileConflictRow *>(u"bot-file-conflict-gone"_qs);
        ASSERT_TRUE(pilot && unknown);
        EXPECT_EQ(pilot->driveButton()->accessibleName(), u"Use the Drive version of Pilot"_qs);
        EXPECT_EQ(unknown->hereButton()->accessibleName(), u"Use this device's version of A bot"_qs);
        const QModelIndex atlas = w.row(TarselMacCore::FleetRowKind::otherDevice, u"far1"_qs);
        // expectNamedControls looks at widgets only. What a screen reader hears for a list row
        // comes from the model's accessible text, so it is checked here directly.
        EXPECT_EQ(atlas.data(Qt::AccessibleTextRole).toString(), u"Atlas, on another of your devices"_qs);
        expectNamedControls(&w.window);
        w.sidebar->list()->scrollToTop();
        WindowShots::shoot(&w.window, u"sidebar-cards-1-"_qs + look);
        w.sidebar->list()->scrollToBottom();
        WindowShots::shoot(&w.window, u"sidebar-cards-2-other-devices-"_qs + look);

        // Clicking another device's teammate opens nothing.
        const std::optional<QString> before = w.h.window->selectedThreadId();
        w.sidebar->list()->scrollTo(atlas);
        QTest::mouseClick(w.sidebar->list()->viewport(), Qt::LeftButton, {},
                          w.sidebar->list()->visualRect(atlas).center());
        settle();
        EXPECT_EQ(w.h.window->selectedThreadId(), before);

        // "Not now" answers once: the card goes.
        QTest::mouseClick(card->findChild<QPushButton *>(u"roster-not-now"_qs), Qt::LeftButton);
        // Polls the row and not the card, because the card widget may be deleted along with its
        // row and the pointer must not be used after the click.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return !w.row(TarselMacCore::FleetRowKind::rosterCard).isValid(); }));
    }
}

TEST(TeammateToolsWindow, changesShowsOnlyForATeammateWhoseCurrentTaskHasAWorktree)
{
    // Both teammates get this same worktree. What differs is the thread of the task that holds it:
    // Pilot's task is on "t-b10", the thread selected for him, while Scout's is on "t-other" and
    // the one selected is "t-b2".
    const json worktree = {
        {"repo", "/r"}, {"path", "/r/wt"}, {"branch", "task/1"}, {"base", "main"}, {"state", "active"}};
    Workspace w(json::array({botJson("b10", "Pilot",
                                     {{"tasks", json::array({{{"threadId", "t-b10"},
                                                              {"title", "Fix"},
                                                              {"createdAt", 1},
                                                              {"worktree", worktree}}})}}),
                             botJson("b2", "Scout",
                                     {{"tasks", json::array({{{"threadId", "t-other"},
                                                              {"title", "Old"},
                                                              {"createdAt", 1},
                                                              {"worktree", worktree}}})}})}),
                json::array());
    // Selects the thread, lets the header catch up and only then reads its tools. Without a header
    // the list is empty, so the comparison fails with a readable message and nothing is
    // dereferenced.
    const auto shownFor = [&](const QString &thread) {
        w.h.window->setSelectedThreadId(thread);
        settle();
        QStringList shown;
        if (w.header()) {
            for (QPushButton *button : w.header()->toolButtons())
                shown.append(button->text());
        }
        return shown;
    };
    EXPECT_EQ(shownFor(u"t-b10"_qs),
              (QStringList{u"Memory"_qs, u"Changes"_qs, u"Activity"_qs, u"Call"_qs, u"Settings"_qs}));
    // Relies on shownFor having left Pilot's thread selected, so it has to come before the call
    // for Scout.
    ASSERT_TRUE(w.tool("native-bot-worktree"));
    EXPECT_EQ(w.tool("native-bot-worktree")->accessibleName(), u"Changes");
    EXPECT_EQ(shownFor(u"t-b2"_qs), (QStringList{u"Memory"_qs, u"Activity"_qs, u"Call"_qs, u"Settings"_qs}))
        << "a worktree of another thread's task is not the current one";
}
