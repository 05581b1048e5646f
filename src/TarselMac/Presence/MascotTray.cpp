#include "TarselMac/Presence/MascotTray.h"

#include "Platform/TrayHost.h"
#include "TarselMac/Mascot/FlowerArtwork.h"
#include "TarselMac/Mascot/MenuBarFlowerGlyph.h"
#include "TarselMac/Mascot/MenuBarFlowerImage.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Voice/SummonController.h"

#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <algorithm>

namespace TarselMac {

using namespace TarselMacCore;

MascotTray::MascotTray(FleetOverview *team, LiveWindows *windows, ComputerBridge *bridge,
                       SummonController *summon, MascotMenuActions actions, QObject *parent)
    : QObject(parent)
    , m_team(team)
    , m_windows(windows)
    , m_bridge(bridge)
    , m_summon(summon)
    , m_actions(std::move(actions))
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(this))
{
    m_menu->setObjectName(QStringLiteral("mascotMenu"));
    m_icon->setContextMenu(m_menu.get());
    if (m_team)
        QObject::connect(m_team, &FleetOverview::changed, this, &MascotTray::refresh);
    if (m_windows)
        QObject::connect(m_windows, &LiveWindows::frontChanged, this, &MascotTray::refresh);
    if (m_bridge)
        QObject::connect(m_bridge, &ComputerBridge::changed, this, &MascotTray::refresh);
    if (m_summon)
        QObject::connect(m_summon, &SummonController::changed, this, &MascotTray::refresh);
    refresh();
    m_icon->show();
}

MascotTray::~MascotTray() = default;

QColor MascotTray::trayInk()
{
    return QColor(FlowerArtwork::flowerFallbackHex.toString());
}

bool MascotTray::hostAvailable()
{
    // Not Qt's own answer: asking it before a StatusNotifier panel runs would settle that this process's
    // tray icons are XEmbed ones (Platform/TrayHost.h).
    return Platform::TrayHost::present(QDBusConnection::sessionBus());
}

void MascotTray::registerAgain()
{
    // Showing an icon registers it with the watcher on the bus now; one that a new panel does not know of
    // is shown again.
    m_icon->hide();
    m_icon->show();
}

QIcon MascotTray::icon(MascotMood mood, int waitingCount, const QColor &ink)
{
    const QImage glyph = MenuBarFlowerImage::image(mood);
    // A tray icon is square and shows no text beside it, so the count goes into the picture.
    const int side = glyph.width();
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pixel for pixel: the glyph is drawn at twice its points, and the tray scales the picture to its slot.
    painter.drawImage(picture.rect(), glyph);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), ink);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The eyes light, as on the application's icon: a panel of any colour then shows a face, never the
    // panel through two holes.
    const MenuBarFlowerGlyph shape = MenuBarFlowerGlyph::make(mood, QSizeF(side, side));
    for (const MenuBarFlowerGlyph::Eye &eye : shape.eyes)
        painter.fillPath(shape.eyePath(eye), QColor(0xf9, 0xf9, 0xf9));
    if (waitingCount >= 1) {
        const QString text = waitingCount > 99 ? QStringLiteral("99+") : QString::number(waitingCount);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(side * 9 / 20);
        painter.setFont(font);
        const QRect textRect = painter.fontMetrics().boundingRect(text);
        const int height = side * 11 / 20;
        const int width = std::max(height, textRect.width() + side / 6);
        const QRect pill(side - width, side - height, width, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD9, 0x4B, 0x52));
        painter.drawRoundedRect(pill, height / 2.0, height / 2.0);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, text);
    }
    painter.end();
    return QIcon(QPixmap::fromImage(picture));
}

void MascotTray::refresh()
{
    if (!m_team)
        return;
    const ComputerBridgeState bridge = m_bridge ? m_bridge->state() : ComputerBridgeState{};
    const SummonPreferences summon = m_summon ? m_summon->preferences() : SummonPreferences{};
    m_input = MascotMenuInput::read(*m_team, m_windows ? m_windows->frontSelection() : std::nullopt, bridge,
                                    summon);
    m_input.shortcutRefused = m_summon && m_summon->registrationProblem().has_value();
    fillMascotMenu(m_menu.get(), mascotMenuRows(m_input), m_actions);
    const std::pair<MascotMood, int> look{m_input.state.mood, m_input.state.waitingCount};
    if (m_drawn != look) {
        m_drawn = look;
        // The mascot's own colour, not the palette's text colour: the panel's colour is the desktop's, light
        // or dark whatever the application's appearance, and an icon in either text colour vanishes on one.
        m_icon->setIcon(icon(look.first, look.second, trayInk()));
    }
    m_icon->setToolTip(m_input.accessibleLabel());
}

} // namespace TarselMac

#include "moc_MascotTray.cpp"
