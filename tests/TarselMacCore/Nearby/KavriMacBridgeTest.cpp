#include "TarselMacCore/Nearby/KavriMacBridge.h"

#include "Platform/Preferences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using namespace std::chrono_literals;
using Kind = KavriNearbyPhase::Kind;

namespace {

const QUuid boardA = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs);
const QUuid boardB = QUuid::fromString(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_qs);
const QByteArray pairingMode = QByteArray::fromHex("ffff4300");

// A scriptable central: the test sets its radio and answers for the boards; it records what the bridge asks.
class FakeCentral final : public KavriCentral {
public:
    explicit FakeCentral(KavriCentralDelegate &delegate)
        : delegate(delegate)
    {
    }
    KavriCentralState state() const override { return radio; }
    void scan(bool allowDuplicates) override { calls.append(allowDuplicates ? u"scan+dup"_qs : u"scan"_qs); }
    void stopScan() override { calls.append(u"stop"_qs); }
    void connect(const QUuid &id) override { calls.append(u"connect "_qs + name(id)); }
    void cancelConnection(const QUuid &id) override
    {
        calls.append(u"cancel "_qs + name(id));
        connectedIds.remove(id);
    }
    void discoverServices(const QUuid &id) override { calls.append(u"services "_qs + name(id)); }
    void discoverCharacteristics(const QUuid &id) override
    {
        calls.append(u"characteristics "_qs + name(id));
    }
    void subscribeToAudio(const QUuid &id) override { calls.append(u"subscribe "_qs + name(id)); }
    void writeCommand(const QUuid &id, const QByteArray &packet) override
    {
        calls.append(u"write "_qs + name(id));
        written.append(packet);
    }
    bool isConnected(const QUuid &id) const override { return connectedIds.contains(id); }
    std::optional<QString> peripheralName(const QUuid &id) const override
    {
        return names.contains(id) ? std::optional(names.value(id)) : std::nullopt;
    }
    qsizetype maximumWrite(const QUuid &) const override { return 20; }

    static QString name(const QUuid &id) { return id == boardA ? u"A"_qs : u"B"_qs; }

    // The whole way from connection to subscription, as a board that pairs does it.
    void pairs(const QUuid &id)
    {
        connectedIds.insert(id);
        delegate.connected(id);
        delegate.servicesDiscovered(id, true);
        delegate.characteristicsDiscovered(id, true, true);
        delegate.notificationStateUpdated(id, std::nullopt);
    }

    KavriCentralDelegate &delegate;
    KavriCentralState radio = KavriCentralState::poweredOn;
    QStringList calls;
    QList<QByteArray> written;
    QSet<QUuid> connectedIds;
    QHash<QUuid, QString> names;
};

struct Harness {
    std::shared_ptr<Platform::Preferences> preferences = std::make_shared<Platform::Preferences>();
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QList<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    QList<KavriBoardEvent> events;
    FakeCentral *central = nullptr;
    bool bluetooth = true;
    std::unique_ptr<KavriMacBridge> bridge;

    KavriMacBridge &start()
    {
        KavriMacBridge::Dependencies dependencies;
        dependencies.preferences = preferences;
        dependencies.now = [this] { return now; };
        dependencies.after = [this](std::chrono::milliseconds delay, QObject *,
                                    std::function<void()> action) {
            timers.append({delay, std::move(action)});
        };
        dependencies.hostName = [] { return std::optional<QString>(u"  Ada’s laptop "_qs); };
        dependencies.onEvent = [this](const KavriBoardEvent &event) { events.append(event); };
        dependencies.makeCentral = [this](KavriCentralDelegate &delegate) -> std::unique_ptr<KavriCentral> {
            if (!bluetooth)
                return nullptr;
            auto made = std::make_unique<FakeCentral>(delegate);
            central = made.get();
            return made;
        };
        bridge = std::make_unique<KavriMacBridge>(std::move(dependencies));
        return *bridge;
    }
    void fireTimers()
    {
        const auto due = timers;
        timers.clear();
        for (const auto &timer : due)
            timer.second();
    }
    KavriCentralDelegate &delegate() { return central->delegate; }
};

} // namespace

TEST(KavriMacBridge, ManualScanListsBoardsAndEndsAfterTwelveSeconds)
{
    Harness h;
    KavriMacBridge &bridge = h.start();
    bridge.findNearby();
    EXPECT_EQ(h.preferences->boolValue(KavriMacBridge::enabledKey), true);
    EXPECT_TRUE(bridge.isScanning());
    EXPECT_EQ(bridge.state(), u"Looking for nearby Tarsel Kavri…"_qs);
    ASSERT_EQ(h.timers.size(), 1);
    EXPECT_EQ(h.timers[0].first, 12s);
    EXPECT_EQ(h.central->calls, QStringList{u"scan"_qs});

    h.central->names[boardB] = u"Desk board"_qs;
    h.delegate().discovered(boardA, u"Kavri 1"_qs, pairingMode, -50);
    h.delegate().discovered(boardB, std::nullopt, std::nullopt, -90);
    h.delegate().discovered(boardA, u"Kavri renamed"_qs, pairingMode, -40);
    h.delegate().discovered(QUuid::createUuid(), std::nullopt, std::nullopt, -60);
    ASSERT_EQ(bridge.boards().size(), 3);
    EXPECT_EQ(bridge.boards()[0], (KavriNearbyBoard{boardA, u"Kavri 1"_qs}));
    EXPECT_EQ(bridge.boards()[1].name, u"Desk board"_qs);
    EXPECT_EQ(bridge.boards()[2].name, u"Tarsel Kavri"_qs);
    EXPECT_FALSE(bridge.nearby()); // a manual scan offers nothing by itself
    h.fireTimers();
    EXPECT_FALSE(bridge.isScanning());
    EXPECT_EQ(h.central->calls.last(), u"stop"_qs);
    EXPECT_EQ(bridge.state(), u"Looking for nearby Tarsel Kavri…"_qs);

    // Nothing found.
    bridge.findNearby();
    EXPECT_TRUE(bridge.boards().isEmpty());
    h.fireTimers();
    EXPECT_EQ(bridge.state(), u"No board found. Put it in pairing mode and bring it closer."_qs);

    // While a board is connected the scan runs on after the twelve seconds.
    bridge.findNearby();
    h.delegate().discovered(boardA, u"Kavri 1"_qs, pairingMode, -50);
    bridge.connect(boardA);
    h.central->pairs(boardA);
    bridge.findNearby();
    EXPECT_TRUE(bridge.boards().isEmpty());
    h.fireTimers();
    EXPECT_TRUE(bridge.isScanning());
}

TEST(KavriMacBridge, RadioStatesAndNoBluetooth)
{
    Harness h;
    h.bluetooth = false;
    KavriMacBridge &none = h.start();
    none.findNearby();
    EXPECT_EQ(none.state(), u"This computer doesn't support Bluetooth Low Energy."_qs);

    Harness radio;
    KavriMacBridge &bridge = radio.start();
    bridge.appBecameActive(); // not enabled yet: nothing
    EXPECT_EQ(radio.central, nullptr);
    bridge.findNearby();
    radio.fireTimers();
    radio.central->radio = KavriCentralState::unknown;
    bridge.findNearby();
    EXPECT_EQ(bridge.state(), u"Bluetooth is starting…"_qs);
    radio.central->radio = KavriCentralState::poweredOff;
    radio.delegate().centralStateChanged();
    EXPECT_EQ(bridge.state(), u"Turn on Bluetooth to use Tarsel Kavri."_qs);
    // Automatic detection waits for the radio.
    bridge.appBecameActive();
    EXPECT_TRUE(bridge.autoDetecting());
    EXPECT_FALSE(radio.central->calls.contains(u"scan+dup"_qs));
    radio.central->radio = KavriCentralState::poweredOn;
    radio.delegate().centralStateChanged();
    EXPECT_EQ(bridge.state(), u"Bluetooth is on"_qs);
    EXPECT_EQ(radio.central->calls.last(), u"scan+dup"_qs);
    bridge.appResignedActive();
    EXPECT_FALSE(bridge.autoDetecting());
    EXPECT_EQ(radio.central->calls.last(), u"stop"_qs);
}

TEST(KavriMacBridge, NearbyOfferConnectsSnoozesAndRemembersThePairing)
{
    Harness h;
    h.preferences->setDictionary(
        KavriMacBridge::pairedKey,
        nlohmann::json{
            {"ids", {"not-a-uuid", boardB.toString(QUuid::WithoutBraces).toUpper().toStdString()}}});
    KavriMacBridge &bridge = h.start();
    EXPECT_EQ(bridge.policy().paired(), QSet<QUuid>{boardB});
    h.preferences->setBool(KavriMacBridge::enabledKey, true);
    bridge.appBecameActive();
    EXPECT_EQ(h.central->calls, QStringList{u"scan+dup"_qs});

    h.delegate().discovered(boardB, u"Paired one"_qs, pairingMode, -40); // already paired
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -71);      // too far
    EXPECT_FALSE(bridge.nearby());
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -60);
    ASSERT_TRUE(bridge.nearby());
    EXPECT_EQ(bridge.nearby()->id, boardA);
    EXPECT_EQ(h.central->calls.last(), u"stop"_qs);

    // Closing the offer snoozes the board for ten minutes and scans again.
    bridge.closeNearby();
    EXPECT_FALSE(bridge.nearby());
    EXPECT_EQ(h.central->calls.last(), u"scan+dup"_qs);
    h.now = h.now.addSecs(599);
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -60);
    EXPECT_FALSE(bridge.nearby());
    h.now = h.now.addSecs(1);
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -60);
    ASSERT_TRUE(bridge.nearby());

    bridge.connectNearby();
    EXPECT_EQ(bridge.nearbyPhase().kind, Kind::connecting);
    EXPECT_EQ(bridge.state(), u"Connecting… enter the code shown on the board when this computer asks."_qs);
    h.central->connectedIds.insert(boardA);
    h.delegate().connected(boardA);
    EXPECT_EQ(bridge.state(), u"Pairing… enter the code shown on the board."_qs);
    h.delegate().servicesDiscovered(boardA, true);
    h.delegate().characteristicsDiscovered(boardA, true, true);
    h.delegate().notificationStateUpdated(boardA, std::nullopt);
    EXPECT_EQ(bridge.connectedName(), u"Kavri"_qs);
    EXPECT_EQ(bridge.nearbyPhase().kind, Kind::connected);
    EXPECT_EQ(bridge.state(), u"Connected · hold the board's button to speak"_qs);
    // The host name goes to the board first.
    ASSERT_EQ(h.central->written.size(), 1);
    EXPECT_EQ(h.central->written[0], QByteArray("\x20") + u"Ada’s laptop"_qs.toUtf8());
    const auto stored = h.preferences->dictionaryValue(KavriMacBridge::pairedKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at("ids").size(), 2u);
    EXPECT_TRUE(stored->dump().find(boardA.toString(QUuid::WithoutBraces).toUpper().toStdString()) !=
                std::string::npos);

    // Closed after the connection: neither snoozed nor disconnected.
    bridge.closeNearby();
    EXPECT_EQ(bridge.connectedName(), u"Kavri"_qs);
    EXPECT_FALSE(bridge.policy().dismissed().contains(boardA));
    EXPECT_FALSE(h.central->calls.contains(u"cancel A"_qs));

    // A restart reads both boards back.
    Harness again;
    again.preferences = h.preferences;
    EXPECT_EQ(again.start().policy().paired(), (QSet<QUuid>{boardA, boardB}));
}

TEST(KavriMacBridge, WritesGoOneAtATimeAndWaitForTheNextConnection)
{
    Harness h;
    KavriMacBridge &bridge = h.start();
    bridge.findNearby();
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -50);
    bridge.connect(boardA);
    h.central->pairs(boardA);
    ASSERT_EQ(h.central->written.size(), 1); // the host name, in flight
    bridge.enqueue({"one", "two"});
    EXPECT_EQ(h.central->written.size(), 1);
    h.delegate().valueWritten(boardA, KavriLinkError{KavriLinkError::Domain::attribute, 3, u"x"_qs});
    EXPECT_EQ(h.central->written.last(), QByteArray("one")); // a failed write is not retried
    h.delegate().valueWritten(boardA, std::nullopt);
    EXPECT_EQ(h.central->written.last(), QByteArray("two"));
    h.delegate().valueWritten(boardA, std::nullopt);
    EXPECT_EQ(h.central->written.size(), 3);

    // The board's capture packets become events for the voice half.
    h.delegate().valueUpdated(boardA, QByteArray("\x01"));
    h.delegate().valueUpdated(boardA, QByteArray::fromHex("0200000001") + "pcm!");
    h.delegate().valueUpdated(boardA, QByteArray("\x03"));
    ASSERT_EQ(h.events.size(), 2);
    EXPECT_EQ(h.events[1], KavriBoardEvent(KavriBoardEventCase::Clip{"pcm!"}));

    // Disconnected with an error: the queue is emptied; a reply queued afterwards waits for the next
    // subscription and goes out before the host name.
    bridge.enqueue({"lost"});
    h.central->connectedIds.remove(boardA);
    h.delegate().disconnected(boardA, KavriLinkError{KavriLinkError::Domain::bluetooth, 7, u"gone"_qs});
    EXPECT_EQ(bridge.state(), u"The board disconnected."_qs);
    EXPECT_FALSE(bridge.connectedName());
    EXPECT_TRUE(bridge.pendingWrites().isEmpty());
    bridge.enqueue({"reply"});
    EXPECT_EQ(bridge.pendingWrites(), QList<QByteArray>{"reply"});
    bridge.connect(boardA);
    h.central->pairs(boardA);
    EXPECT_EQ(h.central->written.last(), QByteArray("reply"));
    h.delegate().valueWritten(boardA, std::nullopt);
    EXPECT_EQ(h.central->written.last().at(0), '\x20');
}

TEST(KavriMacBridge, FailuresHaveTheirSentences)
{
    using Domain = KavriLinkError::Domain;
    const std::pair<std::optional<KavriLinkError>, QString> cases[] = {
        {std::nullopt, u"Couldn't connect. Bring the board closer and try again."_qs},
        {KavriLinkError{Domain::bluetooth, 6, {}},
         u"Pairing timed out. Enter the code shown on the board, then try again."_qs},
        {KavriLinkError{Domain::bluetooth, 15, {}},
         u"Pairing timed out. Enter the code shown on the board, then try again."_qs},
        {KavriLinkError{Domain::bluetooth, 11, {}},
         u"The board is connected to another device. Disconnect it there, then try again."_qs},
        {KavriLinkError{Domain::bluetooth, 14, {}},
         u"The board and this computer have mismatched pairings. On the board, tap Device, then Forget. Then "
         u"remove "
         u"Tarsel Kavri in Settings → Bluetooth and try again."_qs},
        {KavriLinkError{Domain::attribute, 15, {}},
         u"Pairing didn't finish. Check the code on the board and try again."_qs},
        {KavriLinkError{Domain::attribute, 5, {}},
         u"Pairing didn't finish. Check the code on the board and try again."_qs},
        {KavriLinkError{Domain::attribute, 6, u"Request not supported"_qs},
         u"Couldn't connect: Request not supported"_qs},
        {KavriLinkError{Domain::other, 6, u"Authentication failed"_qs},
         u"Couldn't connect: Authentication failed"_qs},
    };
    for (const auto &[error, sentence] : cases)
        EXPECT_EQ(KavriMacBridge::pairingFailure(error), sentence);

    Harness h;
    KavriMacBridge &bridge = h.start();
    h.preferences->setBool(KavriMacBridge::enabledKey, true);
    bridge.appBecameActive();
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -50);
    bridge.connectNearby();
    h.delegate().failedToConnect(boardA, KavriLinkError{Domain::bluetooth, 11, {}});
    EXPECT_EQ(bridge.nearbyPhase(),
              (KavriNearbyPhase{
                  Kind::failed,
                  u"The board is connected to another device. Disconnect it there, then try again."_qs}));
    bridge.connectNearby();
    h.central->connectedIds.insert(boardA);
    h.delegate().connected(boardA);
    h.delegate().servicesDiscovered(boardA, false);
    EXPECT_EQ(bridge.state(), u"This board doesn't offer the Tarsel Kavri service."_qs);
    h.delegate().disconnected(boardA, std::nullopt);
    EXPECT_EQ(bridge.state(), u"Disconnected"_qs);
    EXPECT_EQ(
        bridge.nearbyPhase(),
        (KavriNearbyPhase{Kind::failed, u"Couldn't connect. Bring the board closer and try again."_qs}));
    // Closing while connecting cancels the connection and snoozes the board.
    bridge.connectNearby();
    bridge.closeNearby();
    EXPECT_EQ(h.central->calls.filter(u"cancel A"_qs).size(), 1);
    EXPECT_TRUE(bridge.policy().dismissed().contains(boardA));
    EXPECT_EQ(bridge.state(), u"Disconnected"_qs);
}

TEST(KavriMacBridge, ConnectingAnotherBoardLetsTheFirstGo)
{
    Harness h;
    KavriMacBridge &bridge = h.start();
    bridge.findNearby();
    h.delegate().discovered(boardA, u"First"_qs, pairingMode, -50);
    h.delegate().discovered(boardB, u"Second"_qs, pairingMode, -50);
    bridge.connect(boardA);
    h.central->connectedIds.insert(boardA);
    h.delegate().connected(boardA); // still pairing
    bridge.connect(boardB);
    EXPECT_TRUE(h.central->calls.contains(u"cancel A"_qs));
    h.central->pairs(boardB);
    EXPECT_EQ(bridge.connectedName(), u"Second"_qs);
    h.delegate().valueUpdated(boardB, QByteArray("\x01"));
    h.delegate().valueUpdated(boardB, QByteArray::fromHex("0200000002") + "ab");

    // Late reports of the first board touch nothing of the second's link.
    h.delegate().notificationStateUpdated(boardA, std::nullopt);
    h.delegate().disconnected(boardA, KavriLinkError{KavriLinkError::Domain::bluetooth, 7, u"gone"_qs});
    h.delegate().valueUpdated(boardA, QByteArray("\x01"));
    EXPECT_EQ(bridge.connectedName(), u"Second"_qs);
    EXPECT_EQ(bridge.state(), u"Connected · hold the board's button to speak"_qs);
    EXPECT_FALSE(bridge.policy().paired().contains(boardA));
    h.delegate().valueUpdated(boardB, QByteArray::fromHex("0200000102") + "cd");
    h.delegate().valueUpdated(boardB, QByteArray("\x03"));
    ASSERT_FALSE(h.events.isEmpty());
    EXPECT_EQ(h.events.last(), KavriBoardEvent(KavriBoardEventCase::Clip{"abcd"}));
    // Connecting an unknown board does nothing.
    const auto calls = h.central->calls.size();
    bridge.connect(QUuid::createUuid());
    EXPECT_EQ(h.central->calls.size(), calls);
}
