// Finding a computer that moved, the reachability sentences, and the outage watch.
#include "ZuzodozizOrir/CompanionClient/CompanionRediscovery.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using TestSupport::runTask;

namespace {

// Sixteen hex digits four times over make 64 characters, the length of a 32-byte digest written in
// hex.
const QString pin = QStringLiteral("0123456789abcdef").repeated(4);
// A fixed UTC instant: the interval checks add seconds to it and do not depend on the clock of the
// machine.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);

Connection saved()
{
    return Connection::make("C1", "Desk", "192.168.1.20", 8810, ConnectionScheme::https, pin);
}
// Stands for a discovered address. Only host and port are set, so an id, name, scheme or
// fingerprint that turns up in a candidate must have come from the saved connection.
Connection at(const QString &host, int port)
{
    Connection c;
    c.host = host;
    c.port = port;
    return c;
}

// Notes the host before answering, so the list shows refused probes too, in the order they ran.
// The host and candidate are taken by value because a coroutine keeps its own copies of such
// parameters; the list is a bare pointer and must outlive the task.
QCoro::Task<bool> acceptOnly(QStringList *probed, QString host, Connection candidate)
{
    probed->append(candidate.host);
    co_return candidate.host == host;
}

std::exception_ptr transportError(int code)
{
    return std::make_exception_ptr(APIError::transport("x", code));
}

} // namespace

TEST(CompanionRediscovery, WhenToSearch)
{
    // One failure is not enough and two are. After an earlier search a further one has to wait 60
    // seconds: 59 is too soon, exactly 60 is allowed.
    EXPECT_FALSE(CompanionRediscovery::shouldSearch(1, std::nullopt, t0));
    EXPECT_TRUE(CompanionRediscovery::shouldSearch(2, std::nullopt, t0));
    EXPECT_FALSE(CompanionRediscovery::shouldSearch(2, t0.addSecs(-59), t0));
    EXPECT_TRUE(CompanionRediscovery::shouldSearch(2, t0.addSecs(-60), t0));
}

TEST(CompanionRediscovery, CandidatesKeepTheSavedIdentity)
{
    // Three of the eight survive. The first is the saved address itself, mac.LOCAL repeats
    // Mac.local but for case, ports 0 and 65536 lie outside 1 to 65535, and "bad host" contains a
    // space. The IPv6 address is kept and gains brackets, so that its colons can't be taken for
    // the one before the port.
    const QList<Connection> found = CompanionRediscovery::candidates(
        saved(), {at("192.168.1.20", 8810), at("Mac.local", 8810), at("mac.LOCAL", 8810), at("10.0.0.5", 0),
                  at("10.0.0.5", 65536), at("bad host", 8810), at("fe80::1", 8810), at("10.0.0.5", 9000)});
    QStringList hosts;
    for (const Connection &c : found) {
        hosts << c.host + u':' + QString::number(c.port);
        EXPECT_EQ(c.id, "C1");
        EXPECT_EQ(c.name, "Desk");
        EXPECT_EQ(c.tlsFingerprint, pin);
        EXPECT_EQ(c.scheme, ConnectionScheme::https);
    }
    EXPECT_EQ(hosts, (QStringList{"Mac.local:8810", "[fe80::1]:8810", "10.0.0.5:9000"}));

    // A search needs both https and a saved fingerprint. Each of these two copies lacks one of
    // them, so the rules are tested apart.
    Connection plain = saved();
    plain.scheme = ConnectionScheme::http;
    Connection unpinned = saved();
    unpinned.tlsFingerprint.reset();
    QStringList probed;
    // The refusal must come before any probe: the list shared by both rounds stays empty, although
    // an address that would otherwise qualify was discovered.
    for (const Connection &refused : {plain, unpinned}) {
        EXPECT_TRUE(CompanionRediscovery::candidates(refused, {at("10.0.0.5", 8810)}).isEmpty());
        EXPECT_FALSE(runTask(CompanionRediscovery::relocateIn(
            refused, {at("10.0.0.5", 8810)}, [&](Connection c) { return acceptOnly(&probed, "x", c); })));
    }
    EXPECT_TRUE(probed.isEmpty());
}

TEST(CompanionRediscovery, RelocateProbesInOrderAndStops)
{
    QStringList probed;
    const QList<Connection> discovered{at("10.0.0.1", 8810), at("10.0.0.2", 8810), at("10.0.0.3", 8810)};
    const auto moved = runTask(CompanionRediscovery::relocateIn(
        saved(), discovered, [&](Connection c) { return acceptOnly(&probed, "10.0.0.2", c); }));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->host, "10.0.0.2");
    EXPECT_EQ(probed, (QStringList{"10.0.0.1", "10.0.0.2"}));

    probed.clear();
    bool cancelled = false;
    // No candidate is called "none", so without the cancellation all three would be probed. The
    // flag is set during the first probe and looked at before the next, which leaves one entry and
    // no result.
    const auto none = runTask(CompanionRediscovery::relocateIn(
        saved(), discovered,
        [&](Connection c) {
            cancelled = true; // the task is cancelled while the first probe runs
            return acceptOnly(&probed, "none", c);
        },
        [&] { return cancelled; }));
    EXPECT_FALSE(none);
    EXPECT_EQ(probed.size(), 1);
}

TEST(PairingReachability, PrivateAddresses)
{
    for (const char *yes : {"192.168.1.20", "10.0.0.1", "172.31.255.255", "172.16.0.1", "[192.168.1.20]",
                            "192.168.001.1", "+10.0.0.1"})
        EXPECT_TRUE(PairingReachability::isPrivateLANAddress(yes)) << yes;
    for (const char *no : {"172.32.0.1", "169.254.1.1", "8.8.8.8", "[fe80::1]", "mac.local", "192.168.1",
                           "192.168..1", "1921.168.1.1", "192.168.1.256"})
        EXPECT_FALSE(PairingReachability::isPrivateLANAddress(no)) << no;
}

TEST(PairingReachability, Hints)
{
    // The same kind of failure is explained by the network the phone is on: off cellular, the hint
    // points at local network access and offers the settings.
    const auto wifi = PairingReachability::hint(transportError(-1001), "192.168.1.20", "Desk", false);
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->kind, PairingReachability::Hint::Kind::localNetworkAccess);
    EXPECT_TRUE(wifi->offersOpenSettings());
    EXPECT_EQ(wifi->message, PairingReachability::localNetworkMessage);

    // On cellular the Wi-Fi is the likelier cause, so no settings are offered. A name of nothing
    // but whitespace counts as missing and becomes "your Mac"; " Desk " below is trimmed.
    const auto cellular = PairingReachability::hint(transportError(-1004), "10.0.0.1", "  \n", true);
    ASSERT_TRUE(cellular);
    EXPECT_FALSE(cellular->offersOpenSettings());
    EXPECT_EQ(cellular->message,
              "Couldn't reach your Mac. Make sure this iPhone is on the same Wi-Fi as your Mac "
              "(it's on cellular now).");
    EXPECT_EQ(PairingReachability::message(transportError(-1009), "10.0.0.1", " Desk ", true),
              "Couldn't reach Desk. Make sure this iPhone is on the same Wi-Fi as your Mac (it's on cellular "
              "now).");

    for (int code : {-1001, -1004, -1005, -1009})
        EXPECT_TRUE(PairingReachability::isUnreachable(transportError(code))) << code;
    // A raw TransferError counts as well, without first being turned into an APIError.
    EXPECT_TRUE(PairingReachability::isUnreachable(
        std::make_exception_ptr(TransferError(QNetworkReply::ConnectionRefusedError, "refused"))));
    // Kinds of failure that say nothing about reachability: a transport code outside the four
    // above, a transport error without a code, an HTTP status, which means that a server did
    // answer, and an unreadable reply.
    const std::exception_ptr noHint[] = {
        transportError(-999),
        std::make_exception_ptr(APIError::transport("no code")),
        std::make_exception_ptr(APIError::status(500)),
        std::make_exception_ptr(DecodingError::dataCorrupted("x")),
    };
    for (const auto &error : noHint)
        EXPECT_FALSE(PairingReachability::hint(error, "192.168.1.20", "Desk", false));
    // The code is one that gives a hint for 192.168.1.20. Here the host is a name and not a
    // private address, so there is none.
    EXPECT_FALSE(PairingReachability::hint(transportError(-1001), "mac.local", "Desk", false));
    // The time-out table of the client: what Qt reports becomes the loading codes.
    EXPECT_EQ(urlErrorCode(QNetworkReply::TimeoutError), -1001);
    EXPECT_EQ(urlErrorCode(QNetworkReply::HostNotFoundError), -1004);
    EXPECT_EQ(urlErrorCode(QNetworkReply::RemoteHostClosedError), -1005);
    EXPECT_EQ(urlErrorCode(QNetworkReply::NetworkSessionFailedError), -1009);
    // A failed TLS handshake has no code, and a transport error without a code gets no hint, as
    // shown above.
    EXPECT_FALSE(urlErrorCode(QNetworkReply::SslHandshakeFailedError));
}

TEST(ReachabilityWatch, Outage)
{
    ReachabilityWatch watch;
    watch.notLive(t0);
    // Repeated reports keep the first time. Were the start moved to 10 seconds, the outage would
    // not yet count at 30.
    watch.notLive(t0.addSecs(10));
    EXPECT_EQ(watch.notLiveSince, t0);
    EXPECT_FALSE(watch.unreachable(t0.addMSecs(29'900)));
    EXPECT_TRUE(watch.unreachable(t0.addSecs(30)));
    // A connection forgets the outage, so even 60 seconds after its start nothing is reported
    // until a new one begins.
    watch.connected();
    EXPECT_FALSE(watch.unreachable(t0.addSecs(60)));
    EXPECT_EQ(ReachabilityWatch::message(std::nullopt, "https://10.0.0.1:8810"),
              "Can't reach your computer at https://10.0.0.1:8810. If it moved to another network, pair this "
              "phone again.");
    // A blank name is treated like a missing one, and " Desk " loses its outer spaces before it
    // goes into the sentence.
    EXPECT_EQ(ReachabilityWatch::message(QStringLiteral(" \t"), "a"),
              "Can't reach your computer at a. If it moved to another network, pair this phone again.");
    EXPECT_EQ(ReachabilityWatch::message(QStringLiteral(" Desk "), "a"),
              "Can't reach Desk at a. If it moved to another network, pair this phone again.");
}
