#pragma once

#include "TarselMac/Presence/MascotMenu.h"

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;

namespace TarselMacCore {
class ComputerBridge;
class FleetOverview;
class LiveWindows;
class SummonController;
} // namespace TarselMacCore

namespace TarselMac {

// The mascot in the desktop's tray: its face tells the mood, a number painted into it counts the teammates
// waiting on the user, its tooltip is the summary line, and its menu lists what waits and what works.
class MascotTray : public QObject {
    Q_OBJECT
public:
    // `team` must outlive the tray (the application makes it the tray's child). `windows`: whose front
    // window's conversation the menu offers to talk to.
    MascotTray(TarselMacCore::FleetOverview *team, TarselMacCore::LiveWindows *windows,
               TarselMacCore::ComputerBridge *bridge, TarselMacCore::SummonController *summon,
               MascotMenuActions actions, QObject *parent = nullptr);
    ~MascotTray() override;

    // Whether the desktop has a tray to show the mascot in; without one the application makes none until
    // a StatusNotifier panel appears.
    static bool hostAvailable();
    // A new StatusNotifier watcher (a panel that started or restarted) learns of the icon.
    void registerAgain();
    // The tray icon's picture: the mood's glyph in `ink` with light eyes, and the count when it is 1 or more.
    static QIcon icon(TarselMacCore::MascotMood mood, int waitingCount, const QColor &ink);
    // The ink of the tray's icon: the mascot's colour, which stands out on light and dark panels alike.
    static QColor trayInk();

    QSystemTrayIcon *trayIcon() const { return m_icon; }
    QMenu *menu() const { return m_menu.get(); }
    const MascotMenuInput &input() const { return m_input; }

private:
    void refresh();

    QPointer<TarselMacCore::FleetOverview> m_team;
    QPointer<TarselMacCore::LiveWindows> m_windows;
    QPointer<TarselMacCore::ComputerBridge> m_bridge;
    QPointer<TarselMacCore::SummonController> m_summon;
    MascotMenuActions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon;
    MascotMenuInput m_input;
    std::optional<std::pair<TarselMacCore::MascotMood, int>> m_drawn;
};

} // namespace TarselMac
