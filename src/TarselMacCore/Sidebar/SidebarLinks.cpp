/*
 * Adapts a live session to the interface the sidebar reads. Queries and commands go straight to
 * the session, while its change signal is first narrowed to the flags the sidebar knows. The
 * adapter does not own the session, which may be absent from the start or destroyed later. Each
 * call therefore checks for it first and otherwise answers with an empty value or does nothing.
 */
#include "TarselMacCore/Sidebar/SidebarLinks.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QPointer>

namespace TarselMacCore {

namespace {

// What a request answers once the session is gone.
QCoro::Task<std::optional<SidebarPlacement>> nothingPlaced()
{
    co_return std::nullopt;
}

// The co_return makes this a coroutine, so a caller gets a task that finishes without doing
// anything and can await it as usual.
QCoro::Task<> nothingDone()
{
    co_return;
}

class LiveSidebarLinks final : public SidebarLinks {
public:
    explicit LiveSidebarLinks(LiveSessionModel *live)
        : m_live(live)
    {
        // Without a session there is no sender to connect to, and the calls below give their empty
        // answers.
        if (!live)
            return;
        // Passing this as the context ends the connection when the adapter is destroyed, so the
        // lambda cannot run on a dead object.
        connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            Changes shown;
            // Only flags paired here get through. A signal carrying FleetChanged and an unpaired
            // flag goes on as FleetChanged alone, and one with only unpaired flags is dropped. A
            // new session flag needs a pair here before the sidebar hears of it.
            const std::pair<LiveSessionModel::Change, Change> pairs[] = {
                {LiveSessionModel::StateChanged, StateChanged},
                {LiveSessionModel::AccountChanged, AccountChanged},
                {LiveSessionModel::FleetChanged, FleetChanged},
                {LiveSessionModel::TranscriptsChanged, TranscriptsChanged},
                {LiveSessionModel::AccountRosterChanged, AccountRosterChanged},
                {LiveSessionModel::BotFileConflictsChanged, BotFileConflictsChanged},
            };
            for (const auto &[session, sidebar] : pairs) {
                if (changes & session)
                    shown |= sidebar;
            }
            // Drafts, sends and memory do not show in the sidebar: a keystroke in the composer redraws
            // nothing.
            if (shown)
                Q_EMIT this->changed(shown);
        });
    }

    // Null once the session is gone, so callers must check the result.
    FleetStore *fleetStore() const override { return m_live ? m_live->fleetStore() : nullptr; }
    SessionChanges *changes() const override { return m_live ? m_live->changes() : nullptr; }
    QList<ZuzodozizOrir::Message> transcript(const QString &threadId) const override
    {
        return m_live ? m_live->transcript(threadId) : QList<ZuzodozizOrir::Message>();
    }
    ConnectionState state() const override { return m_live ? m_live->state() : ConnectionState{}; }
    QList<ZuzodozizOrir::AccountBot> otherDeviceBots() const override
    {
        return m_live ? m_live->otherDeviceBots() : QList<ZuzodozizOrir::AccountBot>();
    }
    bool offersRosterUpload() const override { return m_live && m_live->offersRosterUpload(); }
    qsizetype rosterUploadCount() const override { return m_live ? m_live->rosterUploadCount() : 0; }
    std::optional<QString> connectingServerName() const override
    {
        return m_live ? m_live->connectingServerName() : std::nullopt;
    }
    QList<QString> botFileConflicts() const override
    {
        return m_live ? m_live->botFileConflicts() : QList<QString>();
    }

    QCoro::Task<std::optional<SidebarPlacement>>
    setSidebarPlacement(QString botId, std::optional<bool> pinned, std::optional<bool> hidden) override
    {
        // This is not a coroutine itself: it hands back one of two tasks, so the session is
        // checked at the moment of the call.
        if (!m_live)
            return nothingPlaced();
        return m_live->setSidebarPlacement(std::move(botId), pinned, hidden);
    }
    void acceptRosterUpload() override
    {
        if (m_live)
            m_live->acceptRosterUpload();
    }
    void declineRosterUpload() override
    {
        if (m_live)
            m_live->declineRosterUpload();
    }
    QCoro::Task<> resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep) override
    {
        if (!m_live)
            return nothingDone();
        return m_live->resolveBotFile(std::move(id), keep);
    }
    void endSession() override
    {
        if (m_live)
            m_live->disconnect();
    }

private:
    // Becomes null by itself when the session is destroyed, which the checks above rely on.
    QPointer<LiveSessionModel> m_live;
};

} // namespace

// The caller owns the adapter, which has no QObject parent that could delete it too. A null
// session is accepted.
std::unique_ptr<SidebarLinks> SidebarLinks::of(LiveSessionModel *live)
{
    return std::make_unique<LiveSidebarLinks>(live);
}

} // namespace TarselMacCore

#include "moc_SidebarLinks.cpp"
