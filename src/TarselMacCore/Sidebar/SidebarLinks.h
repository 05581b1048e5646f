#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "ZuzodozizOrir/Accounts/AccountBot.h"
#include "ZuzodozizOrir/Accounts/BotFileKeep.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QCoro/QCoroTask>

#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace TarselMacCore {

class FleetStore;
class LiveSessionModel;
class SessionChanges;

// What the fleet sidebar reads of the signed-in session and the requests it makes of it: the fleet's
// store and the threads' keyed notices for the rows, the transcripts for the subtitles, the connection,
// the account's other devices and the cards, and pin, hide, the cards' answers and the end of the session.
// The sidebar's models and view know the session only through this, so they can be shown over stores
// filled by hand; `of` builds it over the live session at the one place the window makes its sidebar.
class SidebarLinks : public QObject {
    Q_OBJECT
public:
    // What changed, as far as the sidebar shows it.
    enum Change : quint32 {
        StateChanged = 1u << 0,
        AccountChanged = 1u << 1,
        FleetChanged = 1u << 2,
        TranscriptsChanged = 1u << 3,
        AccountRosterChanged = 1u << 4,
        BotFileConflictsChanged = 1u << 5,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    using QObject::QObject;

    // Follows the session and does nothing once it is gone.
    static std::unique_ptr<SidebarLinks> of(LiveSessionModel *live);

    // Null once the session is gone.
    virtual FleetStore *fleetStore() const = 0;
    virtual SessionChanges *changes() const = 0;
    virtual QList<ZuzodozizOrir::Message> transcript(const QString &threadId) const = 0;
    virtual ConnectionState state() const = 0;
    virtual QList<ZuzodozizOrir::AccountBot> otherDeviceBots() const = 0;
    virtual bool offersRosterUpload() const = 0;
    virtual qsizetype rosterUploadCount() const = 0;
    virtual std::optional<QString> connectingServerName() const = 0;
    virtual QList<QString> botFileConflicts() const = 0;

    // Pins or hides a teammate; the placement before the change, or nothing when nothing was sent.
    virtual QCoro::Task<std::optional<SidebarPlacement>>
    setSidebarPlacement(QString botId, std::optional<bool> pinned, std::optional<bool> hidden) = 0;
    virtual void acceptRosterUpload() = 0;
    virtual void declineRosterUpload() = 0;
    virtual QCoro::Task<> resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep) = 0;
    // The last step of signing out.
    virtual void endSession() = 0;

Q_SIGNALS:
    void changed(TarselMacCore::SidebarLinks::Changes changes);
};

} // namespace TarselMacCore

Q_DECLARE_OPERATORS_FOR_FLAGS(TarselMacCore::SidebarLinks::Changes)
