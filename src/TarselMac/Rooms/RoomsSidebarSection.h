#pragma once

#include "TarselMac/Rooms/NewAgentSheet.h"
#include "TarselMac/Rooms/RoomSheet.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QPushButton;
class QWidget;

namespace TarselMacCore {
class FleetStore;
class LiveSessionModel;
} // namespace TarselMacCore

namespace TarselMac {

// What the rooms section reads of the session and asks of it: the fleet's rooms, the sheets that make or
// change a room or make another agent (nothing once the session is gone), and a room's deletion, which
// throws a room management error when the room stays.
struct RoomsSidebarLinks {
    QPointer<TarselMacCore::FleetStore> fleet;
    std::function<NewRoomSheet *(QWidget *window)> newRoomSheet;
    std::function<NewAgentSheet *(QWidget *window)> newAgentSheet;
    std::function<RoomSettingsSheet *(const ZuzodozizOrir::Room &room, QWidget *window)> settingsSheet;
    std::function<QCoro::Task<>(QString roomId)> deleteRoom;

    static RoomsSidebarLinks of(TarselMacCore::LiveSessionModel *live);
};

// One room row's actions: its menu ("Room settings…", "Delete room…"), the delete confirmation, and the
// alert "Could not delete the room" after a failed deletion, shown again by each later failure.
class RoomSidebarRow : public QObject {
    Q_OBJECT
public:
    RoomSidebarRow(RoomsSidebarLinks links, ZuzodozizOrir::Room room, QWidget *host,
                   QObject *parent = nullptr);

    const ZuzodozizOrir::Room &room() const { return m_room; }
    void setRoom(const ZuzodozizOrir::Room &room) { m_room = room; }
    // The row's menu; the caller owns it.
    QMenu *menu(QWidget *parent);
    void openSettings();
    void confirmDelete();

    RoomSettingsSheet *settingsSheet() const { return m_sheet; }
    QMessageBox *confirmation() const { return m_confirmation; }
    QMessageBox *deleteAlert() const { return m_alert; }
    const std::optional<QString> &deleteError() const { return m_deleteError; }

private:
    static QCoro::Task<> deleteIn(QPointer<RoomSidebarRow> self,
                                  std::function<QCoro::Task<>(QString roomId)> deleteRoom, QString roomId);
    void showDeleteError(const QString &text);

    RoomsSidebarLinks m_links;
    ZuzodozizOrir::Room m_room;
    QPointer<QWidget> m_host;
    QPointer<RoomSettingsSheet> m_sheet;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
    std::optional<QString> m_deleteError;
};

// The sidebar's rooms section, apart from the rows that the list paints: the "New room" button on its row
// and each room row's actions, kept by room id for as long as the room is in the fleet; and the "New agent"
// button under the teammates with the one sheet that the window's menu and palette open too.
class RoomsSidebarSection : public QObject {
    Q_OBJECT
public:
    RoomsSidebarSection(RoomsSidebarLinks links, QWidget *host);

    // The button that sits on the "New room" row.
    QPushButton *makeNewRoomButton(QWidget *parent);
    void openNewRoom();
    NewRoomSheet *newRoomSheet() const { return m_creating; }
    // The button that sits on the "New agent" row.
    QPushButton *makeNewAgentButton(QWidget *parent);
    // Opens the sheet, or raises the one already open.
    void openNewAgent();
    NewAgentSheet *newAgentSheet() const { return m_creatingAgent; }
    // The actions of a room's row (made on first use).
    RoomSidebarRow *row(const QString &roomId);

private:
    void fleetChanged();

    RoomsSidebarLinks m_links;
    QPointer<QWidget> m_host;
    QPointer<NewRoomSheet> m_creating;
    QPointer<NewAgentSheet> m_creatingAgent;
    QHash<QString, RoomSidebarRow *> m_rows;
};

} // namespace TarselMac
