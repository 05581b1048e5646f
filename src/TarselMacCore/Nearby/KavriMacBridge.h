#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The Bluetooth central of the talk board, as far as the shell needs it.
class KavriCentral {
public:
    virtual ~KavriCentral() = default;
    virtual void stopScan() = 0;
};

// A talk board nearby in pairing mode.
struct KavriNearbyBoard {
    QString name;

    bool operator==(const KavriNearbyBoard &) const = default;
};

// The talk board's bridge. The board feature is off until its own work lands: becoming active starts no
// scan, so nothing is ever nearby.
class KavriMacBridge : public QObject {
    Q_OBJECT
public:
    explicit KavriMacBridge(QObject *parent = nullptr);

    // Starts the automatic scan when the board feature is enabled (never yet).
    virtual void appBecameActive();
    // What resigning active does: the automatic scan stops unless a board is connected or the user started
    // a scan of their own.
    void appResignedActive();

    bool autoDetecting() const { return m_autoDetecting; }
    void setAutoDetecting(bool detecting) { m_autoDetecting = detecting; }
    const std::optional<QString> &connectedName() const { return m_connectedName; }
    void setConnectedName(std::optional<QString> name) { m_connectedName = std::move(name); }
    bool isScanning() const { return m_isScanning; }
    void setScanning(bool scanning) { m_isScanning = scanning; }
    KavriCentral *central() const { return m_central; }
    void setCentral(KavriCentral *central) { m_central = central; }
    const std::optional<KavriNearbyBoard> &nearby() const { return m_nearby; }

Q_SIGNALS:
    void nearbyChanged();

private:
    bool m_autoDetecting = false;
    std::optional<QString> m_connectedName;
    bool m_isScanning = false;
    KavriCentral *m_central = nullptr;
    std::optional<KavriNearbyBoard> m_nearby;
};

} // namespace TarselMacCore
