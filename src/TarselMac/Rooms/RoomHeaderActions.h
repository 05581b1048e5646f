#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"

#include "TarselMac/Rooms/RoomSheet.h"

#include <QPointer>
#include <QPushButton>

namespace TarselMac {

// "Room settings" at the end of a room's conversation header: opens the room's settings sheet.
class RoomHeaderActions : public QPushButton {
    Q_OBJECT
public:
    RoomHeaderActions(TarselMacCore::RoomLinks links, ZuzodozizOrir::Room room, QWidget *parent = nullptr);
    void setRoom(const ZuzodozizOrir::Room &room) { m_room = room; }
    RoomSettingsSheet *sheet() const { return m_sheet; }

    // The header's member line: "Pilot, Scout · Plan the launch", "5 agents", or "Room".
    static QString summary(const ZuzodozizOrir::Room &room, const ZuzodozizOrir::Fleet &fleet);

private:
    TarselMacCore::RoomLinks m_links;
    ZuzodozizOrir::Room m_room;
    QPointer<RoomSettingsSheet> m_sheet;
};

} // namespace TarselMac
