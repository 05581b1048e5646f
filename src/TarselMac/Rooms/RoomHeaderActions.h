#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"

#include "TarselMac/Rooms/RoomSheet.h"

#include <QPointer>
#include <QPushButton>

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

// "Room settings" at the end of a room's conversation header: opens the room's settings sheet.
class RoomHeaderActions : public QPushButton {
    Q_OBJECT
public:
    RoomHeaderActions(TarselMacCore::LiveSessionModel *live, ZuzodozizOrir::Room room,
                      QWidget *parent = nullptr);
    void setRoom(const ZuzodozizOrir::Room &room) { m_room = room; }
    RoomSettingsSheet *sheet() const { return m_sheet; }

    // The header's member line: "Pilot, Scout · Plan the launch", "5 agents", or "Room".
    static QString summary(const ZuzodozizOrir::Room &room, const ZuzodozizOrir::Fleet &fleet);

private:
    QPointer<TarselMacCore::LiveSessionModel> m_live;
    ZuzodozizOrir::Room m_room;
    QPointer<RoomSettingsSheet> m_sheet;
};

} // namespace TarselMac
