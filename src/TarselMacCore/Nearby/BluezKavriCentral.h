/*
 * Joins two interfaces: calls from the bridge go down to m_central, and what m_central reports
 * goes up to m_delegate. Nothing is queued, remembered or filtered on the way. Ids, names and
 * values pass as they are; only the radio state and the link errors are translated, by state() and
 * the two linkError() overloads. The listener base is private, so outside code can't use this
 * object as a listener.
 */
#pragma once

#include "TarselMacCore/Nearby/KavriCentral.h"

#include "Platform/BluezLeCentral.h"

#include <QDBusConnection>

#include <memory>

namespace TarselMacCore {

// The talk board's central over BlueZ: the board's service and characteristics on `Platform::BluezLeCentral`,
// its reports passed on to the bridge. BlueZ never asks this program for permission, so "unauthorized" never
// occurs; without BlueZ or an adapter the radio reads "unsupported".
class BluezKavriCentral : public KavriCentral, private Platform::BluezLeCentralListener {
public:
    // None when BlueZ is not on `bus` (the system bus in the application).
    static std::unique_ptr<KavriCentral> make(QDBusConnection bus, KavriCentralDelegate &delegate);

    KavriCentralState state() const override;
    void scan(bool allowDuplicates) override { m_central->scan(allowDuplicates); }
    void stopScan() override { m_central->stopScan(); }
    void connect(const QUuid &id) override { m_central->connect(id); }
    void cancelConnection(const QUuid &id) override { m_central->cancelConnection(id); }
    void discoverServices(const QUuid &id) override { m_central->discoverServices(id); }
    void discoverCharacteristics(const QUuid &id) override { m_central->discoverCharacteristics(id); }
    // No characteristic is named here or in writeCommand(): make() gives m_central the audio and
    // command UUIDs once, so the peripheral's id is enough.
    void subscribeToAudio(const QUuid &id) override { m_central->subscribe(id); }
    void writeCommand(const QUuid &id, const QByteArray &packet) override { m_central->write(id, packet); }
    bool isConnected(const QUuid &id) const override { return m_central->isConnected(id); }
    std::optional<QString> peripheralName(const QUuid &id) const override { return m_central->name(id); }
    qsizetype maximumWrite(const QUuid &id) const override { return m_central->maximumWrite(id); }

private:
    // Leaves m_central null until make() fills it in. Private, because the forwarding methods
    // would dereference that null on an object built any other way.
    explicit BluezKavriCentral(KavriCentralDelegate &delegate);

    // The report carries no value; the delegate has to read state() to learn the new one.
    void radioStateChanged() override { m_delegate.centralStateChanged(); }
    void discovered(const QUuid &id, const std::optional<QString> &localName,
                    const std::optional<QByteArray> &manufacturerData, int rssi) override
    {
        m_delegate.discovered(id, localName, manufacturerData, rssi);
    }
    void connected(const QUuid &id) override { m_delegate.connected(id); }
    void failedToConnect(const QUuid &id, const Platform::BluetoothLinkError &error) override
    {
        // A failed connection comes with an error in every case, so this picks the overload that
        // returns a plain KavriLinkError.
        m_delegate.failedToConnect(id, linkError(error));
    }
    void disconnected(const QUuid &id, const std::optional<Platform::BluetoothLinkError> &error) override
    {
        // Takes the optional overload: a disconnection without an error reaches the delegate as
        // nullopt, not as an empty error.
        m_delegate.disconnected(id, linkError(error));
    }
    void servicesDiscovered(const QUuid &id, bool hasService) override
    {
        m_delegate.servicesDiscovered(id, hasService);
    }
    void characteristicsDiscovered(const QUuid &id, bool hasNotify, bool hasWrite) override
    {
        m_delegate.characteristicsDiscovered(id, hasNotify, hasWrite);
    }
    void notificationStateUpdated(const QUuid &id,
                                  const std::optional<Platform::BluetoothLinkError> &error) override
    {
        m_delegate.notificationStateUpdated(id, linkError(error));
    }
    void valueUpdated(const QUuid &id, const QByteArray &value) override
    {
        m_delegate.valueUpdated(id, value);
    }
    void valueWritten(const QUuid &id, const std::optional<Platform::BluetoothLinkError> &error) override
    {
        m_delegate.valueWritten(id, linkError(error));
    }

    static KavriLinkError linkError(const Platform::BluetoothLinkError &error);
    static std::optional<KavriLinkError> linkError(const std::optional<Platform::BluetoothLinkError> &error);

    // Not owned: it must outlive this object, which passes reports to it.
    KavriCentralDelegate &m_delegate;
    // Owned, and given this object as its listener. Members are destroyed before base classes, so
    // the listener base still exists while the central is torn down.
    std::unique_ptr<Platform::BluezLeCentral> m_central;
};

} // namespace TarselMacCore
