#pragma once

#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/Rooms/RoomDraft.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// What the room sheets need of the session: the fleet the draft is checked against, and the three room
// requests (each throws RoomManagementError, `unavailable` once the session is gone). The session hands its
// own; a test hands a fleet it fills and requests it answers.
struct RoomLinks {
    QPointer<FleetStore> fleet;
    std::function<QCoro::Task<RoomCreation>(RoomDraft draft)> create;
    std::function<QCoro::Task<ZuzodozizOrir::Room>(QString id, RoomDraft draft)> update;
    std::function<QCoro::Task<>(QString id)> remove;

    static RoomLinks of(LiveSessionModel *live);
};

// What the footer of a room sheet shows: the hint line (advice, or a warning in orange), the primary
// button's title and state, whether a request runs and whether Cancel is offered.
struct RoomSheetFooter {
    std::optional<QString> hint;
    bool isWarning = false;
    QString primaryTitle;
    bool primaryDisabled = false;
    bool isSaving = false;
    bool showsCancel = true;
    bool operator==(const RoomSheetFooter &) const = default;
};

// The state of the "New room" sheet (no room) or of a room's "Room settings" sheet: the draft, validated
// against the live fleet on every read, the running request and the last failure. Creating, saving and
// deleting go through the live session and are not tied to the sheet: a sheet that closed meanwhile is
// left alone. `closeRequested` asks the sheet to close (after a success, or "Done").
class RoomSheetModel : public QObject {
    Q_OBJECT
public:
    // The new-room sheet starts from an empty draft; the settings sheet from the room.
    RoomSheetModel(RoomLinks links, std::optional<ZuzodozizOrir::Room> room, QObject *parent = nullptr);

    bool isNewRoom() const { return !m_room; }
    // The room the sheet was opened for (settings only).
    const std::optional<ZuzodozizOrir::Room> &room() const { return m_room; }
    const RoomDraft &draft() const { return m_draft; }
    void setName(const QString &name);
    void setGoal(const QString &goal);
    void toggleMember(const QString &id);

    bool isSaving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    // A room made without its goal: the sheet offers only "Done".
    const std::optional<QString> &warning() const { return m_warning; }

    // The teammates offered as members: the visible ones, and on the settings sheet after them every
    // hidden teammate the draft holds, so it can be unticked.
    QList<ZuzodozizOrir::Bot> candidates() const;
    // An agent-to-agent channel keeps its two members.
    bool membersLocked() const;
    // The whole form is locked once a creation succeeded without its goal.
    bool formDisabled() const { return m_warning.has_value(); }
    // The room as the session holds it now (the sheet's copy when it is gone).
    ZuzodozizOrir::Room currentRoom() const;
    std::optional<QString> problem() const;
    RoomSheetFooter footer() const;

    // The primary button: "Create room", "Save", or "Done" after a goal warning.
    void primary();
    // Deletes the room (settings only).
    void deleteRoom();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    enum class Operation { create, save, remove };
    static QCoro::Task<> runIn(QPointer<RoomSheetModel> self, RoomLinks links, Operation operation,
                               RoomDraft draft, QString roomId);
    void start(Operation operation);

    RoomLinks m_links;
    std::optional<ZuzodozizOrir::Room> m_room;
    RoomDraft m_draft;
    bool m_saving = false;
    std::optional<QString> m_error;
    std::optional<QString> m_warning;
};

} // namespace TarselMacCore
