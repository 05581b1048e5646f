/*
 * Builds bots and rooms from JSON and lets a sidebar run over a session held in plain fields. The
 * sidebar gets a Links object with a raw pointer back to its Session; its calls read the session's
 * fields or append to its recorded requests. A placement request also goes through Session::place,
 * which changes the fleet and then announces the change to the links made so far. Links may
 * outlive their Session, because the Session's destructor clears their pointer. Timers stores
 * callbacks for the test to run.
 */
#include "TarselMac/Sidebar/SidebarViewFakes.h"

#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

namespace SidebarViewFakes {

using TarselMacCore::SidebarLinks;
using TarselMacCore::SidebarPlacement;

// The extra fields are merged last, so they win: a bot named Cid with extra title "Scout" ends up
// with that title, not the empty one.
ZuzodozizOrir::Bot bot(const char *id, const char *name, const nlohmann::json &extra)
{
    nlohmann::json value = StoreFixtures::botJson(id, (std::string("t-") + id).c_str());
    value.update({{"name", name}, {"title", ""}});
    value.update(extra);
    return ZuzodozizOrir::Bot::fromJson(value);
}

// The members are fixed whatever the fleet holds, so a room can list a bot that the fleet lacks.
ZuzodozizOrir::Room room(const char *id, const char *name)
{
    return ZuzodozizOrir::Room::fromJson({{"id", id},
                                          {"threadId", std::string("t-") + id},
                                          {"name", name},
                                          {"memberIds", {"b1", "b2"}},
                                          {"defaultResponder", {{"kind", "chief"}}},
                                          {"bulletin", ""},
                                          {"unread", false},
                                          {"createdAt", 1}});
}

namespace {

// The argument is taken by value, so the coroutine keeps its own copy after the caller's local is
// gone.
QCoro::Task<std::optional<SidebarPlacement>> answered(std::optional<SidebarPlacement> before)
{
    co_return before;
}

QCoro::Task<> done()
{
    co_return;
}

} // namespace

class Session::Links final : public SidebarLinks {
public:
    explicit Links(Session *session)
        : m_session(session)
    {
    }
    // Called from the Session's destructor. From then on the getters answer null or empty values
    // and requests are dropped.
    void forget() { m_session = nullptr; }

    TarselMacCore::FleetStore *fleetStore() const override { return m_session ? &m_session->fleet : nullptr; }
    TarselMacCore::SessionChanges *changes() const override
    {
        return m_session ? &m_session->notices : nullptr;
    }
    QList<ZuzodozizOrir::Message> transcript(const QString &threadId) const override
    {
        return m_session ? m_session->transcripts.value(threadId) : QList<ZuzodozizOrir::Message>();
    }
    TarselMacCore::ConnectionState state() const override
    {
        return m_session ? m_session->state : TarselMacCore::ConnectionState{};
    }
    QList<ZuzodozizOrir::AccountBot> otherDeviceBots() const override
    {
        return m_session ? m_session->otherDevices : QList<ZuzodozizOrir::AccountBot>();
    }
    bool offersRosterUpload() const override { return false; }
    qsizetype rosterUploadCount() const override { return 0; }
    std::optional<QString> connectingServerName() const override { return std::nullopt; }
    QList<QString> botFileConflicts() const override { return {}; }

    QCoro::Task<std::optional<SidebarPlacement>>
    setSidebarPlacement(QString botId, std::optional<bool> pinned, std::optional<bool> hidden) override
    {
        std::optional<SidebarPlacement> before;
        if (m_session) {
            // Recorded before place() runs, so a listener told of the change already finds the
            // request here, and a request for an unknown id is kept too.
            m_session->placements.append({botId, pinned, hidden});
            before = m_session->place(botId, pinned, hidden);
        }
        return answered(before);
    }
    void acceptRosterUpload() override { record(QStringLiteral("accept roster")); }
    void declineRosterUpload() override { record(QStringLiteral("decline roster")); }
    QCoro::Task<> resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep) override
    {
        record(QStringLiteral("resolve ") + id);
        return done();
    }
    void endSession() override { record(QStringLiteral("end session")); }

private:
    void record(const QString &request)
    {
        if (m_session)
            m_session->requests.append(request);
    }

    Session *m_session;
};

Session::Session(const ZuzodozizOrir::Fleet &fleet)
{
    // The parameter hides the member of the same name, hence the explicit this.
    this->fleet.assign(fleet);
}

Session::~Session()
{
    // A QPointer turns null when its object is deleted, so only surviving links are told. The cast
    // holds because links() puts nothing but Links objects into m_made.
    for (const QPointer<SidebarLinks> &made : m_made) {
        if (made)
            static_cast<Links *>(made.data())->forget();
    }
}

TarselMac::FleetSidebarLinks Session::links()
{
    auto made = std::make_unique<Links>(this);
    // The pointer must be noted before the move below, which leaves made empty.
    m_made.emplace_back(made.get());
    // The rooms' rows over the same fleet; their sheets and deletion are the rooms views' own tests'.
    return {std::move(made), TarselMac::RoomsSidebarLinks{&fleet, {}, {}, {}, {}}};
}

void Session::announce(SidebarLinks::Changes changes)
{
    for (const QPointer<SidebarLinks> &made : m_made) {
        if (made)
            Q_EMIT made->changed(changes);
    }
}

// A flag passed as nullopt keeps its value. Pinning a bot with neither flag set, place("b10",
// true, nullopt), stores pinned as true and returns {b10, false, false}, which an undo can send
// back.
std::optional<SidebarPlacement> Session::place(const QString &botId, std::optional<bool> pinned,
                                               std::optional<bool> hidden)
{
    // Each bot is a copy, so the edits reach the store only through upsertBot, and the return ends
    // the loop once the store has changed.
    for (ZuzodozizOrir::Bot changed : fleet.fleet().bots) {
        if (changed.id != botId)
            continue;
        // Read before the assignments below; an unset flag is reported as false.
        const SidebarPlacement before{botId, changed.pinned.value_or(false), changed.hidden.value_or(false)};
        if (pinned)
            changed.pinned = *pinned;
        if (hidden)
            changed.hidden = *hidden;
        fleet.upsertBot(changed);
        // The store and the note are both updated before the announcement, so listeners that read
        // them at once see the new state.
        notices.noteTeammate(botId, TarselMacCore::SessionChanges::Record);
        announce(SidebarLinks::FleetChanged);
        return before;
    }
    return std::nullopt;
}

// The shell takes a raw pointer to the state, so state must stay declared before shell: it is then
// built first and destroyed last.
Window::Window(Session &session)
    : state(std::make_unique<TarselMacCore::LiveWindowState>(nullptr))
    , shell(std::make_unique<TarselMacCore::LiveShellState>(&session.fleet, state.get(), false))
{
    if (!session.fleet.fleet().bots.isEmpty())
        state->setSelectedThreadId(session.fleet.fleet().bots.first().threadId);
}

// Defined here because the header only forward-declares the two state classes, and unique_ptr
// needs the complete types to delete them.
Window::~Window() = default;

TarselMacCore::FleetSidebarModel::Collaborators Timers::collaborators() const
{
    TarselMacCore::FleetSidebarModel::Collaborators collaborators;
    // The lambda shares ownership of the list, so it does not depend on this Timers object staying
    // alive.
    collaborators.schedule = [entries = entries](std::chrono::milliseconds delay, QObject *,
                                                 std::function<void()> fire) {
        entries->push_back({delay, std::move(fire)});
    };
    // A fixed time, 12 January 1970 at 13:46:40 UTC, keeps relative times the same on every run.
    collaborators.now = [] { return QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC); };
    return collaborators;
}

} // namespace SidebarViewFakes
