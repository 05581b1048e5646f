// The nearby link against the services of this computer it relies on: its key in a real Secret Service (run
// inside with-secret-service.sh), and its announcement through a real avahi-daemon found by avahi-browse (run
// inside with-avahi). Each suite skips outside its harness.
#include "support/MemoryKeychain.h"
#include "support/NearbyLinkPeer.h"
#include "support/TaskRunner.h"

#include "Platform/Preferences.h"
#include "Platform/SystemKeychain.h"
#include "TarselMacCore/Nearby/TarselOSLinkListener.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace TarselMacCore;
namespace Protocol = TarselMacCore::TarselOSLinkProtocol;
using TestSupport::NearbyLinkPeer;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// The service and account strings under which this suite looks for the key in the Secret Service.
// They have to match the pair the link itself stores under, or keyItems() would count nothing.
const QString keyService = u"com.tarsel.TarselMac.tarsel-os-link"_qs;
const QString keyAccount = u"paired-iphone-psk"_qs;

// Gives 0 when there is no listener, or when it is of another type, because qobject_cast then
// yields null. The tests read 0 as "not listening".
quint16 portOf(const TarselOSLinkService &service)
{
    const auto *listener = qobject_cast<const TarselOSLinkListener *>(service.listener());
    return listener ? listener->port() : 0;
}

// Blocks this thread until the program ends and returns its standard output followed by its
// standard error. A program that cannot start, or runs beyond 30 seconds, gives an empty string.
// The exit code is not looked at, so callers judge by the text alone.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Holds what has to outlive a restart, the preferences and the keychain, apart from the service
// that start() replaces. The test sets the keychain before it calls start().
struct Link {
    std::shared_ptr<Platform::Preferences> preferences = std::make_shared<Platform::Preferences>();
    std::shared_ptr<Platform::Keychain> keychain;
    std::unique_ptr<TarselOSLinkService> service;

    TarselOSLinkService &start()
    {
        // The old service is destroyed before its successor is built, so the two never run side by
        // side on the same key and settings. References from an earlier start() are dangling from
        // here on.
        service.reset();
        TarselOSLinkService::Dependencies dependencies;
        dependencies.preferences = preferences;
        dependencies.keychain = keychain;
        service = std::make_unique<TarselOSLinkService>(std::move(dependencies));
        // Loading finishes some time after construction, so the state means nothing until
        // isLoaded() holds. A timeout is recorded as a failure, yet the service is still returned.
        EXPECT_TRUE(waitUntil([this] { return service->isLoaded(); }, 30s));
        return *service;
    }
    // Needs an earlier start(), because the endpoint ID is read from the running service. The port
    // is passed as a function, so it can be looked up when a connection is made.
    NearbyLinkPeer peer(const QString &host, std::function<quint16()> port, QByteArray key) const
    {
        return NearbyLinkPeer(host, std::move(port), service->endpointID(), std::move(key));
    }
    NearbyLinkPeer peer(QByteArray key) const
    {
        // The lambda keeps a plain pointer to the present service. A peer made here must not
        // connect after the next start(), which is why the restart test makes a second one.
        TarselOSLinkService *current = service.get();
        return peer(
            u"127.0.0.1"_qs, [current] { return portOf(*current); }, std::move(key));
    }
};

// How many items the Secret Service holds under the link's service and account.
int keyItems()
{
    const QString found =
        run(u"secret-tool"_qs, {u"search"_qs, u"--all"_qs, u"server"_qs, keyService, u"user"_qs, keyAccount});
    // secret-tool prints the object path of an item in square brackets ahead of its details, so
    // "[/" occurs once per item: two items give 2, and empty output gives 0.
    return int(found.count(u"[/"_qs));
}

} // namespace

TEST(NearbyLinkSecretService, ThePairedKeyIsOneItemThatOpensTheLinkAfterARestartAndGoesWithUnpairing)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        QStandardPaths::findExecutable(u"secret-tool"_qs).isEmpty())
        GTEST_SKIP() << "runs inside with-secret-service.sh";
    Link link;
    link.keychain = std::make_shared<Platform::SystemKeychain>();
    TarselOSLinkService &service = link.start();
    service.startPairing();
    ASSERT_TRUE(service.pairingInviteURL());
    const auto invitation = NearbyLinkPeer::Invitation::fromUrl(service.pairingInviteURL()->toString());
    ASSERT_TRUE(invitation);
    NearbyLinkPeer phone = link.peer(invitation->key);
    EXPECT_EQ(phone.pair(invitation->inviteID, u"Test iPhone"_qs), Protocol::Response::plain(u"waiting"_qs));
    // The first request is answered with "waiting" because nobody on the Mac has agreed yet. After
    // this call the same request, with the same invite ID, brings back the new key.
    service.approvePairing();
    const auto paired = phone.pair(invitation->inviteID, u"Test iPhone"_qs);
    ASSERT_TRUE(paired);
    ASSERT_TRUE(phone.adoptPairingKey(*paired));
    // The link moves from the invitation key to the new one after the reply has gone out. A
    // pair-ack sent before this state appears could still meet the old key.
    ASSERT_TRUE(waitUntil([&] { return service.state() == u"Finishing secure pairing with Test iPhone…"; }));
    EXPECT_EQ(phone.send(u"pair-ack"_qs), Protocol::Response::plain(u"paired-ack"_qs));
    // Storing in a real keyring takes time, so "Paired" is waited for here, while the loopback
    // test with its in-memory keychain checks it at once.
    ASSERT_TRUE(waitUntil([&] { return service.state() == u"Paired with Test iPhone"; }, 30s));
    EXPECT_EQ(keyItems(), 1);
    // The secret is the phone's 32-byte key (a binary item, which the keyring keeps as base64).
    const QString secret =
        run(u"secret-tool"_qs, {u"lookup"_qs, u"server"_qs, keyService, u"user"_qs, keyAccount}).trimmed();
    EXPECT_EQ(phone.key().size(), 32);
    EXPECT_EQ(secret, QString::fromLatin1(phone.key().toBase64()));

    // A restart reads the key from the Secret Service: the phone's key opens the link again.
    TarselOSLinkService &restarted = link.start();
    // The new service knows the name from the shared preferences and the key from the keyring.
    // "Ready for" is the state after loading, as opposed to "Paired with" straight after pairing.
    EXPECT_EQ(restarted.state(), u"Ready for Test iPhone"_qs);
    NearbyLinkPeer again = link.peer(phone.key());
    EXPECT_EQ(again.send(u"pair-ack"_qs), Protocol::Response::plain(u"paired-ack"_qs));
    EXPECT_EQ(keyItems(), 1) << "pairing again stores no second item";

    EXPECT_EQ(again.send(u"unpair"_qs), Protocol::Response::plain(u"unpaired"_qs));
    // The phone gets its "unpaired" answer before the link has finished forgetting it, so both the
    // state and the removal of the item are polled.
    EXPECT_TRUE(waitUntil([&] { return restarted.state() == u"Not paired"; }, 30s));
    EXPECT_TRUE(waitUntil([] { return keyItems() == 0; }, 10s));
}

TEST(NearbyLinkAvahi, APhoneFindsTheLinkByServiceDiscoveryAndPairsOnTheAnnouncedPort)
{
    if (qEnvironmentVariableIsEmpty("TARSEL_AVAHI_HARNESS"))
        GTEST_SKIP() << "runs inside with-avahi";
    Link link;
    // The key is kept in memory, so that this test depends on avahi alone and not on a keyring as
    // well.
    link.keychain = std::make_shared<TestSupport::MemoryKeychain>();
    TarselOSLinkService &service = link.start();
    service.startPairing();
    ASSERT_TRUE(service.pairingInviteURL());
    ASSERT_NE(portOf(service), 0);
    // The endpoint ID in the name tells this link's announcement from others of the same service
    // type on the network.
    const QString name = u"TarselOS-"_qs + service.endpointID();

    // avahi-browse -p: "=;interface;IPv4;name;type;domain;host;address;port;txt".
    QStringList resolved;
    // An announcement takes a while to appear, so avahi-browse is run afresh until it does. With
    // -t it exits after listing what it knows, with -r it resolves host and port, and -p gives the
    // fields split by semicolons.
    ASSERT_TRUE(waitUntil(
        [&] {
            resolved.clear();
            const QString lines = run(u"avahi-browse"_qs, {u"-rpt"_qs, u"_tarsel-os._tcp"_qs});
            // Lines starting with "=" are the resolved ones that carry address and port. If the
            // name is listed for several interfaces, the last match is kept.
            for (const QString &line : lines.split(u'\n'))
                if (line.startsWith(u"=;"_qs) && line.section(u';', 3, 3) == name)
                    resolved = line.split(u';');
            return !resolved.isEmpty();
        },
        20s))
        << "no announcement named " << name.toStdString();
    // Fields 7 (address) and 8 (port) are read below, so at least nine have to be there.
    ASSERT_GE(resolved.size(), 9);
    EXPECT_EQ(resolved.at(8).toUShort(), portOf(service));

    const auto invitation = NearbyLinkPeer::Invitation::fromUrl(service.pairingInviteURL()->toString());
    ASSERT_TRUE(invitation);
    const quint16 port = resolved.at(8).toUShort();
    // The phone connects to the address and port that discovery returned, not to those the service
    // reports. The "waiting" answer therefore shows that the announcement leads to the link.
    NearbyLinkPeer phone = link.peer(
        resolved.at(7), [port] { return port; }, invitation->key);
    EXPECT_EQ(phone.pair(invitation->inviteID, u"Test iPhone"_qs), Protocol::Response::plain(u"waiting"_qs));
    EXPECT_EQ(service.pendingPairingDeviceName(), u"Test iPhone"_qs);
}
