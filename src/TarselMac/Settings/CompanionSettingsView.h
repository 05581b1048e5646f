#pragma once

#include "TarselMac/Settings/SettingsSessionLinks.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMacCore/Companion/CompanionStatus.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QPointer>

#include <functional>
#include <optional>

class QCheckBox;
class QFont;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace TarselMacCore {
class LocalServices;
} // namespace TarselMacCore

namespace TarselMac {

class CompanionDeviceRows;
class StackedSettingsNote;

// The "Companion" tab: the companion switch and keep-awake, the Node runtime and firewall advice, the
// pairing invitation with its QR code and countdown, and the paired phones with their access. It holds no
// service logic: every redraw reads what the local services and the session publish, every control
// starts an operation without waiting for it. A one-second timer redraws the countdown.
class CompanionSettingsView : public SettingsTabView {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds since 1970

    CompanionSettingsView(TarselMacCore::LocalServices *services, SettingsSessionLinks *session,
                          QWidget *parent = nullptr);

    // The clock of the countdown; the system clock unless a test gives one.
    void setClock(Clock clock);

private:
    QWidget *scrollingContent();
    QGroupBox *companionSection(QWidget *content);
    QHBoxLayout *statusRow(QGroupBox *section);
    QWidget *runtimeBlock(QGroupBox *section);
    QWidget *firewallBlock(QGroupBox *section);
    QFont monoFont() const;
    QGroupBox *pairingSection(QWidget *content);
    QWidget *pairingChoice();
    QWidget *invitation();
    QGroupBox *devicesSection(QWidget *content);
    void wireActions();
    void startFollowing();
    void refresh();
    void refreshCountdown();
    void refreshPairing();
    void refreshDevices();
    void askToUnpair(const TarselMacCore::CompanionDevice &device);
    std::optional<TarselMacCore::ZerezuvAccount> account() const;

    QPointer<TarselMacCore::LocalServices> m_services;
    QPointer<SettingsSessionLinks> m_session;
    Clock m_clock;
    QTimer *m_tick = nullptr;

    // "Companion"
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusDetail = nullptr;
    QProgressBar *m_spinner = nullptr;
    QCheckBox *m_toggle = nullptr;
    QCheckBox *m_keepAwake = nullptr;
    QWidget *m_runtime = nullptr;
    QLabel *m_runtimeSummary = nullptr;
    QLabel *m_runtimePath = nullptr;
    QWidget *m_firewall = nullptr;
    StackedSettingsNote *m_firewallNote = nullptr;
    QPushButton *m_firewallSettings = nullptr;
    StackedSettingsNote *m_runtimeIssue = nullptr;
    QList<StackedSettingsNote *> m_errors;
    std::optional<QString> m_firewallPath;

    // "Pair a phone"
    QGroupBox *m_pairing = nullptr;
    QWidget *m_choice = nullptr;
    QPushButton *m_full = nullptr;
    QPushButton *m_limited = nullptr;
    QLabel *m_signInNote = nullptr;
    StackedSettingsNote *m_pairingError = nullptr;
    QWidget *m_invitation = nullptr;
    QLabel *m_qr = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_pin = nullptr;
    QLabel *m_countdown = nullptr;
    QPushButton *m_cancel = nullptr;

    // Paired devices
    QGroupBox *m_devices = nullptr;
    QLabel *m_deviceCount = nullptr;
    StackedSettingsNote *m_deviceError = nullptr;
    QLabel *m_noDevices = nullptr;
    CompanionDeviceRows *m_deviceRows = nullptr;
    std::optional<TarselMacCore::CompanionDevice> m_deviceToUnpair;
    QPointer<QMessageBox> m_unpairConfirmation;
};

} // namespace TarselMac
