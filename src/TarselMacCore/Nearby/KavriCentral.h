#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace TarselMacCore {

// The host's Bluetooth radio as the central of the talk board sees it.
enum class KavriCentralState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

// A failure reported by the Bluetooth stack: its domain and code, and the stack's own description.
struct KavriLinkError {
    enum class Domain { bluetooth, attribute, other };
    Domain domain = Domain::other;
    int code = 0;
    QString description;

    bool operator==(const KavriLinkError &) const = default;
};

// What the central reports, on the main thread, about scans and the board it talks to.
class KavriCentralDelegate {
public:
    virtual ~KavriCentralDelegate() = default;
    virtual void centralStateChanged() = 0;
    // A board advertising the board's service: its local name (when advertised), its manufacturer data
    // (starting with the company identifier) and its signal strength in dBm.
    virtual void discovered(const QUuid &id, const std::optional<QString> &localName,
                            const std::optional<QByteArray> &manufacturerData, int rssi) = 0;
    virtual void connected(const QUuid &id) = 0;
    virtual void failedToConnect(const QUuid &id, const std::optional<KavriLinkError> &error) = 0;
    virtual void disconnected(const QUuid &id, const std::optional<KavriLinkError> &error) = 0;
    virtual void servicesDiscovered(const QUuid &id, bool hasBoardService) = 0;
    virtual void characteristicsDiscovered(const QUuid &id, bool hasAudio, bool hasCommand) = 0;
    // The subscription to the audio characteristic took effect (pairing included) or failed.
    virtual void notificationStateUpdated(const QUuid &id, const std::optional<KavriLinkError> &error) = 0;
    virtual void valueUpdated(const QUuid &id, const QByteArray &value) = 0;
    virtual void valueWritten(const QUuid &id, const std::optional<KavriLinkError> &error) = 0;
};

// The Bluetooth LE central of the talk board, as far as the bridge needs it (BlueZ through Qt Bluetooth on
// Linux; a scriptable fake in tests). Boards are known by an identifier the central gives each peripheral.
class KavriCentral {
public:
    virtual ~KavriCentral() = default;
    virtual KavriCentralState state() const = 0;
    // Scans for peripherals that advertise the board's service.
    virtual void scan(bool allowDuplicates) = 0;
    virtual void stopScan() = 0;
    virtual void connect(const QUuid &id) = 0;
    virtual void cancelConnection(const QUuid &id) = 0;
    virtual void discoverServices(const QUuid &id) = 0;
    // The audio and command characteristics of the board's service.
    virtual void discoverCharacteristics(const QUuid &id) = 0;
    virtual void subscribeToAudio(const QUuid &id) = 0;
    // One write with response to the command characteristic.
    virtual void writeCommand(const QUuid &id, const QByteArray &packet) = 0;
    virtual bool isConnected(const QUuid &id) const = 0;
    virtual std::optional<QString> peripheralName(const QUuid &id) const = 0;
    // The largest write with response on the board's connection.
    virtual qsizetype maximumWrite(const QUuid &id) const = 0;
};

} // namespace TarselMacCore
