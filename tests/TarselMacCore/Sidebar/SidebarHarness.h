/*
 * Builds a connected session in memory, so sidebar tests can drive it without a server, real
 * timers or a keychain. The constructor wires a fake transport that answers with the given
 * teammates and rooms, connects, waits for the stream to open, and then stacks the window, shell,
 * links and sidebar on that session. Tests push frames through the transport and pump the event
 * loop to see their effect. What the sidebar would schedule or do at sign-out lands in lists that
 * the tests read.
 */
#pragma once

// A live session on a fake transport with three teammates (one hidden) and a room, a shell state and a
// fleet sidebar model whose timers, clock and sign-out steps the test holds.

#include "TarselMacCore/Accounts/SessionKeychainError.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/Sidebar/FleetSidebarModel.h"
#include "TarselMacCore/Sidebar/SidebarLinks.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace SidebarHarness {

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using nlohmann::json;

// Later updates win, so extra can replace the name and the empty title. The update works on
// top-level keys: a nested object given in extra replaces the old one whole.
inline json botJson(const char *id, const char *name, json extra = json::object())
{
    // The store fixtures' teammate, named, on thread "t-" + id, with no title.
    json value = StoreFixtures::botJson(id, (std::string("t-") + id).c_str());
    value.update({{"name", name}, {"title", ""}});
    value.update(extra);
    return value;
}

inline json roomJson()
{
    // nlohmann turns a braced list of string-keyed pairs into an object and other lists into
    // arrays, so memberIds becomes an array of two strings and defaultResponder an object.
    return {{"id", "r1"},
            {"threadId", "t-r1"},
            {"name", "Room"},
            {"memberIds", {"b1", "b2"}},
            {"defaultResponder", {{"kind", "chief"}}},
            {"bulletin", ""},
            {"unread", false},
            {"createdAt", 1}};
}

// Members are destroyed in reverse order, so the sidebar goes before the links, shell, window and
// session it was given as raw pointers. The callbacks capture this, so a harness must stay where
// it was built.
struct Harness {
    ManualSleeper sleeper;
    // Set by the transport factory during connect, and null until then.
    std::shared_ptr<FakeManagingTransport> transport;
    std::unique_ptr<LiveSessionModel> live;
    // The window the sidebar belongs to: the selection it shows and sets.
    std::unique_ptr<LiveWindowState> window;
    std::unique_ptr<LiveShellState> shell;
    // What the sidebar reads of the session and asks of it.
    std::unique_ptr<SidebarLinks> links;
    std::unique_ptr<FleetSidebarModel> sidebar;
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
    };
    // Nothing here fires by itself: a test calls fire when it wants the delay to have passed.
    std::vector<Timer> timers;
    QStringList signOutSteps;
    // When set, clearing the saved session throws this error.
    std::optional<SessionKeychainError> keychainRefusal;

    explicit Harness(json bots = json::array({botJson("b10", "Bot 10"), botJson("b2", "Bot 2"),
                                              botJson("b3", "Cid", {{"hidden", true}, {"title", "Scout"}})}),
                     json groups = json::array({roomJson()}), std::optional<QString> userId = std::nullopt)
    {
        LiveSessionModel::Collaborators collaborators;
        // The factory is kept by the session beyond this constructor, so it copies the teammates
        // and rooms and does not refer to the parameters.
        collaborators.makeTransport = [this, bots, groups](const ZerezuvAccount &) -> SessionContracts {
            transport = std::make_shared<FakeManagingTransport>();
            // The roster reply is queued before the contracts are handed out, so the session's
            // first fetch finds it.
            transport->rosterReplies.push_back(
                ZuzodozizOrir::Fleet::fromJson({{"bots", bots}, {"groups", groups}}));
            return transport->contracts();
        };
        collaborators.sleep = sleeper.sleeper();
        collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        window = std::make_unique<LiveWindowState>(live.get());
        live->connect(
            {QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"), QStringLiteral("v"), userId});
        // An open stream is needed before tests can push frames. This is EXPECT because a fatal
        // gtest assertion returns from its function and cannot be used in a constructor.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return transport && !transport->streams.empty(); }));
        QCoreApplication::processEvents();
        shell = std::make_unique<LiveShellState>(live.get(), window.get(), false);

        links = SidebarLinks::of(live.get());
        sidebar = std::make_unique<FleetSidebarModel>(links.get(), shell.get(), sidebarCollaborators());
    }

    // The timers, clock and sign-out steps, recorded here.
    FleetSidebarModel::Collaborators sidebarCollaborators()
    {
        FleetSidebarModel::Collaborators sidebarCollaborators;
        sidebarCollaborators.schedule = [this](std::chrono::milliseconds delay, QObject *,
                                               std::function<void()> fire) {
            // The context object is ignored, so an entry stays in the list even after that object
            // is gone.
            timers.push_back({delay, std::move(fire)});
        };
        // The clock stands still, which keeps relative times the same on each run.
        sidebarCollaborators.now = [] { return QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC); };
        sidebarCollaborators.cancelPairingForSignOut = [this] { signOutSteps.append("cancel pairing"); };
        sidebarCollaborators.invalidateSignIn = [this] { signOutSteps.append("invalidate sign-in"); };
        sidebarCollaborators.clearSavedSession = [this]() -> QCoro::Task<> {
            // Recorded before the possible throw, so a refused attempt still shows in the order of
            // steps.
            signOutSteps.append("clear keychain");
            if (keychainRefusal)
                throw *keychainRefusal;
            // Makes the lambda a coroutine, so the error above travels in the task to whoever
            // awaits it instead of leaving the call directly.
            co_return;
        };
        return sidebarCollaborators;
    }
};

} // namespace SidebarHarness
