// The signed-in window's destinations over a live session on a fake transport: which one shows, how
// they exclude each other, and what follows the window (selection, reveal) and the session (account,
// connection).
#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Shell/AppMode.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using nlohmann::json;
using Detail = LiveShellState::Detail;

namespace {

// Drives the window's shell over a live session on a fake transport and checks which destination
// shows after each step. The harness joins session, window and transport; a shell built on them
// reads the account and connection from the session and the selection and reveals from the window.
// The tests compare the four destination flags as one value, and separately the single detail that
// results from them. Session and window changes reach the shell through the event loop, so a test
// settles before it looks. The last test covers the stored app mode, which needs no session.
json botJson(const char *id, const char *threadId)
{
    return {
        {"id", id},        {"threadId", threadId}, {"name", id},
        {"title", ""},     {"description", ""},    {"notifications", false},
        {"color", "blue"}, {"unread", false},      {"modelSelection", {{"instanceId", "i"}, {"model", "m"}}},
        {"createdAt", 1}};
}

ZuzodozizOrir::Fleet fleet()
{
    // The extra pair of braces around the room makes "groups" an array holding one object. The
    // threads t1 and t2 belong to teammates and tr to the room, which the browser cases rely on.
    return ZuzodozizOrir::Fleet::fromJson({{"bots", {botJson("b1", "t1"), botJson("b2", "t2")}},
                                           {"groups",
                                            {{{"id", "r1"},
                                              {"threadId", "tr"},
                                              {"name", "Room"},
                                              {"memberIds", {"b1", "b2"}},
                                              {"defaultResponder", {{"kind", "chief"}}},
                                              {"bulletin", ""},
                                              {"unread", false},
                                              {"createdAt", 1}}}}});
}

// Passing nullopt gives an account without a user id, whose deliverables key ends in "local".
ZerezuvAccount account(std::optional<QString> userId = QStringLiteral("u1"))
{
    return {QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"), QStringLiteral("v"), userId};
}

// Members are destroyed in reverse order: the window goes before the session it points to, and the
// session before the transport and sleeper. The transport factory captures this, so a harness has
// to stay where it was built.
struct Harness {
    ManualSleeper sleeper;
    std::shared_ptr<FakeSessionTransport> transport;
    std::unique_ptr<LiveSessionModel> live;
    // The window the shell belongs to: its selection and reveals.
    std::unique_ptr<LiveWindowState> window;

    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [this](const ZerezuvAccount &) -> SessionContracts {
            // Each call replaces the transport, so after a second connect the tests reach the
            // newest one. Its single roster reply is queued before the session gets its contracts.
            transport = std::make_shared<FakeSessionTransport>();
            transport->rosterReplies.push_back(fleet());
            return transport->contracts();
        };
        collaborators.sleep = sleeper.sleeper();
        collaborators.rosterConsentStorage = std::make_shared<TarselMacCore::InMemoryRosterConsentStorage>();
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        window = std::make_unique<LiveWindowState>(live.get());
    }
    void connectLive(const ZerezuvAccount &to = account())
    {
        live->connect(to);
        // An open stream shows that the connection got under way; the event loop then delivers the
        // notices. A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return transport && !transport->streams.empty(); }));
        QCoreApplication::processEvents();
    }
    // Delivers the session's coalesced change signal.
    void settle() { QCoreApplication::processEvents(); }
};

struct Flags {
    bool assistant, browser, today, library;
    // Lets one EXPECT_EQ check all four flags, so a flag that changed unexpectedly fails the case
    // too.
    bool operator==(const Flags &) const = default;
};

Flags flags(const LiveShellState &shell)
{
    // Filled by position, and all four are bool, so swapping two of them would still compile; keep
    // the order of the struct.
    return {shell.isShowingAssistant(), shell.isShowingBrowser(), shell.isShowingToday(),
            shell.isShowingLibrary()};
}

// Has to stay in the namespace of Flags, where GoogleTest finds it by argument-dependent lookup;
// without it a failure would print raw bytes.
std::ostream &operator<<(std::ostream &os, const Flags &f)
{
    return os << "{assistant " << f.assistant << ", browser " << f.browser << ", today " << f.today
              << ", library " << f.library << "}";
}

} // namespace

TEST(LiveShellState, DetailPrecedence)
{
    Harness h;
    // Made before connecting, so there is no account. The last argument opens the shell on the
    // assistant.
    LiveShellState signedOut(h.live.get(), h.window.get(), true);
    EXPECT_EQ(signedOut.detail(), Detail::assistantSignedOut);
    signedOut.setShowingToday(true); // no account: Today falls through to the assistant row
    EXPECT_EQ(signedOut.detail(), Detail::assistantSignedOut);
    signedOut.setShowingAssistant(false);
    signedOut.setShowingBrowser(true);
    // The browser is on, but no teammate is selected for it to belong to.
    EXPECT_EQ(signedOut.detail(), Detail::browserUnchosen);

    h.connectLive();
    LiveShellState shell(h.live.get(), h.window.get(), true);
    EXPECT_EQ(shell.detail(), Detail::assistant); // a fresh shell opens on the assistant
    h.window->setSelectedThreadId(QStringLiteral("t2"));
    h.settle();
    EXPECT_EQ(shell.detail(), Detail::assistant); // a selection alone leaves the assistant
    shell.setShowingBrowser(true);                // two flags on: the assistant wins
    EXPECT_EQ(shell.detail(), Detail::assistant);
    // Turning the assistant off uncovers the browser, whose flag had stayed on beneath it.
    shell.setShowingAssistant(false);
    EXPECT_EQ(shell.detail(), Detail::browser);
    EXPECT_EQ(shell.selectedTeammate()->id, "b2");
    h.window->setSelectedThreadId(QStringLiteral("tr")); // a room has no browser
    h.settle();
    EXPECT_EQ(shell.detail(), Detail::browserUnchosen);
    shell.setShowingToday(true);
    EXPECT_EQ(shell.detail(), Detail::today);
    shell.setShowingLibrary(true);
    EXPECT_EQ(shell.detail(), Detail::library);
    // Turning the library on had cleared the other flags, so leaving it brings back neither Today
    // nor the browser, and the conversation shows.
    shell.setShowingLibrary(false);
    EXPECT_EQ(flags(shell), (Flags{false, false, false, false}));
    EXPECT_EQ(shell.detail(), Detail::conversation);
}

TEST(LiveShellState, DestinationsExcludeEachOther)
{
    Harness h;
    h.connectLive();
    h.window->setSelectedThreadId(QStringLiteral("t1"));
    h.settle();
    // Reachable starting points: the library never shares the screen, Today may stand beside the
    // assistant, the assistant beside the browser.
    const struct {
        const char *name;
        Flags before;
        std::function<void(LiveShellState &)> act;
        // The cases set close neighbours apart. From the browser, askTarsel keeps the browser flag
        // beneath the assistant, while showAssistant clears it. showWorkspace clears the assistant
        // and Today but leaves the library on.
        Flags after;
    } cases[] = {
        {"Ask Tarsel keeps the browser",
         {false, true, false, false},
         [](auto &s) { s.askTarsel(); },
         {true, true, false, false}},
        {"Ask Tarsel over Today",
         {false, false, true, false},
         [](auto &s) { s.askTarsel(); },
         {true, false, false, false}},
        {"showAssistant",
         {true, true, false, false},
         [](auto &s) { s.showAssistant(); },
         {true, false, false, false}},
        {"showAssistant over the library",
         {false, false, false, true},
         [](auto &s) { s.showAssistant(); },
         {true, false, false, false}},
        {"showWorkspace",
         {true, false, true, false},
         [](auto &s) { s.showWorkspace(); },
         {false, false, false, false}},
        {"showWorkspace keeps the library",
         {false, false, false, true},
         [](auto &s) { s.showWorkspace(); },
         {false, false, false, true}},
        {"showBrowser on a teammate",
         {true, false, true, false},
         [](auto &s) { s.showBrowser(); },
         {false, true, false, false}},
        {"Today leaves the assistant",
         {true, false, false, false},
         [](auto &s) { s.setShowingToday(true); },
         {true, false, true, false}},
        {"Today over the library",
         {false, false, false, true},
         [](auto &s) { s.setShowingToday(true); },
         {false, false, true, false}},
        {"the library turns the rest off",
         {true, true, false, false},
         [](auto &s) { s.setShowingLibrary(true); },
         {false, false, false, true}},
        {"the browser turns Today off",
         {true, false, true, false},
         [](auto &s) { s.setShowingBrowser(true); },
         {true, true, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh shell with every flag off for each case, while the window is shared and keeps t1
        // selected, as showBrowser needs a teammate.
        LiveShellState shell(h.live.get(), h.window.get(), false);
        // The order of these steps matters: the library comes first because turning it on clears
        // the others, and Today comes last because turning the browser on clears Today.
        if (c.before.library)
            shell.setShowingLibrary(true);
        if (c.before.assistant)
            shell.setShowingAssistant(true);
        if (c.before.browser)
            shell.setShowingBrowser(true);
        if (c.before.today)
            shell.setShowingToday(true);
        // Confirms that the setters reached the starting point; otherwise the flags after the
        // action would prove nothing.
        ASSERT_EQ(flags(shell), c.before);
        c.act(shell);
        EXPECT_EQ(flags(shell), c.after);
    }

    // With a room or nothing selected the browser action does nothing.
    LiveShellState shell(h.live.get(), h.window.get(), true);
    h.window->setSelectedThreadId(QStringLiteral("tr"));
    h.settle();
    // The assistant is on here, so a showBrowser that did act would show up as the assistant flag
    // going off.
    EXPECT_FALSE(shell.canShowBrowser());
    shell.showBrowser();
    EXPECT_EQ(flags(shell), (Flags{true, false, false, false}));
    h.window->setSelectedThreadId(std::nullopt);
    h.settle();
    EXPECT_FALSE(shell.canShowBrowser());
}

TEST(LiveShellState, FollowsSelectionRevealAccountAndConnection)
{
    Harness h;
    h.connectLive();
    h.window->setSelectedThreadId(QStringLiteral("t1"));
    h.settle();
    // Made once t1 is selected and settled, so choosing t2 below is a change of selection and not
    // the shell's first one.
    LiveShellState shell(h.live.get(), h.window.get(), false);
    // A new selection makes only the library give way.
    shell.setShowingLibrary(true);
    h.window->setSelectedThreadId(QStringLiteral("t2"));
    h.settle();
    EXPECT_EQ(flags(shell), (Flags{false, false, false, false}));
    shell.setShowingAssistant(true);
    shell.setShowingToday(true);
    h.window->setSelectedThreadId(QStringLiteral("t1"));
    h.settle();
    EXPECT_EQ(flags(shell), (Flags{true, false, true, false}));
    // With both flags on, Today wins over the assistant.
    EXPECT_EQ(shell.detail(), Detail::today);

    // A reveal turns all four off, even for the thread already selected.
    shell.setShowingBrowser(true);
    // Turning the browser on has just cleared Today, so the assistant and the browser are on here.
    // The selection stays t1, so it is the reveal itself that the shell has to follow.
    h.window->reveal(QStringLiteral("t1"));
    h.settle();
    EXPECT_EQ(flags(shell), (Flags{false, false, false, false}));
    EXPECT_EQ(shell.detail(), Detail::conversation);

    // The key joins the server address and the user id with a bar.
    EXPECT_EQ(shell.deliverablesKey(), "http://127.0.0.1:8799|u1");
    EXPECT_FALSE(shell.banner());
    // Both identities are kept from the first account to compare once another has connected.
    const QUuid assistantId = shell.assistantViewId();
    const QUuid revision = shell.browserAccountRevision();

    // Degraded: the banner carries the session's own text.
    h.transport->streams.back()->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.live->state().is(ConnectionState::Kind::degraded); }));
    // The state can be degraded before the gathered change notice is delivered, so the banner is
    // read only after settling.
    h.settle();
    EXPECT_EQ(shell.banner(), QStringLiteral("Reconnecting \u2014 reconnecting in 2s"));

    // Another account renews the views' identities and the library's key.
    h.live->disconnect();
    // Settling between the two accounts lets the shell see that there is none, which leaves it
    // without a key.
    h.settle();
    EXPECT_FALSE(shell.deliverablesKey());
    h.connectLive(account(std::nullopt));
    h.settle();
    EXPECT_EQ(shell.deliverablesKey(), "http://127.0.0.1:8799|local");
    EXPECT_NE(shell.assistantViewId(), assistantId);
    EXPECT_NE(shell.browserAccountRevision(), revision);
}

TEST(AppMode, StoredValuesAndRawValues)
{
    // The match is exact: another case, an empty string and no stored value all fall back to
    // teammates.
    const struct {
        std::optional<QString> stored;
        AppMode mode;
    } cases[] = {
        {QString("tarsel-bot"), AppMode::tarselBot}, {QString("teammates"), AppMode::teammates},
        {QString("Tarsel-Bot"), AppMode::teammates}, {QString(""), AppMode::teammates},
        {std::nullopt, AppMode::teammates},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppModes::fromStored(c.stored), c.mode) << c.stored.value_or("(none)").toStdString();
    EXPECT_EQ(AppModes::fromRawValue("teammates"), AppMode::teammates);
    // Unlike fromStored, this gives nothing for an unknown value, so a caller can tell it from a
    // real choice.
    EXPECT_EQ(AppModes::fromRawValue("TEAMMATES"), std::nullopt);
    EXPECT_EQ(AppModes::toggled(AppMode::teammates), AppMode::tarselBot);
    EXPECT_EQ(AppModes::shortcutDigit(AppMode::tarselBot), u'1');
    // Fixed here because a stored choice is found only under this key; a changed key would leave
    // earlier choices unread.
    EXPECT_EQ(AppModes::storageKey, "com.tarsel.TarselMac.appMode");
}
