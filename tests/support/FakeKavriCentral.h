#pragma once

// A scriptable Bluetooth central for the talk board: the test sets the radio, makes boards advertise,
// pair or fail, and reads what the bridge asked for and wrote.

#include "TarselMacCore/Nearby/KavriCentral.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

namespace TestSupport {

class FakeKavriCentral final : public TarselMacCore::KavriCentral {
public:
    explicit FakeKavriCentral(TarselMacCore::KavriCentralDelegate &delegate)
        : delegate(delegate)
    {
    }

    TarselMacCore::KavriCentralState state() const override { return radio; }
    void scan(bool allowDuplicates) override { calls << (allowDuplicates ? u"scan+dup"_qs : u"scan"_qs); }
    void stopScan() override { calls << u"stop"_qs; }
    void connect(const QUuid &id) override { calls << u"connect "_qs + id.toString(QUuid::WithoutBraces); }
    void cancelConnection(const QUuid &id) override
    {
        calls << u"cancel "_qs + id.toString(QUuid::WithoutBraces);
        if (connectedIds.remove(id))
            delegate.disconnected(id, std::nullopt);
    }
    void discoverServices(const QUuid &) override {}
    void discoverCharacteristics(const QUuid &) override {}
    void subscribeToAudio(const QUuid &) override {}
    void writeCommand(const QUuid &id, const QByteArray &packet) override
    {
        written << packet;
        delegate.valueWritten(id, std::nullopt);
    }
    bool isConnected(const QUuid &id) const override { return connectedIds.contains(id); }
    std::optional<QString> peripheralName(const QUuid &) const override { return std::nullopt; }
    qsizetype maximumWrite(const QUuid &) const override { return 20; }

    // A board in pairing mode (or bonded) advertising its name.
    void advertise(const QUuid &id, const QString &name, bool pairing = true, int rssi = -50)
    {
        delegate.discovered(id, name, QByteArray::fromHex(pairing ? "ffff4300" : "ffff4301"), rssi);
    }
    // From connection to the audio subscription, as a board that pairs does it.
    void pairs(const QUuid &id)
    {
        connectedIds.insert(id);
        delegate.connected(id);
        delegate.servicesDiscovered(id, true);
        delegate.characteristicsDiscovered(id, true, true);
        delegate.notificationStateUpdated(id, std::nullopt);
    }
    void failsToConnect(const QUuid &id, const TarselMacCore::KavriLinkError &error)
    {
        delegate.failedToConnect(id, error);
    }

    TarselMacCore::KavriCentralDelegate &delegate;
    TarselMacCore::KavriCentralState radio = TarselMacCore::KavriCentralState::poweredOn;
    QStringList calls;
    QList<QByteArray> written;
    QSet<QUuid> connectedIds;
};

} // namespace TestSupport
