#pragma once

#include <QWidget>

class QTabWidget;

namespace TarselMacCore {
class LocalServices;
}

namespace TarselMac {

class NativeSettingsView;
class LocalServerSettingsView;

// The Settings window: one tab per area, in a fixed order, never smaller than 620 by 560.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 560;

    // The "Local server" tab shows and drives `services` (none: it shows a stopped server).
    explicit SettingsWindow(TarselMacCore::LocalServices *services = nullptr, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // The "Account" tab.
    NativeSettingsView *accountView() const;
    // The "Local server" tab.
    LocalServerSettingsView *localServerView() const;

private:
    QTabWidget *m_tabs;
};

} // namespace TarselMac
