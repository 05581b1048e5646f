// The fleet sidebar over a live session on a fake transport: its lists and search, the selection bound to
// the window's destinations, pin and hide with the undo banner, the destination strip, the connection
// label and sign-out.
#include "TarselMacCore/Sidebar/SidebarHarness.h"

#include "Platform/PlatformWords.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using nlohmann::json;

using namespace SidebarHarness;

namespace {

QStringList ids(const QList<ZuzodozizOrir::Bot> &bots)
{
    QStringList result;
    for (const auto &bot : bots)
        result.append(bot.id);
    return result;
}

ZuzodozizOrir::Bot botNamed(const Harness &h, const char *id)
{
    for (const auto &bot : h.live->fleet().bots) {
        if (bot.id == id)
            return bot;
    }
    ADD_FAILURE() << "no teammate " << id;
    return {};
}

} // namespace

TEST(FleetSidebarModel, ListsAndSearch)
{
    Harness h;
    EXPECT_EQ(ids(h.sidebar->bots()), (QStringList{"b2", "b10"}));
    EXPECT_EQ(ids(h.sidebar->hiddenBots()), (QStringList{"b3"}));
    EXPECT_EQ(h.sidebar->hiddenHeader(), "Hidden (1)");
    EXPECT_FALSE(h.sidebar->showsFirstAgentRow());

    // A search finds hidden teammates by name or title, lists them like the others, and hides the section.
    h.sidebar->setQuery("scout");
    EXPECT_EQ(ids(h.sidebar->bots()), (QStringList{"b3"}));
    EXPECT_FALSE(h.sidebar->bots().first().hidden.has_value());
    EXPECT_TRUE(h.sidebar->hiddenBots().isEmpty());
    h.sidebar->setQuery("BOT");
    EXPECT_EQ(ids(h.sidebar->bots()), (QStringList{"b2", "b10"}));
    h.sidebar->setQuery("nobody");
    EXPECT_TRUE(h.sidebar->bots().isEmpty());
    EXPECT_FALSE(h.sidebar->showsFirstAgentRow()) << "not while searching";

    EXPECT_EQ(h.sidebar->subtitle(botNamed(h, "b2")), "No activity yet");
    EXPECT_EQ(h.sidebar->connectionLabel(),
              QStringLiteral("Live \u2014 3 teammates")); // the hidden one counts
}

TEST(FleetSidebarModel, FirstAgentRowWhenNoTeammateIsShown)
{
    Harness h(json::array({botJson("b1", "Only", {{"hidden", true}})}));
    EXPECT_TRUE(h.sidebar->showsFirstAgentRow());
    h.window->setSelectedThreadId(QStringLiteral("t-r1"));
    h.shell->askTarsel();
    h.sidebar->createFirstAgent();
    EXPECT_FALSE(h.window->selectedThreadId());
    EXPECT_FALSE(h.shell->isShowingAssistant());
    EXPECT_EQ(h.shell->detail(), LiveShellState::Detail::conversation);
    EXPECT_EQ(h.sidebar->connectionLabel(), QStringLiteral("Live \u2014 1 teammate"));
}

TEST(FleetSidebarModel, SelectionFollowsTheDestinations)
{
    Harness h;
    h.window->setSelectedThreadId(QStringLiteral("t-b2"));
    EXPECT_EQ(h.sidebar->selection(), QStringLiteral("t-b2"));
    h.shell->setShowingToday(true);
    EXPECT_EQ(h.sidebar->selection(), std::nullopt) << "no row is highlighted while a destination is open";

    // Choosing a row opens that conversation, whatever was open.
    h.shell->askTarsel();
    h.sidebar->select(QStringLiteral("t-b10"));
    EXPECT_EQ(h.window->selectedThreadId(), QStringLiteral("t-b10"));
    EXPECT_EQ(h.shell->detail(), LiveShellState::Detail::conversation);

    // Clearing the selection is ignored while the assistant or browser shows, and honoured otherwise.
    h.shell->askTarsel();
    h.sidebar->select(std::nullopt);
    EXPECT_EQ(h.window->selectedThreadId(), QStringLiteral("t-b10"));
    h.shell->showWorkspace();
    h.sidebar->select(std::nullopt);
    EXPECT_EQ(h.window->selectedThreadId(), std::nullopt);

    // The row menu: "Ask Tarsel" keeps the selection; "Open Browser preview" selects and opens.
    h.sidebar->openBrowserPreview(botNamed(h, "b2"));
    EXPECT_EQ(h.window->selectedThreadId(), QStringLiteral("t-b2"));
    EXPECT_EQ(h.shell->detail(), LiveShellState::Detail::browser);
    h.sidebar->askTarsel();
    EXPECT_TRUE(h.shell->isShowingAssistant());
    EXPECT_FALSE(h.shell->isShowingBrowser());
    EXPECT_EQ(h.window->selectedThreadId(), QStringLiteral("t-b2"));
}

TEST(FleetSidebarModel, PinAndHideWithUndo)
{
    Harness h;
    ZuzodozizOrir::Bot pinned = botNamed(h, "b2");
    pinned.pinned = true;
    h.transport->nextBot = pinned;
    TestSupport::runTask(h.sidebar->place(botNamed(h, "b2"), true, std::nullopt));
    ASSERT_TRUE(h.sidebar->undo());
    EXPECT_EQ(h.sidebar->undo()->label, "Bot 2 pinned");
    EXPECT_EQ(h.sidebar->undo()->before, (SidebarPlacement{"b2", false, false}));
    EXPECT_EQ(h.transport->calls.last(), R"(updateBot b2 {"pinned":true})");
    EXPECT_EQ(ids(h.sidebar->bots()), (QStringList{"b2", "b10"}));
    ASSERT_EQ(h.timers.size(), 1u);
    EXPECT_EQ(h.timers[0].delay, std::chrono::milliseconds(8000));

    // A later banner outlives the earlier one's timer.
    ZuzodozizOrir::Bot hiddenOne = botNamed(h, "b10");
    hiddenOne.hidden = true;
    h.transport->nextBot = hiddenOne;
    TestSupport::runTask(h.sidebar->place(botNamed(h, "b10"), std::nullopt, true));
    EXPECT_EQ(h.sidebar->undo()->label, "Bot 10 hidden");
    EXPECT_EQ(ids(h.sidebar->hiddenBots()), (QStringList{"b10", "b3"}));
    h.timers[0].fire();
    ASSERT_TRUE(h.sidebar->undo());
    EXPECT_EQ(h.sidebar->undo()->label, "Bot 10 hidden");

    // Undo restores the placement before the change, with no new banner.
    h.transport->nextBot = botNamed(h, "b2"); // the server's answer to the restore
    h.transport->nextBot.id = "b10";
    h.sidebar->revert();
    EXPECT_FALSE(h.sidebar->undo());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport->calls.size() == 3; }));
    EXPECT_EQ(h.transport->calls.last(), R"(updateBot b10 {"hidden":false})");
    h.timers[1].fire(); // its banner is already gone
    EXPECT_FALSE(h.sidebar->undo());

    // Nothing to change: no request, no banner.
    const qsizetype calls = h.transport->calls.size();
    TestSupport::runTask(h.sidebar->place(botNamed(h, "b2"), true, std::nullopt));
    EXPECT_EQ(h.transport->calls.size(), calls);
    EXPECT_FALSE(h.sidebar->undo());

    // A refused change: a banner without Undo that stays until the next change.
    h.transport->failures.push_back(std::make_exception_ptr(TarselTransportError::server(500, std::nullopt)));
    const size_t timers = h.timers.size();
    TestSupport::runTask(h.sidebar->place(botNamed(h, "b2"), false, std::nullopt));
    ASSERT_TRUE(h.sidebar->undo());
    EXPECT_EQ(h.sidebar->undo()->label, QStringLiteral("Couldn\u2019t update Bot 2"));
    EXPECT_FALSE(h.sidebar->undo()->before);
    EXPECT_EQ(h.timers.size(), timers);
}

// The sidebar asks Undo for the whole placement before; the session sends only the flag that differs.
TEST(FleetSidebarModel, UndoOfAPinSendsThePinBackAlone)
{
    Harness h;
    const ZuzodozizOrir::Bot before = botNamed(h, "b10");
    ZuzodozizOrir::Bot pinned = before;
    pinned.pinned = true;
    h.transport->nextBot = pinned;
    TestSupport::runTask(h.sidebar->place(before, true, std::nullopt));
    ASSERT_TRUE(h.sidebar->undo());
    EXPECT_EQ(h.transport->calls.last(), R"(updateBot b10 {"pinned":true})");

    h.transport->nextBot = before;
    const qsizetype calls = h.transport->calls.size();
    h.sidebar->revert();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport->calls.size() == calls + 1; }));
    EXPECT_EQ(h.transport->calls.last(), R"(updateBot b10 {"pinned":false})");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !botNamed(h, "b10").pinned.value_or(false); }));
}

TEST(FleetSidebarModel, DestinationStrip)
{
    Harness h;
    const auto strip = [&] { return h.sidebar->destinations(); };
    QStringList identifiers;
    for (const SidebarDestination &d : strip())
        identifiers.append(d.identifier());
    EXPECT_EQ(identifiers,
              (QStringList{"native-deliverables-sidebar", "native-today-sidebar", "native-ask-tarsel-sidebar",
                           "native-workspace-sidebar", "native-browser-sidebar"}));
    using Kind = SidebarDestination::Kind;
    const auto selected = [&] {
        QList<Kind> kinds;
        for (const SidebarDestination &d : strip()) {
            if (d.selected)
                kinds.append(d.kind);
        }
        return kinds;
    };
    EXPECT_EQ(selected(), (QList<Kind>{Kind::workspace}));

    // Browser needs a teammate's conversation.
    h.window->setSelectedThreadId(std::nullopt);
    EXPECT_TRUE(strip()[4].disabled);
    h.window->setSelectedThreadId(QStringLiteral("t-r1"));
    EXPECT_TRUE(strip()[4].disabled);
    h.sidebar->activate(Kind::browser);
    EXPECT_FALSE(h.shell->isShowingBrowser());
    h.window->setSelectedThreadId(QStringLiteral("t-b2"));
    EXPECT_FALSE(strip()[4].disabled);
    h.sidebar->activate(Kind::browser);
    EXPECT_EQ(selected(), (QList<Kind>{Kind::browser}));
    // The toolbar's "Ask Tarsel" leaves the browser's flag on; only the assistant shows, and is marked.
    h.shell->askTarsel();
    EXPECT_TRUE(h.shell->isShowingBrowser());
    EXPECT_EQ(selected(), (QList<Kind>{Kind::askTarsel}));
    h.sidebar->activate(Kind::browser);

    // Today with the assistant also on: Today is selected, Ask Tarsel is not.
    h.sidebar->activate(Kind::askTarsel);
    h.shell->setShowingToday(true);
    EXPECT_TRUE(h.shell->isShowingAssistant());
    EXPECT_EQ(selected(), (QList<Kind>{Kind::today}));
    h.sidebar->activate(Kind::deliverables);
    EXPECT_EQ(selected(), (QList<Kind>{Kind::deliverables}));
    h.sidebar->activate(Kind::workspace);
    EXPECT_EQ(selected(), (QList<Kind>{Kind::workspace}));
}

TEST(FleetSidebarModel, SignOutInOrderAndAKeychainRefusal)
{
    Harness h;
    h.keychainRefusal = SessionKeychainError(SessionKeychainErrorKind::clearFailed, -25293);
    TestSupport::runTask(h.sidebar->signOut());
    EXPECT_EQ(h.signOutSteps, (QStringList{"cancel pairing", "invalidate sign-in", "clear keychain"}));
    EXPECT_EQ(h.live->state(), ConnectionState::live()) << "the session stays connected";
    ASSERT_TRUE(h.sidebar->signOutAlertMessage());
    EXPECT_EQ(
        *h.sidebar->signOutAlertMessage(),
        Platform::PlatformWords::local(
            "Could not remove the saved session from Keychain (status -25293). You are still signed in, "
            "and this Mac can reconnect when you reopen Tarsel. Check Keychain access, then choose Sign "
            "out again from the account menu."));
    h.sidebar->dismissSignOutError();
    EXPECT_FALSE(h.sidebar->signOutError());

    h.keychainRefusal.reset();
    h.signOutSteps.clear();
    TestSupport::runTask(h.sidebar->signOut());
    EXPECT_EQ(h.signOutSteps, (QStringList{"cancel pairing", "invalidate sign-in", "clear keychain"}));
    EXPECT_FALSE(h.sidebar->signOutError());
    EXPECT_EQ(h.live->state(), ConnectionState::signedOut());
}

TEST(FleetSidebarModel, DegradedLabel)
{
    Harness h;
    h.transport->streams.back()->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.sidebar->isDegraded(); }));
    EXPECT_EQ(h.sidebar->connectionLabel(), QStringLiteral("Degraded \u2014 reconnecting in 2s"));
}
