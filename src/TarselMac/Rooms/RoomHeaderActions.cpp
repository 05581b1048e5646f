#include "TarselMac/Rooms/RoomHeaderActions.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Rooms/RoomSheet.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Rooms/RoomHeaderRules.h"

namespace TarselMac {

RoomHeaderActions::RoomHeaderActions(TarselMacCore::LiveSessionModel *live, ZuzodozizOrir::Room room,
                                     QWidget *parent)
    : QPushButton(QStringLiteral("Room settings"), parent)
    , m_live(live)
    , m_room(std::move(room))
{
    setObjectName(QStringLiteral("native-room-settings"));
    setAccessibleName(QStringLiteral("Room settings"));
    setToolTip(QStringLiteral("Rename, set the goal, change members, or delete this room"));
    setIcon(
        SymbolRegistry::icon(QStringLiteral("slider.horizontal.3"), palette().color(QPalette::ButtonText)));
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_sheet || !m_live)
            return;
        m_sheet = new RoomSettingsSheet(m_live, m_room, window());
        m_sheet->open();
    });
}

QString RoomHeaderActions::summary(const ZuzodozizOrir::Room &room, const ZuzodozizOrir::Fleet &fleet)
{
    return TarselMacCore::RoomHeaderRules::summary(room, fleet);
}

} // namespace TarselMac
