/*
 * Drives the link service end to end over loopback TLS, with its real listener but with key and
 * settings held in memory. Link builds and restarts the service, NearbyLinkPeer plays the phone,
 * and the tests then read the service's state, drafts and keychain directly in the same process.
 * Waits go through waitUntil, which keeps this thread's events moving so that the service can get
 * on with its work. The tests go from pairing to malformed frames, then to openssl as an
 * independent client, and last to two floods: connections that stay at plain TCP, and handshakes
 * without the key.
 */
#include "TarselMacCore/Nearby/TarselOSLinkListener.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "support/MemoryKeychain.h"
#include "support/NearbyLinkFlood.h"
#include "support/NearbyLinkPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/RequiredTools.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;
namespace Protocol = TarselMacCore::TarselOSLinkProtocol;
using TestSupport::NearbyLinkPeer;

namespace {

// Where the service looks for the paired key. startPaired() writes here and the pairing test reads
// here, so it has to be the same item the service uses.
const Platform::KeychainItem keyItem{u"com.tarsel.TarselMac.tarsel-os-link"_qs, u"paired-iphone-psk"_qs};
// The complete answer to malformed input, length header included. Its keys stand in alphabetical
// order, as the link encodes them, because the comparison is byte for byte.
const QByteArray invalidAnswer =
    Protocol::framed(R"({"error":"Invalid local request","kind":"error","version":1})");

// Runs this thread's events while it waits, where a plain sleep would leave the service standing
// still. The condition is tested before the deadline, so one that already holds succeeds at once.
// It is evaluated again after each round of events and should therefore be cheap.
bool waitUntil(const std::function<bool()> &condition, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Returns 0 if the service has no listener, which is also the case after unpairing.
quint16 portOf(const TarselOSLinkService &service)
{
    const auto *listener = qobject_cast<const TarselOSLinkListener *>(service.listener());
    return listener ? listener->port() : 0;
}

// Writes the length with its highest byte first. For 65537 (0x00010001) the shifts by 24, 16, 8
// and 0 leave the bytes 00 01 00 01. Unlike Protocol::framed it does not check the length, so it
// can build the headers that the link has to refuse.
QByteArray header(quint32 length)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(length >> (24 - 8 * i));
    return bytes;
}

// The service with its real listener, over an in-memory keychain and preferences.
struct Link {
    // Preferences and keychain are shared with the service and outlive it. Calling start() again
    // on the same Link is therefore a restart that finds what the previous run stored.
    std::shared_ptr<Platform::Preferences> preferences = std::make_shared<Platform::Preferences>();
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
    std::unique_ptr<TarselOSLinkService> service;

    TarselOSLinkService &start()
    {
        // Ends the old service before the new one is made; any reference that start() returned
        // earlier is invalid from here.
        service.reset();
        TarselOSLinkService::Dependencies dependencies;
        dependencies.preferences = preferences;
        dependencies.keychain = keychain;
        service = std::make_unique<TarselOSLinkService>(std::move(dependencies));
        EXPECT_TRUE(waitUntil([this] { return service->isLoaded(); }));
        return *service;
    }
    NearbyLinkPeer peer(QByteArray key) const
    {
        // The port is asked of this very service through a plain pointer, so the peer is usable
        // until the next start().
        TarselOSLinkService *current = service.get();
        return NearbyLinkPeer(
            u"127.0.0.1"_qs, [current] { return portOf(*current); }, service->endpointID(), std::move(key));
    }
    // A link paired before this run: its key in the keychain, its name in the preferences.
    TarselOSLinkService &startPaired(const QByteArray &key)
    {
        // Key and name both have to be in place before start(), because the service reads them
        // while it loads.
        keychain->put(keyItem, key);
        preferences->setString(TarselOSLinkService::deviceNameKey, u"Test iPhone"_qs);
        return start();
    }
};

} // namespace

// Follows one phone through its whole life: invitation, approval, key change, one draft with its
// result, a restart and unpairing. Each stage relies on the state the stage before it left behind.
TEST(TarselOSLinkLoopback, PairsDraftsAndUnpairsOverTls)
{
    Link link;
    TarselOSLinkService &service = link.start();
    service.startPairing();
    ASSERT_TRUE(service.pairingInviteURL());
    const auto invitation = NearbyLinkPeer::Invitation::fromUrl(service.pairingInviteURL()->toString());
    ASSERT_TRUE(invitation);
    NearbyLinkPeer phone = link.peer(invitation->key);
    ASSERT_NE(portOf(service), 0);

    // Asking to pair does not wait for a decision: the phone is told "waiting" and its name is
    // shown as pending. It has to ask again to learn the outcome.
    const auto waiting = phone.pair(invitation->inviteID, u"Test iPhone"_qs);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(*waiting, Protocol::Response::plain(u"waiting"_qs));
    EXPECT_EQ(service.pendingPairingDeviceName(), u"Test iPhone"_qs);

    service.approvePairing();
    // The same request as before, now answered with the new key. The phone adopts that key and
    // uses it from its next connection on.
    const auto paired = phone.pair(invitation->inviteID, u"Test iPhone"_qs);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->kind, u"paired"_qs);
    ASSERT_TRUE(phone.adoptPairingKey(*paired));
    // The connection closes first; only then does the link switch to the new key.
    ASSERT_TRUE(waitUntil([&] { return service.state() == u"Finishing secure pairing with Test iPhone…"; }));
    // A second peer that still holds the invitation key. Once the link has switched, that key no
    // longer completes a handshake, so an invitation cannot be used again.
    const NearbyLinkPeer withInvitationKey = link.peer(invitation->key);
    const NearbyLinkPeer::Exchange refused = withInvitationKey.exchangeRaw({Protocol::framed(
        QByteArray::fromStdString(withInvitationKey.request(u"pair-ack"_qs).toJson().dump()))});
    EXPECT_FALSE(refused.encrypted);
    EXPECT_TRUE(refused.received.isEmpty());
    // The new key is not stored yet. That waits for the phone's pair-ack, so a phone that never
    // received the key leaves nothing behind in the keychain.
    EXPECT_FALSE(link.keychain->value(keyItem));

    EXPECT_EQ(phone.send(u"pair-ack"_qs), Protocol::Response::plain(u"paired-ack"_qs));
    // The key is already stored when the phone has its acknowledgement, so no wait is needed here.
    EXPECT_EQ(link.keychain->value(keyItem), phone.key());
    EXPECT_EQ(service.state(), u"Paired with Test iPhone"_qs);

    const QString id = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_qs;
    // The text is sent with blanks in front and a line break behind; the stored draft has lost
    // both, while the answer repeats the request ID unchanged.
    EXPECT_EQ(phone.send(u"draft"_qs, id, u"  Water the plants\n"_qs),
              Protocol::Response::withRequestID(u"accepted"_qs, id));
    ASSERT_EQ(service.incomingDrafts().size(), 1);
    EXPECT_EQ(service.incomingDrafts()[0],
              (TarselOSIncomingDraft{id, u"Water the plants"_qs, u"Test iPhone"_qs}));
    // The phone fetches the result by asking for it. Until complete() has been called for this ID
    // the answer is "pending", afterwards it is "complete" with the text.
    EXPECT_EQ(phone.send(u"result"_qs, id), Protocol::Response::withRequestID(u"pending"_qs, id));
    service.complete(id, u"Done: see https://tarsel.example/plants"_qs);
    auto complete = Protocol::Response::withRequestID(u"complete"_qs, id);
    complete.text = u"Done: see https://tarsel.example/plants"_qs;
    EXPECT_EQ(phone.send(u"result"_qs, id), complete);
    EXPECT_EQ(phone.send(u"result-ack"_qs, id), Protocol::Response::withRequestID(u"acknowledged"_qs, id));

    // After a restart the stored key opens the link again.
    TarselOSLinkService &restarted = link.start();
    EXPECT_EQ(restarted.state(), u"Ready for Test iPhone"_qs);
    NearbyLinkPeer again = link.peer(phone.key());
    EXPECT_EQ(again.send(u"pair-ack"_qs), Protocol::Response::plain(u"paired-ack"_qs));

    EXPECT_EQ(again.send(u"unpair"_qs), Protocol::Response::plain(u"unpaired"_qs));
    // The answer goes out before the link forgets the phone, so right after it the state is
    // unchanged. The wait below lets the removal run, after which key and listener are both gone.
    EXPECT_EQ(restarted.state(), u"Ready for Test iPhone"_qs);
    EXPECT_TRUE(waitUntil([&] { return restarted.state() == u"Not paired"; }, 3000));
    EXPECT_FALSE(link.keychain->value(keyItem));
    EXPECT_EQ(restarted.listener(), nullptr);
}

// Sends raw bytes through exchangeRaw, past the checks a well-behaved phone makes. Input that
// breaks the format under the right key gets an encrypted error; an incomplete frame or a failed
// handshake gets silence.
TEST(TarselOSLinkLoopback, AnswersOneWholeFrameAndRefusesWhatIsNotOne)
{
    Link link;
    const QByteArray key(32, 'k');
    TarselOSLinkService &service = link.startPaired(key);
    ASSERT_EQ(service.state(), u"Ready for Test iPhone"_qs);
    const NearbyLinkPeer phone = link.peer(key);
    // Builds a valid draft whose text starts with "Draft" and the first four characters of its ID,
    // so that a frame which is accepted is also recognisable in incomingDrafts().
    const auto draftFrame = [&phone](const QString &id) {
        Protocol::Request draft = phone.request(u"draft"_qs);
        draft.requestID = id;
        draft.text = u"Draft "_qs + id.left(4);
        return Protocol::framed(QByteArray::fromStdString(draft.toJson().dump()));
    };

    // The first four bytes are taken as a length whatever they are: "garb" reads as 0x67617262,
    // far above 65536. The 65537 case sends no payload, so the refusal must come from the header
    // alone and not after waiting for the rest.
    const std::pair<const char *, QByteArray> refused[] = {
        {"garbage", "garbage, not a frame"},
        {"length 0", header(0) + "{}"},
        {"length 65537", header(65537)},
        {"a frame that is not a request", Protocol::framed(R"({"version":1,"kind":"draft"})")},
        {"a frame that is not JSON", Protocol::framed("hello")},
    };
    for (const auto &[name, bytes] : refused) {
        SCOPED_TRACE(name);
        const NearbyLinkPeer::Exchange exchange = phone.exchangeRaw({bytes});
        // The handshake succeeds because the key is right. The error therefore travels encrypted,
        // and the link then closes the connection.
        EXPECT_TRUE(exchange.encrypted);
        EXPECT_EQ(exchange.received, invalidAnswer);
        EXPECT_TRUE(exchange.closedByLink);
    }

    // A frame in many small pieces is assembled and answered once.
    const QString first = u"00000000-0000-4000-8000-000000000001"_qs;
    const QByteArray frame = draftFrame(first);
    QList<QByteArray> pieces;
    // Cuts the frame into pieces of 7 bytes, the last one possibly shorter. The first piece holds
    // the 4-byte header and 3 bytes of payload, so header and payload boundaries do not fall on
    // piece boundaries.
    for (qsizetype at = 0; at < frame.size(); at += 7)
        pieces.append(frame.mid(at, 7));
    // Guards the test itself: with few pieces it would say little about assembling.
    ASSERT_GT(pieces.size(), 10);
    NearbyLinkPeer::Exchange exchange = phone.exchangeRaw(pieces);
    EXPECT_EQ(exchange.received,
              Protocol::framed(Protocol::encode(Protocol::Response::withRequestID(u"accepted"_qs, first))));
    EXPECT_TRUE(exchange.closedByLink);

    // Two frames at once: the first is answered, the second discarded.
    const QString second = u"00000000-0000-4000-8000-000000000002"_qs;
    const QString third = u"00000000-0000-4000-8000-000000000003"_qs;
    // Both frames go out as one piece, so the second has already been sent when the first is
    // answered. One connection serves one request.
    exchange = phone.exchangeRaw({draftFrame(second) + draftFrame(third)});
    EXPECT_EQ(exchange.received,
              Protocol::framed(Protocol::encode(Protocol::Response::withRequestID(u"accepted"_qs, second))));
    // One draft from the pieces and one from the double frame; the third ID is missing because its
    // frame was discarded.
    ASSERT_EQ(service.incomingDrafts().size(), 2);
    EXPECT_EQ(service.incomingDrafts()[1].id, second);

    // A peer that stops before its frame is whole gets no answer.
    exchange = phone.exchangeRaw({draftFrame(third).left(20)}, 300);
    // The handshake went through, so the silence is due to the cut frame: 20 bytes are the header
    // and 16 bytes of payload, less than the header promises.
    EXPECT_TRUE(exchange.encrypted);
    EXPECT_TRUE(exchange.received.isEmpty());

    // Another key, or another identity, fails the handshake with no answer at all.
    const NearbyLinkPeer wrongKey = link.peer(QByteArray(32, 'x'));
    // Same key, but the endpoint ID in capitals: the identity is compared with regard to case.
    const NearbyLinkPeer wrongIdentity(
        u"127.0.0.1"_qs, [&service] { return portOf(service); }, service.endpointID().toUpper(), key);
    for (const NearbyLinkPeer *peer : {&wrongKey, &wrongIdentity}) {
        exchange = peer->exchangeRaw({draftFrame(third)});
        EXPECT_FALSE(exchange.encrypted);
        EXPECT_TRUE(exchange.received.isEmpty());
    }
    // The third draft was sent four times, behind another frame, cut short, under a wrong key and
    // under a wrong identity, and none of them got it in.
    EXPECT_EQ(service.incomingDrafts().size(), 2);
}

// Lets an independent TLS implementation talk to the link, so that the peer helper and the link
// cannot agree on a mistake they share.
TEST(TarselOSLinkLoopback, OpenSslClientsAreAnsweredOverTls12And13)
{
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_qs);
    if (openssl.isEmpty()) {
        // Where the tools are required, a missing openssl is a failure, so the test cannot drop
        // out unnoticed there. Elsewhere it is skipped.
        if (TestSupport::toolsMustBePresent())
            FAIL() << "openssl is needed";
        GTEST_SKIP() << "no openssl";
    }
    Link link;
    const QByteArray key =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    TarselOSLinkService &service = link.startPaired(key);
    Protocol::Request request;
    request.kind = u"pair-ack"_qs;
    request.endpointID = service.endpointID();
    const QByteArray frame = Protocol::framed(QByteArray::fromStdString(request.toJson().dump()));
    const QByteArray answer = Protocol::framed(R"({"kind":"paired-ack","version":1})");

    // Options for openssl, and whether an answer is expected. "-wrong-key" is no openssl option
    // but a mark for this test, taken out again before the client starts.
    const std::pair<QStringList, bool> cases[] = {
        {{u"-tls1_2"_qs, u"-cipher"_qs, u"PSK-AES128-GCM-SHA256"_qs}, true},
        {{u"-tls1_3"_qs}, true},
        {{u"-tls1_2"_qs, u"-cipher"_qs, u"PSK-AES128-GCM-SHA256"_qs, u"-wrong-key"_qs}, false},
    };
    for (const auto &[options, answered] : cases) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        // With -quiet, openssl keeps session details off standard output, which then holds just
        // the link's answer. With -ign_eof it stays connected after its input ends; without it the
        // client could leave before the answer arrives.
        QStringList arguments{
            u"s_client"_qs,      u"-connect"_qs,       u"127.0.0.1:%1"_qs.arg(portOf(service)),
            u"-psk_identity"_qs, service.endpointID(), u"-quiet"_qs,
            u"-ign_eof"_qs};
        QStringList versionOptions = options;
        // removeAll returns how many entries it took out, so this both reads the mark and strips
        // it.
        const bool wrongKey = versionOptions.removeAll(u"-wrong-key"_qs) > 0;
        arguments << u"-psk"_qs << QString::fromLatin1((wrongKey ? QByteArray(32, '\x07') : key).toHex());
        arguments << versionOptions;
        QProcess client;
        client.start(openssl, arguments);
        ASSERT_TRUE(client.waitForStarted());
        client.write(frame);
        client.closeWriteChannel();
        // Waits with events running instead of in waitForFinished, because the link that has to
        // answer this client lives in the same process. The client ends once the link closes the
        // connection.
        ASSERT_TRUE(waitUntil([&client] { return client.state() == QProcess::NotRunning; }, 10000));
        const QByteArray output = client.readAllStandardOutput();
        if (answered)
            EXPECT_EQ(output, answer) << client.readAllStandardError().toStdString();
        else
            EXPECT_TRUE(output.isEmpty());
    }
}

namespace {

// Global because a Qt message handler is a plain function and cannot carry a captured list.
QStringList floodLog;
void captureFloodLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(u"[NearbyLink]"_qs))
        floodLog.append(message);
}

// Plain TCP connections to the link that never start TLS, each from one of `sources` loopback addresses.
class Flood {
public:
    // Opens `count` connections without waiting for any of them. The first failure ends the loop,
    // and started() then stays below `count`, which the test checks before it relies on the flood.
    Flood(quint16 port, int count, int sources)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            // Recorded before bind and connect are tried, so the destructor also closes a socket
            // on which one of them fails.
            m_fds.push_back(fd);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000001u + quint32(i % sources));
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0)
                break;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(0x7f000001u);
            // On a non-blocking socket EINPROGRESS means that the connection is being set up, so
            // it counts as started.
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0 &&
                errno != EINPROGRESS)
                break;
            ++m_started;
        }
    }
    ~Flood()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }
    // A copy would close the same descriptors a second time.
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;

    int started() const { return m_started; }
    // Connections the link has closed (an end of stream or a reset).
    int closedByLink() const
    {
        int closed = 0;
        for (const int fd : m_fds) {
            char byte;
            // Looks without taking anything or waiting, so it can be called again and again. A
            // result of 0 is an end of stream; a connection still open with nothing to read fails
            // with EAGAIN and is not counted.
            const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            closed += got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE)) ? 1 : 0;
        }
        return closed;
    }

private:
    std::vector<int> m_fds;
    int m_started = 0;
};

} // namespace

// Connections that never start TLS are taken off the listening socket at once and their handshakes bounded
// per address and in all, the oldest dropped: however many arrive, the paired phone is still answered.
TEST(TarselOSLinkLoopback, AFloodOfConnectionsThatNeverStartTlsLeavesThePhoneAnswered)
{
    Link link;
    const QByteArray key(32, 'k');
    TarselOSLinkService &service = link.startPaired(key);
    const NearbyLinkPeer phone = link.peer(key);
    floodLog.clear();
    // Replaces the handler for the whole process, so the previous one is kept and put back after
    // the cases.
    const QtMessageHandler previous = qInstallMessageHandler(captureFloodLog);

    struct Case {
        int connections;
        int sources;
        // How many handshakes may stay open once the flood is in.
        int bound;
    };
    const Case cases[] = {
        {30, 1, TarselOSLinkListener::maximumHandshakesPerAddress},
        {300, 1, TarselOSLinkListener::maximumHandshakesPerAddress},
        {3000, 1, TarselOSLinkListener::maximumHandshakesPerAddress},
        // Three from each of 100 addresses: only the bound in all holds them back.
        {300, 100, TarselOSLinkListener::maximumHandshakes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(
            QString(u"%1 connections from %2 addresses"_qs).arg(c.connections).arg(c.sources).toStdString());
        const auto *listener = qobject_cast<const TarselOSLinkListener *>(service.listener());
        ASSERT_NE(listener, nullptr);
        // Lives until the end of this round, so the connections the link has not dropped are still
        // open while the phone sends its draft.
        const Flood flood(listener->port(), c.connections, c.sources);
        ASSERT_EQ(flood.started(), c.connections);
        // The link may keep up to `bound` handshakes, so at least the remainder must have been
        // closed. With 300 connections and a bound of b that is 300 - b.
        EXPECT_TRUE(waitUntil([&] { return flood.closedByLink() >= c.connections - c.bound; }, 60'000))
            << flood.closedByLink() << " closed by the link";
        EXPECT_LE(listener->openHandshakes(), c.bound);

        // A fresh ID per round, so that the last draft in the list can be told from those of
        // earlier rounds.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_EQ(phone.send(u"draft"_qs, id, u"After the flood"_qs),
                  Protocol::Response::withRequestID(u"accepted"_qs, id));
        ASSERT_FALSE(service.incomingDrafts().isEmpty());
        EXPECT_EQ(service.incomingDrafts().last().id, id);
    }
    qInstallMessageHandler(previous);
    ASSERT_FALSE(floodLog.isEmpty());
    // The flood must leave a trace in the log, and its first entry has to speak of dropped
    // connections.
    EXPECT_TRUE(floodLog.first().contains(u"dropped"_qs)) << floodLog.first().toStdString();
    EXPECT_NE(service.listener(), nullptr) << service.state().toStdString();
}

// While strangers pour in connections that start TLS without the key, from one address or from a hundred, the
// paired phone's requests are still answered, again and again: the flood's handshakes push out the flood's
// own, and they are worked through off the thread that the link answers on.
TEST(TarselOSLinkLoopback, ThePairedPhoneIsAnsweredWhileHandshakesFloodInFromManyAddresses)
{
    Link link;
    const QByteArray key(32, 'k');
    TarselOSLinkService &service = link.startPaired(key);
    const NearbyLinkPeer phone = link.peer(key);
    const quint16 port = portOf(service);
    ASSERT_NE(port, 0);
    struct Case {
        int sources;
        int concurrent;
    };
    // The first case is one address with 64 connections at a time, the second a hundred addresses
    // with 256 in total at a time.
    for (const Case c : {Case{1, 64}, Case{100, 256}}) {
        SCOPED_TRACE(
            QString(u"%1 at a time from %2 addresses"_qs).arg(c.concurrent).arg(c.sources).toStdString());
        const TestSupport::NearbyLinkFlood flood(port, c.sources, c.concurrent, 1'000'000);
        // The flood is in full swing before the phone asks.
        ASSERT_TRUE(waitUntil([&] { return flood.started() >= 2000; }, 120'000)) << flood.started();
        for (int exchange = 0; exchange < 3; ++exchange) {
            const qint64 before = flood.started();
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // A result-ack is acknowledged even for an ID the link has not seen, so the exchange
            // needs no draft beforehand and leaves none behind.
            EXPECT_EQ(phone.send(u"result-ack"_qs, id),
                      Protocol::Response::withRequestID(u"acknowledged"_qs, id))
                << "exchange " << exchange;
            // It was answered during the flood, not after it: the flood goes on.
            EXPECT_TRUE(waitUntil([&] { return flood.started() > before + c.concurrent; }, 60'000))
                << flood.started() - before << " connections since";
            EXPECT_TRUE(flood.running());
        }
    }
    EXPECT_NE(service.listener(), nullptr) << service.state().toStdString();
}
