#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class QDBusMessage;
class QDBusPendingCall;
class QDBusServiceWatcher;

namespace Platform {

// The radio as BlueZ shows it.
enum class BluetoothRadioState { unknown, unsupported, poweredOff, poweredOn };

// A failure of a Bluetooth step: the link layer's or the attribute protocol's code where BlueZ names one,
// else `other` with BlueZ's own message.
struct BluetoothLinkError {
    enum class Domain { bluetooth, attribute, other };
    Domain domain = Domain::other;
    int code = 0;
    QString description;

    bool operator==(const BluetoothLinkError &) const = default;

    // Link-layer codes in the numbering the rest of the application uses.
    static constexpr int connectionTimeout = 6;
    static constexpr int peripheralDisconnected = 7;
    static constexpr int connectionLimitReached = 11;
    static constexpr int peerRemovedPairingInformation = 14;
    static constexpr int encryptionTimedOut = 15;
    // Attribute protocol codes.
    static constexpr int insufficientAuthentication = 5;
    static constexpr int insufficientEncryption = 15;

    // The failure a BlueZ D-Bus error stands for.
    static BluetoothLinkError fromBluez(const QString &errorName, const QString &message);
};

// What the central reports, on the main thread.
class BluezLeCentralListener {
public:
    virtual ~BluezLeCentralListener() = default;
    virtual void radioStateChanged() = 0;
    virtual void discovered(const QUuid &id, const std::optional<QString> &localName,
                            const std::optional<QByteArray> &manufacturerData, int rssi) = 0;
    virtual void connected(const QUuid &id) = 0;
    virtual void failedToConnect(const QUuid &id, const BluetoothLinkError &error) = 0;
    virtual void disconnected(const QUuid &id, const std::optional<BluetoothLinkError> &error) = 0;
    virtual void servicesDiscovered(const QUuid &id, bool hasService) = 0;
    virtual void characteristicsDiscovered(const QUuid &id, bool hasNotify, bool hasWrite) = 0;
    virtual void notificationStateUpdated(const QUuid &id,
                                          const std::optional<BluetoothLinkError> &error) = 0;
    virtual void valueUpdated(const QUuid &id, const QByteArray &value) = 0;
    virtual void valueWritten(const QUuid &id, const std::optional<BluetoothLinkError> &error) = 0;
};

// A Bluetooth LE central for one GATT service over BlueZ's D-Bus interface (org.bluez on the system bus):
// discovery through the first adapter with a filter on the service, connection through the device,
// notifications of one characteristic and writes with response to another. Pairing, when the board's
// characteristics ask for it, is BlueZ's, through whichever agent the desktop runs. Peripherals are known
// by a UUID derived from their address (BlueZ gives no other lasting identifier). Every call is
// asynchronous; results come back through the listener on the main thread.
class BluezLeCentral : public QObject {
    Q_OBJECT
public:
    struct Service {
        QString service;
        QString notifyCharacteristic;
        QString writeCharacteristic;
    };

    // None when BlueZ is not on the bus: this computer then has no Bluetooth LE.
    static std::unique_ptr<BluezLeCentral> make(QDBusConnection bus, Service service,
                                                BluezLeCentralListener &listener);
    ~BluezLeCentral() override;

    // The identifier of the peripheral with this address (AA:BB:CC:DD:EE:FF).
    static QUuid peripheralId(const QString &address);

    BluetoothRadioState state() const { return m_state; }
    void scan(bool allowDuplicates);
    void stopScan();
    void connect(const QUuid &id);
    void cancelConnection(const QUuid &id);
    void discoverServices(const QUuid &id);
    void discoverCharacteristics(const QUuid &id);
    void subscribe(const QUuid &id);
    void write(const QUuid &id, const QByteArray &value);
    bool isConnected(const QUuid &id) const;
    std::optional<QString> name(const QUuid &id) const;
    // The largest write with response: the write characteristic's MTU less the 3 bytes of the
    // attribute header, or 20 where BlueZ does not tell the MTU.
    qsizetype maximumWrite(const QUuid &id) const;

private Q_SLOTS:
    void interfacesAdded(const QDBusMessage &message);
    void interfacesRemoved(const QDBusMessage &message);
    void propertiesChanged(const QDBusMessage &message);
    void bluezGone();

private:
    struct Device {
        QString path;
        QUuid id;
        std::optional<QString> name;
        std::optional<qint16> rssi;
        std::optional<QByteArray> manufacturerData;
        QStringList uuids;
        bool connected = false;
        bool servicesResolved = false;
        bool waitingForServices = false;
        bool disconnectAsked = false;
    };
    struct GattObject {
        bool isService = false;
        QString uuid;
        QString parent; // the device of a service, the service of a characteristic
        std::optional<int> mtu;
    };

    BluezLeCentral(QDBusConnection bus, Service service, BluezLeCentralListener &listener);
    void loadObjects();
    void addInterfaces(const QString &path, const QHash<QString, QVariantMap> &interfaces);
    void updateAdapter(const QVariantMap &properties);
    void updateDevice(Device &device, const QVariantMap &properties, bool fromScan);
    void setState(BluetoothRadioState state);
    Device *device(const QUuid &id);
    const Device *device(const QUuid &id) const;
    Device *deviceAt(const QString &path);
    std::optional<QString> servicePath(const Device &device) const;
    std::optional<QString> characteristicPath(const Device &device, const QString &uuid) const;
    void reportServices(Device &device);
    QDBusMessage call(const QString &path, const QString &interface, const QString &method) const;
    template <typename Done> void whenAnswered(const QDBusPendingCall &pending, Done done);

    QDBusConnection m_bus;
    Service m_service;
    BluezLeCentralListener &m_listener;
    QDBusServiceWatcher *m_watcher = nullptr;
    BluetoothRadioState m_state = BluetoothRadioState::unknown;
    QString m_adapter;
    bool m_scanning = false;
    QHash<QString, Device> m_devices;
    QHash<QUuid, QString> m_paths;
    QHash<QString, GattObject> m_gatt;
};

} // namespace Platform
