#pragma once

// What the fleet sidebar reads of a session and asks of it, without one: the fleet's store and the
// transcripts filled directly, the window's selection and destinations, and the sidebar's requests
// recorded. For the sidebar's own tests; what the session does with a request is tested over the session
// itself. Bodies in SidebarViewFakes.cpp.

#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/Sidebar/SidebarLinks.h"

#include <QHash>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace TarselMacCore {
class LiveShellState;
class LiveWindowState;
} // namespace TarselMacCore

namespace SidebarViewFakes {

// A teammate as the roster lists it: thread "t-" + id, blue, no title, with `extra` fields over these.
ZuzodozizOrir::Bot bot(const char *id, const char *name,
                       const nlohmann::json &extra = nlohmann::json::object());
// A room of b1 and b2, thread "t-" + id.
ZuzodozizOrir::Room room(const char *id, const char *name);

// A pin or hide the sidebar asked for.
struct Placement {
    QString botId;
    std::optional<bool> pinned;
    std::optional<bool> hidden;
    bool operator==(const Placement &) const = default;
};

// The session as the sidebar sees it. A placement request is recorded and, like a server that agrees,
// changes the teammate in the fleet at once and answers its placement before; the other requests are
// only recorded.
struct Session {
    TarselMacCore::FleetStore fleet;
    TarselMacCore::SessionChanges notices;
    QHash<QString, QList<ZuzodozizOrir::Message>> transcripts;
    TarselMacCore::ConnectionState state{TarselMacCore::ConnectionState::Kind::live, QString()};
    QList<ZuzodozizOrir::AccountBot> otherDevices;

    QList<Placement> placements;
    // "accept roster", "decline roster", "resolve ID", "end session", in order.
    QStringList requests;

    explicit Session(const ZuzodozizOrir::Fleet &fleet);
    ~Session();
    // What a sidebar is given over this session.
    TarselMac::FleetSidebarLinks links();
    // Tells the links made so far that this changed, as the session's coalesced notice does.
    void announce(TarselMacCore::SidebarLinks::Changes changes);

private:
    class Links;
    // Changes the teammate's flags that were asked for; its placement before, or nothing for an unknown id.
    std::optional<TarselMacCore::SidebarPlacement> place(const QString &botId, std::optional<bool> pinned,
                                                         std::optional<bool> hidden);

    std::vector<QPointer<TarselMacCore::SidebarLinks>> m_made;
};

// The window around a sidebar: its selection and destinations over the session's fleet. The fleet's
// first teammate is chosen, as the window chooses it once the roster arrives.
struct Window {
    std::unique_ptr<TarselMacCore::LiveWindowState> state;
    std::unique_ptr<TarselMacCore::LiveShellState> shell;

    explicit Window(Session &session);
    ~Window();
};

// The clock the subtitles are measured against, and the banner's timers held until the test runs them.
struct Timers {
    struct Entry {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
    };
    std::shared_ptr<std::vector<Entry>> entries = std::make_shared<std::vector<Entry>>();
    TarselMacCore::FleetSidebarModel::Collaborators collaborators() const;
};

} // namespace SidebarViewFakes
