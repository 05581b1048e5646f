/*
 * A push button that opens the settings sheet for the room it holds, one sheet at a time, and
 * passes the header's summary text on from the shared rules.
 */
#include "TarselMac/Rooms/RoomHeaderActions.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Rooms/RoomSheet.h"
#include "TarselMacCore/Rooms/RoomHeaderRules.h"

namespace TarselMac {

RoomHeaderActions::RoomHeaderActions(TarselMacCore::RoomLinks links, ZuzodozizOrir::Room room,
                                     QWidget *parent)
    : QPushButton(QStringLiteral("Room settings"), parent)
    , m_links(std::move(links))
    , m_room(std::move(room))
{
    setObjectName(QStringLiteral("native-room-settings"));
    setAccessibleName(QStringLiteral("Room settings"));
    setToolTip(QStringLiteral("Rename, set the goal, change members, or delete this room"));
    ViewInk::setPaletteSymbol(this, QStringLiteral("slider.horizontal.3"));
    setAutoDefault(false);
    // The sheet deletes itself on close, which clears the QPointer and lets the next click open a
    // new one. Links and room are passed from the members at the click, so the sheet gets the room
    // last given to setRoom().
    connect(this, &QPushButton::clicked, this, [this] {
        // Nothing opens once the session is gone.
        if (m_sheet || !m_links.fleet)
            return;
        m_sheet = new RoomSettingsSheet(m_links, m_room, window());
        m_sheet->open();
    });
}

QString RoomHeaderActions::summary(const ZuzodozizOrir::Room &room, const ZuzodozizOrir::Fleet &fleet)
{
    return TarselMacCore::RoomHeaderRules::summary(room, fleet);
}

} // namespace TarselMac

#include "moc_RoomHeaderActions.cpp"
