#pragma once

#include "TarselMacCore/Computer/CodeSigningKind.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace Platform {
class Preferences;
}

namespace TarselMacCore {
class ComputerBridge;
class ComputerUse;
} // namespace TarselMacCore

namespace TarselMac {

// The Computers tab: the switch that lets agents use this computer with its status, the link section, and
// what the desktop session allows, with Request, Open Settings and Check again. Everything shown is read
// from the two controllers on each of their changes; the page keeps no state of its own.
class ComputerSettingsView : public QWidget {
    Q_OBJECT
public:
    ComputerSettingsView(TarselMacCore::ComputerUse *computer, TarselMacCore::ComputerBridge *bridge,
                         TarselMacCore::CodeSigningKind signing,
                         std::shared_ptr<Platform::Preferences> defaults, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QGroupBox *useSection(QWidget *content);
    QGroupBox *permissionsSection(QWidget *content);
    void wireControls();
    struct PermissionRow {
        QLabel *icon = nullptr;
        QLabel *granted = nullptr;
        QPushButton *request = nullptr;
        QPushButton *openSettings = nullptr;
    };
    PermissionRow addPermissionRow(QGroupBox *section, const QString &title, const QString &why,
                                   bool settings);
    void refresh();
    void refreshPermissions();

    QPointer<TarselMacCore::ComputerUse> m_computer;
    QPointer<TarselMacCore::ComputerBridge> m_bridge;
    TarselMacCore::CodeSigningKind m_signing;
    QCheckBox *m_switch = nullptr;
    QLabel *m_inUse = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_missing = nullptr;
    QLabel *m_reason = nullptr;
    QPushButton *m_restart = nullptr;
    PermissionRow m_accessibility;
    PermissionRow m_screen;
    QWidget *m_hint = nullptr;
};

} // namespace TarselMac
