#pragma once

#include "TarselMac/Settings/SettingsTabViews.h"

#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace TarselMacCore {
class LocalServices;
class ServerSharingSettings;
struct LocalServicePhase;
} // namespace TarselMacCore

namespace TarselMac {

class StackedSettingsNote;
class VaultSection;

// The "Local server" tab: whether the server the application runs on this computer is up, where it
// listens, why it failed, and "Start" and "Restart". It holds no state of its own: it redraws from what the
// local services publish and starts their operations without waiting for them.
class LocalServerSettingsView : public SettingsTabView {
    Q_OBJECT
public:
    explicit LocalServerSettingsView(TarselMacCore::LocalServices *services, QWidget *parent = nullptr);

    // "Running on port 8799", "Needs attention", "Stopped", "Starting…".
    static QString statusLabel(const TarselMacCore::LocalServicePhase &phase);

    // Shows the owner's sharing settings of that model under the server's section (once).
    void setSharing(TarselMacCore::ServerSharingSettings *sharing);
    // The vault's section, for the signed-in account's server when it runs on this computer.
    VaultSection *vault() const { return m_vault; }

private:
    void refresh();

    QPointer<TarselMacCore::LocalServices> m_services;
    QLabel *m_status = nullptr;
    StackedSettingsNote *m_note = nullptr;
    QLabel *m_addressLabel = nullptr;
    QLabel *m_address = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_restart = nullptr;
    QProgressBar *m_busy = nullptr;
    VaultSection *m_vault = nullptr;
};

} // namespace TarselMac
