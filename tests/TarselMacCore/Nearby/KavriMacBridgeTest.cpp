/*
 * Drives the Bluetooth bridge to the boards without a radio: a fake central records what the
 * bridge asks, and the test plays the board by calling the bridge's delegate methods. Clock and
 * timers stand still until a test moves them. The later tests add a speech recogniser and a link
 * service, so that capture packets become a clip, the clip a draft, and the reply to the draft
 * packets again. Only one write is in flight at a time, so the next packet shows up only after the
 * test reports the last one with valueWritten.
 */
#include "TarselMacCore/Nearby/KavriMacBridge.h"

#include "Platform/PocketSphinxRecognizer.h"
#include "Platform/Preferences.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "ZuzodozizOrir/Kavri/KavriFollowAlong.h"
#include "ZuzodozizOrir/Speech/SpeechRecognizer.h"
#include "support/SpokenFixture.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/RequiredTools.h"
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
    // The delegate is the bridge's receiving side; it is kept so that tests can report radio
    // events through it.
    explicit FakeCentral(KavriCentralDelegate &delegate)
        : delegate(delegate)
    {
    }
    // Changing `radio` tells the bridge nothing by itself. A test that wants a reaction calls
    // centralStateChanged afterwards.
    KavriCentralState state() const override { return radio; }
    // The log keeps the two kinds of scan apart: a manual search asks for a plain scan, automatic
    // detection for one with duplicates, which it needs to see the same board again at a better
    // signal.
    void scan(bool allowDuplicates) override { calls.append(allowDuplicates ? u"scan+dup"_qs : u"scan"_qs); }
    void stopScan() override { calls.append(u"stop"_qs); }
    // Only the request is noted. The connection comes about when the test adds the id to
    // connectedIds and calls connected.
    void connect(const QUuid &id) override { calls.append(u"connect "_qs + name(id)); }
    void cancelConnection(const QUuid &id) override
    {
        // The id leaves the connected set at once, but no disconnected report follows; a test that
        // needs one sends it itself, as late as it likes.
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
        // A packet in `written` has been handed over, not acknowledged. The bridge holds back the
        // next one until valueWritten.
        calls.append(u"write "_qs + name(id));
        written.append(packet);
    }
    bool isConnected(const QUuid &id) const override { return connectedIds.contains(id); }
    std::optional<QString> peripheralName(const QUuid &id) const override
    {
        // No entry means no known name, which is different from an empty one and sends the bridge
        // to its default name.
        return names.contains(id) ? std::optional(names.value(id)) : std::nullopt;
    }
    // With 20 bytes per write, a reply packet carries 15 bytes of text after its five-byte header.
    qsizetype maximumWrite(const QUuid &) const override { return 20; }

    // Every id but boardA is logged as B, so log checks by name suit only these two boards.
    static QString name(const QUuid &id) { return id == boardA ? u"A"_qs : u"B"_qs; }

    // The whole way from connection to subscription, as a board that pairs does it.
    void pairs(const QUuid &id)
    {
        // The id goes in before the report, so that isConnected already agrees if the bridge asks
        // while handling it. The reports below keep the order of a real link: connection,
        // services, characteristics, subscription.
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

// Stands in for the surroundings of the bridge. The callbacks made in start capture `this`, so a
// harness must stay where it is while its bridge lives. The bridge is declared after the clock,
// timers and events they use and is therefore destroyed before them.
struct Harness {
    std::shared_ptr<Platform::Preferences> preferences = std::make_shared<Platform::Preferences>();
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    // Delay and action of each timer the bridge asked for, in the order of asking.
    QList<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    QList<KavriBoardEvent> events;
    // Not owned, and null until the bridge asks for its central, which it does not do in start.
    // Calling delegate() before that would follow a null pointer.
    FakeCentral *central = nullptr;
    bool bluetooth = true;
    std::unique_ptr<KavriMacBridge> bridge;
    // Runs last in start, so it can replace any default set there.
    std::function<void(KavriMacBridge::Dependencies &)> adjust;

    KavriMacBridge &start()
    {
        KavriMacBridge::Dependencies dependencies;
        dependencies.preferences = preferences;
        // Reads the member on each call, so a test moves time by assigning `now`.
        dependencies.now = [this] { return now; };
        // The context object is ignored and the action only stored; nothing runs until fireTimers.
        dependencies.after = [this](std::chrono::milliseconds delay, QObject *,
                                    std::function<void()> action) {
            timers.append({delay, std::move(action)});
        };
        dependencies.hostName = [] { return std::optional<QString>(u"  Ada’s laptop "_qs); };
        dependencies.onEvent = [this](const KavriBoardEvent &event) { events.append(event); };
        dependencies.makeCentral = [this](KavriCentralDelegate &delegate) -> std::unique_ptr<KavriCentral> {
            if (!bluetooth)
                return nullptr;
            // The plain pointer is taken before ownership goes to the caller.
            auto made = std::make_unique<FakeCentral>(delegate);
            central = made.get();
            return made;
        };
        if (adjust)
            adjust(dependencies);
        bridge = std::make_unique<KavriMacBridge>(std::move(dependencies));
        return *bridge;
    }
    void fireTimers()
    {
        // The list is copied and emptied first, because an action may set a new timer. That one
        // then waits for the next call instead of changing the list under the loop. Delays are not
        // looked at: whatever is stored fires.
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
    // Searching by hand is what switches the feature on; without this key appBecameActive does
    // nothing.
    EXPECT_EQ(h.preferences->boolValue(KavriMacBridge::enabledKey), true);
    EXPECT_TRUE(bridge.isScanning());
    EXPECT_EQ(bridge.state(), u"Looking for nearby Tarsel Kavri…"_qs);
    ASSERT_EQ(h.timers.size(), 1);
    EXPECT_EQ(h.timers[0].first, 12s);
    EXPECT_EQ(h.central->calls, QStringList{u"scan"_qs});

    // Three sources for a name, in this order: the advertised one, the one the central knows, then
    // the fixed default. Board B gets the second, the random id below the third.
    h.central->names[boardB] = u"Desk board"_qs;
    h.delegate().discovered(boardA, u"Kavri 1"_qs, pairingMode, -50);
    h.delegate().discovered(boardB, std::nullopt, std::nullopt, -90);
    // A second sighting of a known board neither adds a row nor changes its name.
    h.delegate().discovered(boardA, u"Kavri renamed"_qs, pairingMode, -40);
    // Neither the missing data nor the weak signal of -90 keeps a board off the manual list.
    h.delegate().discovered(QUuid::createUuid(), std::nullopt, std::nullopt, -60);
    ASSERT_EQ(bridge.boards().size(), 3);
    EXPECT_EQ(bridge.boards()[0], (KavriNearbyBoard{boardA, u"Kavri 1"_qs}));
    EXPECT_EQ(bridge.boards()[1].name, u"Desk board"_qs);
    EXPECT_EQ(bridge.boards()[2].name, u"Tarsel Kavri"_qs);
    EXPECT_FALSE(bridge.nearby()); // a manual scan offers nothing by itself
    h.fireTimers();
    EXPECT_FALSE(bridge.isScanning());
    EXPECT_EQ(h.central->calls.last(), u"stop"_qs);
    // With boards on the list the sentence stays as it was; the one for an empty result is checked
    // further down.
    EXPECT_EQ(bridge.state(), u"Looking for nearby Tarsel Kavri…"_qs);

    // Nothing found.
    bridge.findNearby();
    // A new search starts from an empty list, so the boards of the last one do not hide that
    // nothing was found.
    EXPECT_TRUE(bridge.boards().isEmpty());
    h.fireTimers();
    EXPECT_EQ(bridge.state(), u"No board found. Put it in pairing mode and bring it closer."_qs);

    // While a board is connected the scan runs on after the twelve seconds.
    bridge.findNearby();
    h.delegate().discovered(boardA, u"Kavri 1"_qs, pairingMode, -50);
    bridge.connect(boardA);
    h.central->pairs(boardA);
    bridge.findNearby();
    // The list is emptied even while a board is connected, and the link itself is left alone.
    EXPECT_TRUE(bridge.boards().isEmpty());
    h.fireTimers();
    EXPECT_TRUE(bridge.isScanning());
}

TEST(KavriMacBridge, RadioStatesAndNoBluetooth)
{
    Harness h;
    // Makes makeCentral return null, which the bridge has to turn into a sentence.
    h.bluetooth = false;
    KavriMacBridge &none = h.start();
    none.findNearby();
    EXPECT_EQ(none.state(), u"This computer doesn't support Bluetooth Low Energy."_qs);

    Harness radio;
    KavriMacBridge &bridge = radio.start();
    bridge.appBecameActive(); // not enabled yet: nothing
    EXPECT_EQ(radio.central, nullptr);
    bridge.findNearby();
    // Ends the first scan, so that the next findNearby meets the unknown radio afresh.
    radio.fireTimers();
    radio.central->radio = KavriCentralState::unknown;
    bridge.findNearby();
    EXPECT_EQ(bridge.state(), u"Bluetooth is starting…"_qs);
    radio.central->radio = KavriCentralState::poweredOff;
    radio.delegate().centralStateChanged();
    EXPECT_EQ(bridge.state(), u"Turn on Bluetooth to use Tarsel Kavri."_qs);
    // Automatic detection waits for the radio.
    bridge.appBecameActive();
    // Detection counts as on although no scan is running; the wish is kept and carried out once
    // the radio reports that it is on.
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
    // Stored ids are upper case and without braces. The entry that is no UUID is skipped on
    // reading and does not spoil the valid one beside it.
    h.preferences->setDictionary(
        KavriMacBridge::pairedKey,
        nlohmann::json{
            {"ids", {"not-a-uuid", boardB.toString(QUuid::WithoutBraces).toUpper().toStdString()}}});
    KavriMacBridge &bridge = h.start();
    EXPECT_EQ(bridge.policy().paired(), QSet<QUuid>{boardB});
    // Set by hand, since this test does not go through findNearby.
    h.preferences->setBool(KavriMacBridge::enabledKey, true);
    bridge.appBecameActive();
    EXPECT_EQ(h.central->calls, QStringList{u"scan+dup"_qs});

    h.delegate().discovered(boardB, u"Paired one"_qs, pairingMode, -40); // already paired
    // A signal of -71 is not enough for an offer and -60 is. The data passed is the same in both
    // reports, so the signal alone decides.
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -71);      // too far
    EXPECT_FALSE(bridge.nearby());
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -60);
    ASSERT_TRUE(bridge.nearby());
    EXPECT_EQ(bridge.nearby()->id, boardA);
    // One offer at a time: the scan stops while it is open.
    EXPECT_EQ(h.central->calls.last(), u"stop"_qs);

    // Closing the offer snoozes the board for ten minutes and scans again.
    bridge.closeNearby();
    EXPECT_FALSE(bridge.nearby());
    EXPECT_EQ(h.central->calls.last(), u"scan+dup"_qs);
    // 599 seconds after closing, the snooze still holds; one second more makes 600 and the same
    // report brings the offer back.
    h.now = h.now.addSecs(599);
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -60);
    EXPECT_FALSE(bridge.nearby());
    h.now = h.now.addSecs(1);
    h.delegate().discovered(boardA, u"Kavri"_qs, pairingMode, -60);
    ASSERT_TRUE(bridge.nearby());

    bridge.connectNearby();
    EXPECT_EQ(bridge.nearbyPhase().kind, Kind::connecting);
    EXPECT_EQ(bridge.state(), u"Connecting… enter the code shown on the board when this computer asks."_qs);
    // Played step by step instead of through pairs, so that the sentence shown during pairing can
    // be checked on the way.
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
    // Two, not three: board B was there, board A is new, and the unreadable entry was not written
    // back.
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
    // Both packets queue behind the host name, which nobody has acknowledged yet, so the count
    // below stays at 1.
    bridge.enqueue({"one", "two"});
    EXPECT_EQ(h.central->written.size(), 1);
    // An error frees the line just as success does. If it did not, one failed write would block
    // the rest of the queue.
    h.delegate().valueWritten(boardA, KavriLinkError{KavriLinkError::Domain::attribute, 3, u"x"_qs});
    EXPECT_EQ(h.central->written.last(), QByteArray("one")); // a failed write is not retried
    h.delegate().valueWritten(boardA, std::nullopt);
    EXPECT_EQ(h.central->written.last(), QByteArray("two"));
    h.delegate().valueWritten(boardA, std::nullopt);
    EXPECT_EQ(h.central->written.size(), 3);

    // The board's capture packets become events for the voice half.
    h.delegate().valueUpdated(boardA, QByteArray("\x01"));
    // Sequence 0, index 0 of 1: a whole frame in one packet. Fragments cause no event, so the
    // three packets give two, Listening and Clip.
    h.delegate().valueUpdated(boardA, QByteArray::fromHex("0200000001") + "pcm!");
    h.delegate().valueUpdated(boardA, QByteArray("\x03"));
    ASSERT_EQ(h.events.size(), 2);
    EXPECT_EQ(h.events[1], KavriBoardEvent(KavriBoardEventCase::Clip{"pcm!"}));

    // Disconnected with an error: the queue is emptied; a reply queued afterwards waits for the next
    // subscription and goes out before the host name.
    bridge.enqueue({"lost"});
    // The set is changed by hand because a board that drops out does so without cancelConnection.
    h.central->connectedIds.remove(boardA);
    h.delegate().disconnected(boardA, KavriLinkError{KavriLinkError::Domain::bluetooth, 7, u"gone"_qs});
    EXPECT_EQ(bridge.state(), u"The board disconnected."_qs);
    EXPECT_FALSE(bridge.connectedName());
    EXPECT_TRUE(bridge.pendingWrites().isEmpty());
    // Without a connection the packet is kept, not thrown away: the emptying happens once, at the
    // disconnect.
    bridge.enqueue({"reply"});
    EXPECT_EQ(bridge.pendingWrites(), QList<QByteArray>{"reply"});
    bridge.connect(boardA);
    h.central->pairs(boardA);
    // Only the first packet has gone out so far, and it is the waiting reply. The acknowledgement
    // below then lets the host name follow.
    EXPECT_EQ(h.central->written.last(), QByteArray("reply"));
    h.delegate().valueWritten(boardA, std::nullopt);
    EXPECT_EQ(h.central->written.last().at(0), '\x20');
}

TEST(KavriMacBridge, FailuresHaveTheirSentences)
{
    using Domain = KavriLinkError::Domain;
    // The domain decides what a code means: 15 is a timeout under bluetooth but an unfinished
    // pairing under attribute, and 6 is a timeout only under bluetooth. Whatever has no sentence
    // of its own falls back to the error's text, and text is not searched for hints, as the last
    // case shows. No error at all gives the general sentence.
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
    // A failed attempt keeps the offer open with the reason in it, so connectNearby can be called
    // again without a new discovery.
    h.delegate().failedToConnect(boardA, KavriLinkError{Domain::bluetooth, 11, {}});
    EXPECT_EQ(bridge.nearbyPhase(),
              (KavriNearbyPhase{
                  Kind::failed,
                  u"The board is connected to another device. Disconnect it there, then try again."_qs}));
    bridge.connectNearby();
    h.central->connectedIds.insert(boardA);
    h.delegate().connected(boardA);
    // False means that the board lacks the service. The link is still up at this point, and the
    // report of its end comes separately.
    h.delegate().servicesDiscovered(boardA, false);
    EXPECT_EQ(bridge.state(), u"This board doesn't offer the Tarsel Kavri service."_qs);
    h.delegate().disconnected(boardA, std::nullopt);
    EXPECT_EQ(bridge.state(), u"Disconnected"_qs);
    // State and offer part ways here: an end without an error reads plainly as disconnected, while
    // the offer, which was still connecting, counts it as a failure.
    EXPECT_EQ(
        bridge.nearbyPhase(),
        (KavriNearbyPhase{Kind::failed, u"Couldn't connect. Bring the board closer and try again."_qs}));
    // Closing while connecting cancels the connection and snoozes the board.
    bridge.connectNearby();
    bridge.closeNearby();
    // Counted over the whole test, so the two failed attempts before asked for no cancel of their
    // own.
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
    // Board A has no subscription yet, so it has no connected name, but its attempt must still be
    // cancelled before B can take over.
    bridge.connect(boardB);
    EXPECT_TRUE(h.central->calls.contains(u"cancel A"_qs));
    h.central->pairs(boardB);
    EXPECT_EQ(bridge.connectedName(), u"Second"_qs);
    h.delegate().valueUpdated(boardB, QByteArray("\x01"));
    // Index 0 of 2: the frame is left open on purpose, so that a stray packet from board A could
    // do damage.
    h.delegate().valueUpdated(boardB, QByteArray::fromHex("0200000002") + "ab");

    // Late reports of the first board touch nothing of the second's link.
    const QString before = bridge.state();
    h.delegate().notificationStateUpdated(boardA, std::nullopt);
    h.delegate().disconnected(boardA, KavriLinkError{KavriLinkError::Domain::bluetooth, 7, u"gone"_qs});
    // A start packet clears an open frame. If it were taken from the wrong board, the \"ab\"
    // received from board B would be lost.
    h.delegate().valueUpdated(boardA, QByteArray("\x01"));
    EXPECT_EQ(bridge.connectedName(), u"Second"_qs);
    EXPECT_EQ(bridge.state(), before);
    // The late subscription report must not count as a pairing either, or board A would be stored
    // and not offered again.
    EXPECT_FALSE(bridge.policy().paired().contains(boardA));
    // Index 1 of 2 completes frame 0. The clip \"abcd\" below shows that the first half survived
    // the reports from board A.
    h.delegate().valueUpdated(boardB, QByteArray::fromHex("0200000102") + "cd");
    h.delegate().valueUpdated(boardB, QByteArray("\x03"));
    ASSERT_FALSE(h.events.isEmpty());
    EXPECT_EQ(h.events.last(), KavriBoardEvent(KavriBoardEventCase::Clip{"abcd"}));
    // Connecting an unknown board does nothing.
    const auto calls = h.central->calls.size();
    // This id was not discovered in the last search, so no call reaches the central.
    bridge.connect(QUuid::createUuid());
    EXPECT_EQ(h.central->calls.size(), calls);
}

namespace {

// A recogniser that answers what the test scripted, at once.
class ScriptedRecognizer final : public ZuzodozizOrir::SpeechRecognizer {
public:
    // heardAudio belongs to the test and has to outlive the recogniser, which writes to it on each
    // append.
    explicit ScriptedRecognizer(QList<ZuzodozizOrir::SpeechRecognitionResult> answers, QByteArray *heardAudio)
        : m_answers(std::move(answers))
        , m_heardAudio(heardAudio)
    {
    }
    bool isAvailable() override { return true; }
    bool supportsOnDevice() const override { return true; }
    // Keeps session and handler for later; no answer is given before endAudio.
    void begin(quint64 session, ResultHandler handler) override
    {
        m_session = session;
        m_handler = std::move(handler);
    }
    void append(const QByteArray &samples) override { m_heardAudio->append(samples); }
    void endAudio() override
    {
        // Works on copies, so the script itself stays unchanged. The real session number replaces
        // the scripted 0, which tests cannot know beforehand. The handler runs inside this call,
        // so the draft exists by the time speak returns. Answers after a final one are delivered
        // too, to show that they are ignored.
        for (ZuzodozizOrir::SpeechRecognitionResult answer : m_answers) {
            answer.session = m_session;
            m_handler(answer);
        }
    }
    void cancel() override {}

private:
    QList<ZuzodozizOrir::SpeechRecognitionResult> m_answers;
    QByteArray *m_heardAudio;
    quint64 m_session = 0;
    ResultHandler m_handler;
};

// A connected board whose clips go to a real link service's inbox.
struct VoiceHarness : Harness {
    std::unique_ptr<TarselOSLinkService> link;
    QList<ZuzodozizOrir::SpeechRecognitionResult> answers;
    bool recognizerAvailable = true;
    QByteArray heardAudio;
    // If set, it replaces the scripted recogniser, as the test with real speech does.
    std::function<std::unique_ptr<ZuzodozizOrir::SpeechRecognizer>()> recognizer;

    // Leaves a board that is subscribed and has an empty write record. The service is built first,
    // since the bridge gets a pointer to it. Everything a test wants to differ from the start,
    // such as `recognizer`, must be set before this call.
    KavriMacBridge &connectBoard()
    {
        TarselOSLinkService::Dependencies dependencies;
        dependencies.fixtureOnly = true;
        link = std::make_unique<TarselOSLinkService>(std::move(dependencies));
        extraLink = link.get();
        KavriMacBridge &bridge = startWith([this](KavriMacBridge::Dependencies &d) {
            d.link = extraLink;
            d.makeRecognizer =
                recognizer ? recognizer : [this]() -> std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> {
                // Availability and answers are read when a recogniser is made, so a test can
                // change `answers` between two clips.
                if (!recognizerAvailable)
                    return nullptr;
                return std::make_unique<ScriptedRecognizer>(answers, &heardAudio);
            };
        });
        bridge.findNearby();
        delegate().discovered(boardA, u"Desk Kavri"_qs, pairingMode, -50);
        bridge.connect(boardA);
        central->pairs(boardA);
        // Frees the line after the host name. With the record cleared below, later checks see only
        // what the voice half sends.
        delegate().valueWritten(boardA, std::nullopt); // the host name
        central->written.clear();
        return bridge;
    }
    // One capture of `pcm`, cut into packets of at most 180 bytes, one fragment per frame.
    void speak(const QByteArray &pcm)
    {
        delegate().valueUpdated(boardA, QByteArray("\x01"));
        std::uint16_t sequence = 0;
        // 175 bytes of PCM and five of header make 180. A clip of 1000 bytes takes six packets,
        // the last with 1000 - 5 * 175 = 125. Numbering starts at 0 for each capture, which works
        // because the start packet comes first.
        for (qsizetype at = 0; at < pcm.size(); at += 175, ++sequence) {
            QByteArray packet;
            packet.append(char(2));
            packet.append(char(sequence & 0xff));
            packet.append(char(sequence >> 8));
            packet.append(char(0));
            packet.append(char(1));
            delegate().valueUpdated(boardA, packet + pcm.mid(at, 175));
        }
        delegate().valueUpdated(boardA, QByteArray("\x03"));
    }
    // Every packet written so far, each write acknowledged.
    QList<QByteArray> flushWrites()
    {
        // Two reasons to go on: packets still queued, or one handed over but not acknowledged. The
        // count is noted before the acknowledgement, because that may hand over the next packet at
        // once. The list returned goes back to connectBoard, so a second call includes the packets
        // of the first.
        while (!bridge->pendingWrites().isEmpty() || central->written.size() > acknowledged) {
            acknowledged = central->written.size();
            delegate().valueWritten(boardA, std::nullopt);
        }
        return central->written;
    }
    KavriMacBridge &startWith(std::function<void(KavriMacBridge::Dependencies &)> adjusting)
    {
        adjust = std::move(adjusting);
        return start();
    }

    TarselOSLinkService *extraLink = nullptr;
    qsizetype acknowledged = 0;
};

// Samples swing between 8000 and -8000, a peak of about 0.24 and so well above the silence line
// near 0.01. Two bytes per sample, low byte first: -8000 is c0 e0. An odd byte count is rounded
// down.
QByteArray loud(qsizetype bytes)
{
    QByteArray pcm;
    for (qsizetype i = 0; i < bytes / 2; ++i) {
        const qint16 sample = (i % 2) ? 8000 : -8000;
        pcm.append(char(sample & 0xff));
        pcm.append(char((sample >> 8) & 0xff));
    }
    return pcm;
}

// The status packet as the board gets it: kind 0x30, one byte for the stage, then the text without
// a length or an end mark.
QByteArray status(int stage, const QByteArray &text)
{
    return QByteArray("\x30") + char(stage) + text;
}

} // namespace

TEST(KavriMacBridgeVoice, AClipBecomesADraftAndItsReplyGoesBackToTheBoard)
{
    using ZuzodozizOrir::SpeechRecognitionResult;
    VoiceHarness h;
    // An interim result, the final one and a straggler. Only the final text may become a draft,
    // trimmed, and the straggler must not add a second.
    h.answers = {SpeechRecognitionResult{0, u"call"_qs, false, std::nullopt},
                 SpeechRecognitionResult{0, u"  Call Anna \n"_qs, true, std::nullopt},
                 SpeechRecognitionResult{0, u"too late"_qs, true, std::nullopt}};
    KavriMacBridge &bridge = h.connectBoard();
    const QByteArray clip = loud(1000);
    h.speak(clip);
    // The recogniser gets the PCM bytes as the board sent them, put together from six packets.
    EXPECT_EQ(h.heardAudio, clip);
    ASSERT_EQ(h.link->incomingDrafts().size(), 1);
    const TarselOSIncomingDraft draft = h.link->incomingDrafts()[0];
    EXPECT_EQ(draft.text, u"Call Anna"_qs);
    EXPECT_EQ(draft.deviceName, u"Desk Kavri"_qs);
    EXPECT_EQ(bridge.state(), u"Heard: “Call Anna”. Review it in Ask Tarsel, then press Send."_qs);
    EXPECT_EQ(bridge.lastHeard(), u"Call Anna"_qs);
    EXPECT_EQ(h.flushWrites(), QList<QByteArray>{status(1, "Call Anna")});

    // The reply goes back in packets of W - 5 bytes (W = 20 here).
    const QString reply = u"Anna is free at three; shall I book it?"_qs;
    h.link->complete(draft.id, reply);
    const QList<QByteArray> written = h.flushWrites();
    // One status from before and three reply packets: the reply has 39 bytes, which makes 15 + 15
    // + 9.
    ASSERT_EQ(written.size(), 1 + 3);
    QByteArray text;
    for (qsizetype i = 1; i < written.size(); ++i) {
        EXPECT_EQ(written[i].at(0), '\x10');
        EXPECT_LE(written[i].size(), 20);
        text.append(written[i].sliced(5));
    }
    EXPECT_EQ(written[1].size(), 20);
    EXPECT_EQ(text, reply.toUtf8());

    // A tap to correct: the board may go ahead, and the next draft names what was misheard.
    bridge.handle(KavriBoardEventCase::Correction{});
    EXPECT_EQ(bridge.state(), u"Go ahead · hold the board's button to speak"_qs);
    EXPECT_FALSE(bridge.lastHeard());
    h.answers = {SpeechRecognitionResult{0, u"Call Hannah"_qs, true, std::nullopt}};
    h.speak(loud(400));
    ASSERT_EQ(h.link->incomingDrafts().size(), 2);
    // The note about the mishearing goes only into the draft. The sentence on the computer and the
    // status for the board carry the bare text.
    EXPECT_EQ(h.link->incomingDrafts()[1].text,
              u"Call Hannah\n\n(Correction: you misheard me before as \"Call Anna\". Ignore that.)"_qs);
    EXPECT_EQ(bridge.state(), u"Heard: “Call Hannah”. Review it in Ask Tarsel, then press Send."_qs);
    const QList<QByteArray> afterCorrection = h.flushWrites();
    // Stage 5 with no text answers the correction. It is looked up with contains because the list
    // also holds the earlier packets.
    EXPECT_TRUE(afterCorrection.contains(status(5, "")));
    EXPECT_EQ(afterCorrection.last(), status(1, "Call Hannah"));
}

TEST(KavriMacBridgeVoice, EachFailureHasItsSentenceAndStatus)
{
    using ZuzodozizOrir::SpeechRecognitionResult;
    using Stage = ZuzodozizOrir::KavriFollowAlong::Stage;
    // One row per way a clip can fail. `sentence` is what the computer shows, `status` the shorter
    // text that goes to the board.
    struct Case {
        const char *name;
        QByteArray clip;
        bool recognizer;
        QList<SpeechRecognitionResult> answers;
        int draftsBefore;
        QString sentence;
        QString status;
    };
    // Also given to the rows for silence, a missing recogniser and a full inbox, so that a clip
    // that wrongly got through would leave a draft and fail the last check.
    const QList<SpeechRecognitionResult> heard{SpeechRecognitionResult{0, u"hello"_qs, true, std::nullopt}};
    const Case cases[] = {
        {"silence", QByteArray(3200, '\0'), true, heard, 0,
         u"The board's microphone sent silence. Check it and try again."_qs, u"Didn't hear anything"_qs},
        {"no recogniser", loud(800), false, heard, 0,
         u"On-device speech recognition isn't available for this language."_qs, u"Speech not available"_qs},
        {"an error",
         loud(800),
         true,
         {SpeechRecognitionResult{0, std::nullopt, false, u"decoder"_qs}},
         0,
         u"Didn't catch that. Hold the board's button and try again."_qs,
         u"Didn't catch that"_qs},
        {"blank text",
         loud(800),
         true,
         {SpeechRecognitionResult{0, u" \n"_qs, true, std::nullopt}},
         0,
         u"Didn't catch that. Hold the board's button and try again."_qs,
         u"Didn't catch that"_qs},
        {"a full inbox", loud(800), true, heard, 8,
         u"Ask Tarsel has too many voice drafts waiting. Use or clear one first."_qs,
         u"Too many drafts waiting"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each row, since drafts, sentences and written packets would
        // otherwise carry over.
        VoiceHarness h;
        h.recognizerAvailable = c.recognizer;
        h.answers = c.answers;
        KavriMacBridge &bridge = h.connectBoard();
        // Eight waiting drafts fill the inbox, so the clip would be the ninth and is refused.
        for (int i = 0; i < c.draftsBefore; ++i)
            h.link->enqueueLocalDraft(u"waiting"_qs, u"Kavri"_qs, {});
        h.speak(c.clip);
        EXPECT_EQ(bridge.state(), c.sentence);
        // Exactly one packet: a failure is reported to the board once, with no heard text before
        // it.
        EXPECT_EQ(h.flushWrites(),
                  QList<QByteArray>{ZuzodozizOrir::KavriFollowAlong::message(Stage::failed, c.status, 18)});
        EXPECT_EQ(h.link->incomingDrafts().size(), c.draftsBefore);
    }
}

TEST(KavriMacBridgeVoice, SpokenFixtureInBoardFragmentsBecomesTheHeardDraft)
{
    // Where the tools are required, their absence is a failure; elsewhere the test is skipped.
    // FAIL leaves the test, so the skip is not reached after it.
    if (!TestSupport::canSpeakFixtures() || !Platform::PocketSphinxRecognizer::make(u"en-US"_qs)) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "flite, sox and the en-US model are needed";
        GTEST_SKIP() << "no flite, sox or en-US model";
    }
    const QByteArray pcm = TestSupport::spokenByFlite(u"set an alarm for seven"_qs);
    ASSERT_FALSE(pcm.isEmpty());
    VoiceHarness h;
    h.recognizer = []() -> std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> {
        return Platform::PocketSphinxRecognizer::make(u"en-US"_qs);
    };
    KavriMacBridge &bridge = h.connectBoard();
    h.speak(pcm);
    // A real recogniser need not be done when speak returns, unlike the scripted one, so the test
    // waits up to a minute. If that fails, the bridge's sentence tells why.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !h.link->incomingDrafts().isEmpty(); }, 60s))
        << bridge.state().toStdString();
    EXPECT_EQ(h.link->incomingDrafts()[0].text, u"set an alarm for seven"_qs);
    EXPECT_EQ(bridge.lastHeard(), u"set an alarm for seven"_qs);
}
