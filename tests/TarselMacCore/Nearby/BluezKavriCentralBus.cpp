// The talk board's bridge over the real BlueZ layer, against a stand-in BlueZ on a private bus: scan, offer,
// connect, pair, write one packet at a time, notifications, and BlueZ's failures. Run inside
// with-session-bus.sh.
#include "support/TaskRunner.h"

#include "TarselMacCore/Nearby/BluezKavriCentral.h"
#include "TarselMacCore/Nearby/KavriMacBridge.h"

#include "Platform/BluezLeCentral.h"
#include "Platform/Preferences.h"
#include "ZuzodozizOrir/Kavri/KavriAdvertisement.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using TestSupport::waitUntil;
using namespace TarselMacCore;

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;
using Manufacturer = QMap<quint16, QDBusVariant>;

// Root of the object paths below. Boards hang under this adapter, so their paths change with it.
const QString adapterPath = QStringLiteral("/org/bluez/hci0");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// The tests fill the first four fields by position, so keep address, name, manufacturerValue and
// rssi in this order. The remaining fields rely on their defaults.
struct FakeBoard {
    QString address;
    // When empty, the device is published without a Name property at all, not with an empty one.
    std::optional<QString> name;
    QByteArray manufacturerValue; // without the company identifier, as BlueZ keeps it
    // The 16-bit type matters: it becomes the D-Bus type of the RSSI value, which BlueZ sends as a
    // signed 16-bit integer.
    qint16 rssi = -50;
    // When false, a connection still ends in ServicesResolved but announces no service or
    // characteristic objects.
    bool hasService = true;
    quint16 mtu = 185;
    bool connected = false;
    // Set by the first advertise(). From then on the board appears in GetManagedObjects, and later
    // sightings are sent as property changes instead of a new object.
    bool known = false; // BlueZ has seen it before and lists it

    // Follows BlueZ's naming: C0:FF:EE:00:00:07 becomes /org/bluez/hci0/dev_C0_FF_EE_00_00_07. The
    // service and characteristic paths extend this one, which lets board() match a call to its
    // board.
    QString path() const { return adapterPath + u"/dev_"_qs + QString(address).replace(u':', u'_'); }
    QString service() const { return path() + u"/service0010"_qs; }
    QString audio() const { return service() + u"/char0011"_qs; }
    QString command() const { return service() + u"/char0014"_qs; }
};

// BlueZ as far as the central uses it: the object manager, the adapter's discovery, a device's connection
// and the board's two characteristics. Each call is logged; replies to writes can be held back.
class FakeBluez : public QDBusVirtualObject {
public:
    explicit FakeBluez(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // Read when a client asks for the managed objects, and changing it sends no signal. Set it,
    // like powered, before making the bridge that should see it.
    bool hasAdapter = true;
    bool powered = true;
    // board() hands out pointers into this list and advertise() takes an index into it, so do not
    // add or remove entries while such a pointer is in use.
    QList<FakeBoard> boards;
    // Calls in order of arrival, with their telling arguments. GetManagedObjects and unknown
    // members leave no entry, which is why first() can be expected to be the discovery filter.
    QStringList calls;
    // Payloads are added when a write arrives, not when it is answered, so a held write already
    // counts here.
    QList<QByteArray> written;
    // D-Bus error name and message. It stays in force for every Connect until reset, and
    // notifyError does the same for StartNotify.
    std::optional<std::pair<QString, QString>> connectError;
    std::optional<std::pair<QString, QString>> notifyError;
    bool holdWrites = false;
    QList<QDBusMessage> heldWrites;

    QString introspect(const QString &) const override { return {}; }

    // Finds the board from its device path or either characteristic path. A service path or an
    // unknown path gives null, so callers must check.
    FakeBoard *board(const QString &path)
    {
        for (FakeBoard &board : boards)
            if (path == board.path() || path == board.audio() || path == board.command())
                return &board;
        return nullptr;
    }

    // With withSighting false, the signal strength and manufacturer data are left out, so a device
    // that is merely listed does not look as if it had just been heard.
    static QVariantMap deviceProperties(const FakeBoard &board, bool withSighting)
    {
        QVariantMap device{
            {u"Address"_qs, board.address},
            {u"Connected"_qs, board.connected},
            {u"ServicesResolved"_qs, board.connected},
            {u"UUIDs"_qs, QStringList{ZuzodozizOrir::KavriAdvertisement::serviceUUID.toLower()}}};
        if (board.name)
            device.insert(u"Name"_qs, *board.name);
        if (withSighting) {
            device.insert(u"RSSI"_qs, QVariant::fromValue(board.rssi));
            // The company identifier is the map key and the value holds only the bytes after it,
            // so the central has to join the two again to get the field as sent.
            device.insert(u"ManufacturerData"_qs,
                          QVariant::fromValue(Manufacturer{{0xFFFF, QDBusVariant(board.manufacturerValue)}}));
        }
        return device;
    }

    // Builds the interfaces announced for one attribute path. A path that is neither the service
    // nor the audio characteristic is taken for the command characteristic, so pass only these
    // three.
    static Interfaces attributes(const FakeBoard &board, const QString &path)
    {
        if (path == board.service())
            return {{u"org.bluez.GattService1"_qs,
                     {{u"UUID"_qs, ZuzodozizOrir::KavriAdvertisement::serviceUUID.toLower()},
                      {u"Device"_qs, QVariant::fromValue(QDBusObjectPath(board.path()))},
                      {u"Primary"_qs, true}}}};
        const QString uuid = path == board.audio()
                                 ? ZuzodozizOrir::KavriAdvertisement::audioCharacteristicUUID
                                 : ZuzodozizOrir::KavriAdvertisement::commandCharacteristicUUID;
        return {{u"org.bluez.GattCharacteristic1"_qs,
                 {{u"UUID"_qs, uuid.toLower()},
                  {u"Service"_qs, QVariant::fromValue(QDBusObjectPath(board.service()))},
                  {u"MTU"_qs, QVariant::fromValue(board.mtu)}}}};
    }

    // A board advertising: a new device, or a known one seen again.
    void advertise(int index)
    {
        // Must be a reference: the known flag set below has to stay on the stored board.
        FakeBoard &board = boards[index];
        // The first sighting creates the device object with its full properties, while later ones
        // change only RSSI and ManufacturerData on the same path. The client has to handle both
        // forms as a discovery.
        if (!board.known) {
            board.known = true;
            QDBusMessage added = QDBusMessage::createSignal(u"/"_qs, u"org.freedesktop.DBus.ObjectManager"_qs,
                                                            u"InterfacesAdded"_qs);
            added << QVariant::fromValue(QDBusObjectPath(board.path()))
                  << QVariant::fromValue(
                         Interfaces{{u"org.bluez.Device1"_qs, deviceProperties(board, true)}});
            m_bus.send(added);
            return;
        }
        changed(board.path(), u"org.bluez.Device1"_qs,
                {{u"RSSI"_qs, QVariant::fromValue(board.rssi)},
                 {u"ManufacturerData"_qs,
                  QVariant::fromValue(Manufacturer{{0xFFFF, QDBusVariant(board.manufacturerValue)}})}});
    }

    void notify(int index, const QByteArray &value)
    {
        // BlueZ delivers a notification as a change of the characteristic's Value property.
        // Nothing here checks that StartNotify was called first.
        changed(boards.at(index).audio(), u"org.bluez.GattCharacteristic1"_qs, {{u"Value"_qs, value}});
    }

    void setConnected(FakeBoard &board, bool connected)
    {
        // The signals go out in a fixed order: Connected, then the attribute objects, then
        // ServicesResolved. A client that waits for ServicesResolved therefore already knows the
        // characteristics. On a disconnect both properties turn false and the attribute objects
        // are not withdrawn.
        board.connected = connected;
        changed(board.path(), u"org.bluez.Device1"_qs, {{u"Connected"_qs, connected}});
        if (connected && board.hasService) {
            // The service comes before its characteristics because they refer to it by path.
            for (const QString &path : {board.service(), board.audio(), board.command()}) {
                QDBusMessage added = QDBusMessage::createSignal(
                    u"/"_qs, u"org.freedesktop.DBus.ObjectManager"_qs, u"InterfacesAdded"_qs);
                added << QVariant::fromValue(QDBusObjectPath(path))
                      << QVariant::fromValue(attributes(board, path));
                m_bus.send(added);
            }
        }
        changed(board.path(), u"org.bluez.Device1"_qs, {{u"ServicesResolved"_qs, connected}});
    }

    // Answers the oldest held write. The list must not be empty, so wait until the write shows up
    // in written before calling this.
    void releaseWrite() { m_bus.send(heldWrites.takeFirst().createReply()); }

    void changed(const QString &path, const QString &interface, const QVariantMap &values)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, properties, u"PropertiesChanged"_qs);
        // PropertiesChanged carries the interface name, the changed values and a list of
        // invalidated names, which is empty here.
        signal << interface << values << QStringList{};
        m_bus.send(signal);
    }

    // Dispatches on the member name alone and does not look at the interface. Branches that send
    // their own reply, or hold it back, return at once; the others fall through to the empty reply
    // at the end. Each call must end in exactly one reply.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QString path = message.path();
        // A snapshot of the moment: the adapter if there is one, and the boards already seen. A
        // board that has never advertised is absent, as BlueZ would not know of it yet.
        if (member == u"GetManagedObjects"_qs) {
            ManagedObjects objects;
            if (hasAdapter)
                objects.insert(QDBusObjectPath(adapterPath),
                               {{u"org.bluez.Adapter1"_qs, {{u"Powered"_qs, powered}}}});
            for (const FakeBoard &board : boards)
                if (board.known)
                    objects.insert(QDBusObjectPath(board.path()),
                                   {{u"org.bluez.Device1"_qs, deviceProperties(board, false)}});
            connection.send(message.createReply(QVariant::fromValue(objects)));
            return true;
        }
        if (member == u"SetDiscoveryFilter"_qs) {
            const QVariantMap filter = qdbus_cast<QVariantMap>(message.arguments().at(0));
            // Gives an entry such as "SetDiscoveryFilter <uuid> le duplicates=on". A filter
            // without DuplicateData reads as off.
            calls << u"SetDiscoveryFilter %1 %2 duplicates=%3"_qs.arg(
                filter.value(u"UUIDs"_qs).toStringList().join(u','), filter.value(u"Transport"_qs).toString(),
                filter.value(u"DuplicateData"_qs).toBool() ? u"on"_qs : u"off"_qs);
        } else if (member == u"StartDiscovery"_qs || member == u"StopDiscovery"_qs) {
            calls << member;
        } else if (member == u"Connect"_qs || member == u"Disconnect"_qs) {
            FakeBoard *target = board(path);
            calls << member + u' ' + (target ? target->address : path);
            // The failed attempt has already been logged, and the board stays unconnected with no
            // signals sent.
            if (member == u"Connect"_qs && connectError) {
                connection.send(message.createErrorReply(connectError->first, connectError->second));
                return true;
            }
            // The method reply leaves before the property signals, so the client sees Connect
            // succeed first and the connection and services come up afterwards.
            connection.send(message.createReply());
            // Signals are sent only on a real change: connecting a connected board, or
            // disconnecting one that is not, just gets the reply.
            if (target && target->connected != (member == u"Connect"_qs))
                setConnected(*target, member == u"Connect"_qs);
            return true;
        } else if (member == u"StartNotify"_qs) {
            calls << u"StartNotify"_qs;
            if (notifyError) {
                connection.send(message.createErrorReply(notifyError->first, notifyError->second));
                return true;
            }
        } else if (member == u"WriteValue"_qs) {
            // The options arrive as a nested D-Bus argument, and qdbus_cast turns them into a map.
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(1));
            calls << u"WriteValue type=%1"_qs.arg(options.value(u"type"_qs).toString());
            written << message.arguments().at(0).toByteArray();
            if (holdWrites) {
                // Tells Qt that the answer comes later. The stored message is what releaseWrite()
                // builds that answer from.
                message.setDelayedReply(true);
                heldWrites << message;
                return true;
            }
        } else {
            // An explicit error makes an unexpected call fail at once instead of leaving the
            // caller to wait for a timeout.
            connection.send(message.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_qs, member));
            return true;
        }
        connection.send(message.createReply());
        return true;
    }

private:
    // Carries the signals and the late write replies. Immediate replies use the connection passed
    // to handleMessage().
    QDBusConnection m_bus;
};

// Read once during static initialization, so the variable has to be in the environment before the
// test program starts.
const QString address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));

// The fake and the bridge get separate connections to the same bus, so calls, replies and signals
// really travel over D-Bus. Each test gets a new fake and builds its bridge itself, since the
// fake's flags must be set first.
class BluezKavriCentralBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (address.isEmpty())
            GTEST_SKIP() << "no private bus";
        // The nested map types must be registered before they can be marshalled into messages or
        // read back.
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
        qDBusRegisterMetaType<Manufacturer>();
        service = QDBusConnection::connectToBus(address, u"fake-bluez"_qs);
        ASSERT_TRUE(service.isConnected());
        fake = std::make_unique<FakeBluez>(service);
        // SubPath routes calls for every path below the root to the one fake, so adapter, devices
        // and characteristics need no objects of their own.
        ASSERT_TRUE(service.registerVirtualObject(u"/"_qs, fake.get(), QDBusConnection::SubPath));
        // The name is claimed after the object is registered, so a client that finds org.bluez
        // also finds something that answers.
        ASSERT_TRUE(service.registerService(u"org.bluez"_qs));
        client = QDBusConnection::connectToBus(address, u"client"_qs);
        ASSERT_TRUE(client.isConnected());
        preferences = std::make_shared<Platform::Preferences>();
    }
    void TearDown() override
    {
        // The bridge goes first, while the service it talks to is still on the bus.
        bridge.reset();
        // TearDown also runs after a skipped SetUp, when no connection was ever opened.
        if (service.isConnected()) {
            service.unregisterService(u"org.bluez"_qs);
            // The connection holds a plain pointer to the fake, so it is unregistered before the
            // fixture destroys it.
            service.unregisterObject(u"/"_qs, QDBusConnection::UnregisterTree);
        }
        // Qt keeps connections by name. Without this, the next test's connectToBus would get the
        // old connection back.
        QDBusConnection::disconnectFromBus(u"fake-bluez"_qs);
        QDBusConnection::disconnectFromBus(u"client"_qs);
    }

    // Replaces the bridge from any earlier call, so a reference returned before is invalid
    // afterwards.
    KavriMacBridge &makeBridge()
    {
        KavriMacBridge::Dependencies dependencies;
        dependencies.preferences = preferences;
        dependencies.hostName = [] { return std::optional<QString>(u"Desk"_qs); };
        // Copied into the lambda by value, so the factory does not depend on the fixture's member.
        QDBusConnection bus = client;
        dependencies.makeCentral = [bus](KavriCentralDelegate &delegate) {
            return BluezKavriCentral::make(bus, delegate);
        };
        bridge = std::make_unique<KavriMacBridge>(std::move(dependencies));
        return *bridge;
    }

    // A board in pairing mode, offered by the automatic scan.
    KavriMacBridge &offered()
    {
        // 4300 is the value of a board open for pairing; the bonded board in a later test sends
        // 4301. The list must be empty beforehand, because index 0 is advertised below.
        fake->boards << FakeBoard{u"C0:FF:EE:00:00:07"_qs, u"Kavri 7"_qs, QByteArray::fromHex("4300"), -50};
        preferences->setBool(KavriMacBridge::enabledKey, true);
        KavriMacBridge &board = makeBridge();
        board.appBecameActive();
        // The automatic scan starts as the radio is found on; only then is a sighting reported.
        EXPECT_TRUE(waitUntil(
            [&] { return board.central() && board.central()->state() == KavriCentralState::poweredOn; }));
        // These waits use EXPECT because ASSERT needs a function that returns void. A failed wait
        // is reported, but the helper carries on.
        EXPECT_TRUE(waitUntil([&] { return fake->calls.contains(u"StartDiscovery"_qs); }));
        fake->advertise(0);
        EXPECT_TRUE(waitUntil([&] { return board.nearby().has_value(); }));
        return board;
    }

    // QDBusConnection has no default constructor. The name belongs to no open connection, so
    // isConnected() is false until SetUp replaces it.
    QDBusConnection service{u"unset"_qs};
    QDBusConnection client{u"unset"_qs};
    std::unique_ptr<FakeBluez> fake;
    std::shared_ptr<Platform::Preferences> preferences;
    std::unique_ptr<KavriMacBridge> bridge;
};

TEST_F(BluezKavriCentralBus, aBoardInPairingModeIsOfferedConnectedPairedAndWrittenToOnePacketAtATime)
{
    KavriMacBridge &board = offered();
    // The identifier is derived from the address, so the expected value can be computed here
    // without asking the bridge.
    const QUuid id = Platform::BluezLeCentral::peripheralId(u"C0:FF:EE:00:00:07"_qs);
    EXPECT_EQ(board.nearby(), (KavriNearbyBoard{id, u"Kavri 7"_qs}));
    EXPECT_EQ(fake->calls.first(), u"SetDiscoveryFilter %1 le duplicates=on"_qs.arg(
                                       ZuzodozizOrir::KavriAdvertisement::serviceUUID.toLower()));
    EXPECT_TRUE(waitUntil([&] { return fake->calls.contains(u"StopDiscovery"_qs); }))
        << "an offer stops the automatic scan";

    // Set before connecting because the host name is written as part of coming up; set later, that
    // first write could already have been answered.
    fake->holdWrites = true;
    board.connectNearby();
    ASSERT_TRUE(waitUntil([&] { return board.connectedName().has_value(); }));
    EXPECT_EQ(*board.connectedName(), u"Kavri 7"_qs);
    EXPECT_EQ(board.state(), u"Connected · hold the board's button to speak"_qs);
    EXPECT_EQ(board.nearbyPhase().kind, KavriNearbyPhase::Kind::connected);
    EXPECT_TRUE(fake->calls.contains(u"Connect C0:FF:EE:00:00:07"_qs));
    EXPECT_TRUE(fake->calls.contains(u"StartNotify"_qs));
    // 185 - 3 = 182: an attribute write spends one byte on the opcode and two on the handle.
    EXPECT_EQ(board.central()->maximumWrite(id), 182) << "the MTU less the attribute header";

    // The host name goes first; two more packets wait until its write is answered.
    ASSERT_TRUE(waitUntil([&] { return fake->written.size() == 1; }));
    // A "request" write is one the board acknowledges, and that answer is what lets the next
    // packet go.
    EXPECT_EQ(fake->calls.filter(u"WriteValue"_qs), QStringList{u"WriteValue type=request"_qs});
    // Each packet is the byte 0x60 and three letters. The explicit length 4 leaves out the
    // terminating zero.
    board.enqueue({QByteArray("\x60one", 4), QByteArray("\x60two", 4)});
    // Asserts that nothing more is written yet: a bounded wait gives a write sent too early time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(fake->written.size(), 1);
    fake->releaseWrite();
    ASSERT_TRUE(waitUntil([&] { return fake->written.size() == 2; }));
    fake->releaseWrite();
    ASSERT_TRUE(waitUntil([&] { return fake->written.size() == 3; }));
    // mid(1) skips the host name packet. The third write is still unanswered here, so the
    // disconnect below happens with a write outstanding.
    EXPECT_EQ(fake->written.mid(1), (QList<QByteArray>{QByteArray("\x60one", 4), QByteArray("\x60two", 4)}));

    // The board's notifications reach the bridge; a capture start says so on the status line.
    fake->notify(0, QByteArray(1, char(1)));
    EXPECT_TRUE(waitUntil([&] { return board.state() == u"Listening on the board…"_qs; }));

    // The board goes away by itself.
    fake->setConnected(fake->boards[0], false);
    EXPECT_TRUE(waitUntil([&] { return board.state() == u"The board disconnected."_qs; }));
    EXPECT_FALSE(board.connectedName());
    // Losing the link does not undo the pairing: the board is still in the policy's list.
    const QList<QUuid> paired(board.policy().paired().cbegin(), board.policy().paired().cend());
    EXPECT_EQ(paired, QList<QUuid>{id});
}

TEST_F(BluezKavriCentralBus, aBondedBoardIsListedButNotOfferedAndItsManufacturerFieldKeepsTheCompany)
{
    fake->boards << FakeBoard{u"C0:FF:EE:00:00:08"_qs, std::nullopt, QByteArray::fromHex("4301"), -40};
    KavriMacBridge &board = makeBridge();
    board.findNearby();
    ASSERT_TRUE(waitUntil([&] { return board.state() == u"Bluetooth is on"_qs; }))
        << "the first scan meets a radio that is still starting";
    // The second request finds the radio on, so this one really scans.
    board.findNearby();
    EXPECT_EQ(board.state(), u"Looking for nearby Tarsel Kavri…"_qs);
    ASSERT_TRUE(waitUntil([&] { return fake->calls.contains(u"StartDiscovery"_qs); }));
    // A scan asked for by hand wants no repeated sightings, unlike the automatic one, which asks
    // for duplicates=on.
    EXPECT_TRUE(fake->calls.first().endsWith(u"duplicates=off"_qs));
    fake->advertise(0);
    ASSERT_TRUE(waitUntil([&] { return board.boards().size() == 1; }));
    EXPECT_EQ(board.boards().first().name, u"Tarsel Kavri"_qs) << "no advertised name";
    EXPECT_FALSE(board.nearby());

    // What the bridge reads is the field as sent: FF FF, then BlueZ's value. This central learns of the
    // board from BlueZ's list and sees it again by a change of its signal strength.
    struct Recorder : KavriCentralDelegate {
        // Stays empty until a sighting arrives, which is what the wait below watches.
        std::optional<QByteArray> data;
        void centralStateChanged() override {}
        void discovered(const QUuid &, const std::optional<QString> &, const std::optional<QByteArray> &d,
                        int) override
        {
            data = d;
        }
        void connected(const QUuid &) override {}
        void failedToConnect(const QUuid &, const std::optional<KavriLinkError> &) override {}
        void disconnected(const QUuid &, const std::optional<KavriLinkError> &) override {}
        void servicesDiscovered(const QUuid &, bool) override {}
        void characteristicsDiscovered(const QUuid &, bool, bool) override {}
        void notificationStateUpdated(const QUuid &, const std::optional<KavriLinkError> &) override {}
        void valueUpdated(const QUuid &, const QByteArray &) override {}
        void valueWritten(const QUuid &, const std::optional<KavriLinkError> &) override {}
    } recorder;
    // A second central on the same client connection, beside the bridge's. The recorder is
    // declared first so that it outlives the central that reports to it.
    std::unique_ptr<KavriCentral> central = BluezKavriCentral::make(client, recorder);
    ASSERT_TRUE(central);
    ASSERT_TRUE(waitUntil([&] { return central->state() == KavriCentralState::poweredOn; }));
    central->scan(false);
    // The board is already known, so this goes out as a property change and not as a new device.
    fake->advertise(0);
    ASSERT_TRUE(waitUntil([&] { return recorder.data.has_value(); }));
    // The key 0xFFFF gives ff ff, followed by BlueZ's value 43 01.
    EXPECT_EQ(recorder.data->toHex(), "ffff4301");
}

TEST_F(BluezKavriCentralBus, bluezFailuresReadAsTheBridgesSentences)
{
    struct Case {
        const char *step;
        QString name;
        QString message;
        QString sentence;
    };
    // The first two cases share an error name and differ only in the message, so the name alone
    // cannot choose the sentence. The subscribe cases fail at StartNotify, after Connect has
    // succeeded.
    const Case cases[] = {
        {"connect", u"org.bluez.Error.Failed"_qs, u"le-connection-abort-by-local"_qs,
         u"Pairing timed out. Enter the code shown on the board, then try again."_qs},
        {"connect", u"org.bluez.Error.Failed"_qs, u"Input/output error"_qs,
         u"Couldn't connect: Input/output error"_qs},
        {"subscribe", u"org.bluez.Error.AuthenticationFailed"_qs, u"Authentication Failed"_qs,
         u"Pairing didn't finish. Check the code on the board and try again."_qs},
        {"subscribe", u"org.bluez.Error.AuthenticationTimeout"_qs, u"Authentication Timeout"_qs,
         u"Pairing timed out. Enter the code shown on the board, then try again."_qs},
    };
    for (const Case &failure : cases) {
        SCOPED_TRACE(failure.message.toStdString());
        // Leftovers would mislead offered(): an old board would take index 0, and an old
        // StartDiscovery entry would end its wait before the new scan has begun.
        fake->boards.clear();
        fake->calls.clear();
        fake->connectError.reset();
        fake->notifyError.reset();
        // Wrapped in QByteArray to compare the text and not the pointers.
        if (QByteArray(failure.step) == "connect")
            fake->connectError = std::pair{failure.name, failure.message};
        else
            fake->notifyError = std::pair{failure.name, failure.message};
        KavriMacBridge &board = offered();
        board.connectNearby();
        ASSERT_TRUE(waitUntil([&] { return board.nearbyPhase().kind == KavriNearbyPhase::Kind::failed; }));
        EXPECT_EQ(board.nearbyPhase().failure, failure.sentence);
        EXPECT_EQ(board.state(), failure.sentence);
        // Holds for the subscribe cases too: a link without notifications does not count as a
        // connected board.
        EXPECT_FALSE(board.connectedName());
        board.closeNearby();
        // The old bridge is gone before the next case resets the fake, so its late calls do not
        // end up in the new log. The reference above is invalid from here on.
        bridge.reset();
        fake->boards.clear();
    }
}

TEST_F(BluezKavriCentralBus, withoutAnAdapterOrWithoutBluezTheComputerReadsAsUnsupported)
{
    // Changed before the bridge is made, because the fake reports its adapter only when asked and
    // never signals a change.
    fake->hasAdapter = false;
    KavriMacBridge &board = makeBridge();
    board.findNearby();
    EXPECT_TRUE(waitUntil(
        [&] { return board.state() == u"This computer doesn't support Bluetooth Low Energy."_qs; }));

    fake->hasAdapter = true;
    fake->powered = false;
    // This destroys the first bridge, so board must not be used any more.
    KavriMacBridge &off = makeBridge();
    off.findNearby();
    EXPECT_TRUE(waitUntil([&] { return off.state() == u"Turn on Bluetooth to use Tarsel Kavri."_qs; }));

    service.unregisterService(u"org.bluez"_qs);
    KavriMacBridge &none = makeBridge();
    none.findNearby();
    // Checked without waiting: with no owner for org.bluez, no central is made and findNearby()
    // sets the sentence before it returns.
    EXPECT_EQ(none.state(), u"This computer doesn't support Bluetooth Low Energy."_qs);
    EXPECT_EQ(none.central(), nullptr);
}

} // namespace
