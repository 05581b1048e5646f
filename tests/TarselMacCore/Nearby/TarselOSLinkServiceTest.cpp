/*
 * Drives the nearby link service through whole conversations with a phone and checks its answers,
 * state sentences, stored data and listener keys. A harness supplies the service's surroundings,
 * so a test moves the clock, fires a recorded timer or makes a source fail by setting a field.
 * Pairing has a fixed order: an invitation opens, the phone asks, the user approves, the phone
 * asks again for the key, the handshake is marked finished, and the phone's acknowledgement stores
 * the key. Drafts and replies are tested on top of that, with their limits on size and number,
 * followed by unpairing.
 */
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace std::chrono_literals;
namespace Protocol = TarselMacCore::TarselOSLinkProtocol;
using Protocol::Request;
using Protocol::Response;
using TestSupport::MemoryKeychain;

namespace {

const QString storedEndpoint = u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs;
const Platform::KeychainItem keyItem{u"com.tarsel.TarselMac.tarsel-os-link"_qs, u"paired-iphone-psk"_qs};

// Puts n into the last group, padded to 12 digits, so uuid(9) ends in 000000000009. The 4 and the
// 8 stand where a version 4 UUID has its version and variant. With n in decimal the result
// contains no letters, so changing its case has no effect.
QString uuid(int n)
{
    return u"00000000-0000-4000-8000-%1"_qs.arg(n, 12, 10, QLatin1Char('0'));
}

// The service over a fake clock, random source, timers, listener, keychain and preferences.
struct Harness {
    struct Timer {
        std::chrono::milliseconds delay;
        // Becomes null when the object is destroyed, which lets fire() drop a timer whose owner
        // has gone.
        QPointer<QObject> context;
        std::function<void()> action;
    };

    // Preferences and keychain are shared pointers so that a second harness can take them over and
    // play a restart on the same stored data.
    std::shared_ptr<Platform::Preferences> preferences = std::make_shared<Platform::Preferences>();
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    int randomCalls = 0;
    bool randomFails = false;
    QList<Timer> timers;
    QList<QByteArray> listenerKeys;
    std::optional<QString> listenerError;
    // Declared last, so it is destroyed first: the callbacks given to the service capture this
    // harness and use the members above.
    std::unique_ptr<TarselOSLinkService> service;

    // Builds the service from the harness as it stands, so stored values have to be in place
    // before the call. A second call destroys the earlier service, and references returned before
    // then are no longer valid.
    TarselOSLinkService &start(bool fixtureOnly = false)
    {
        TarselOSLinkService::Dependencies dependencies;
        dependencies.preferences = preferences;
        dependencies.keychain = keychain;
        dependencies.fixtureOnly = fixtureOnly;
        dependencies.now = [this] { return now; };
        // Each successful call returns one letter repeated: the first 'A', the next 'B'. This lets
        // a test tell which call produced a key. A failing call uses up no letter.
        dependencies.randomBytes = [this](qsizetype count) -> std::optional<QByteArray> {
            if (randomFails)
                return std::nullopt;
            return QByteArray(count, char('A' + randomCalls++));
        };
        // Only records the timer. Its action waits until a test calls fire() with the same delay.
        dependencies.after = [this](std::chrono::milliseconds delay, QObject *context,
                                    std::function<void()> action) {
            timers.append({delay, context, std::move(action)});
        };
        // A bare QObject is enough, since the tests only ask whether a listener exists and which
        // one it is. The key is noted only on success, so listenerKeys lists the listeners really
        // made, in order.
        dependencies.makeListener = [this](TarselOSLinkService &, const QByteArray &key,
                                           QString *error) -> std::unique_ptr<QObject> {
            if (listenerError) {
                *error = *listenerError;
                return nullptr;
            }
            listenerKeys.append(key);
            return std::make_unique<QObject>();
        };
        service = std::make_unique<TarselOSLinkService>(std::move(dependencies));
        return *service;
    }

    // Runs the timers of `delay` scheduled so far, as the clock reaching them would.
    void fire(std::chrono::milliseconds delay)
    {
        // Works on a copy with the list already emptied, because an action may schedule new
        // timers. Those land in the fresh list and do not run in this pass. The clock is not
        // moved; tests change `now` themselves.
        const QList<Timer> due = timers;
        timers.clear();
        for (const Timer &timer : due) {
            // Compares for the exact delay, so fire(181s) leaves a 180s timer waiting.
            if (timer.delay != delay) {
                timers.append(timer);
                continue;
            }
            if (timer.context)
                timer.action();
        }
    }

    // Addresses the running service and leaves the version at its default. Tests for foreign or
    // newer requests change these fields afterwards.
    Request request(const QString &kind) const
    {
        Request r;
        r.kind = kind;
        r.endpointID = service->endpointID();
        return r;
    }
    // Runs the service's task to its end, so a test can check the effects on the next line.
    Response send(Request r) { return TestSupport::runTask(service->handle(std::move(r))); }
    // The invitation id is optional because a request without one is a case of its own: refused
    // while an invitation is merely open, but answered during the handshake.
    Response pair(std::optional<QString> inviteID, std::optional<QString> name = u"Ann’s iPhone"_qs)
    {
        Request r = request(u"pair"_qs);
        r.inviteID = std::move(inviteID);
        r.deviceName = std::move(name);
        return send(r);
    }
    Response draft(const QString &id, const QString &text)
    {
        Request r = request(u"draft"_qs);
        r.requestID = id;
        r.text = text;
        return send(r);
    }
    Response withId(const QString &kind, std::optional<QString> id)
    {
        Request r = request(kind);
        r.requestID = std::move(id);
        return send(r);
    }
    // Needs an open invitation, since the optional URL is dereferenced without a check.
    QString inviteID() const { return QUrlQuery(*service->pairingInviteURL()).queryItemValue(u"invite"_qs); }
    // Pairs as the phone and the user would, through to the stored key.
    void pairFully()
    {
        service->startPairing();
        const QString invite = inviteID();
        ASSERT_EQ(pair(invite).kind, u"waiting"_qs);
        service->approvePairing();
        // The first request only announced the phone. This second one, after approval, fetches the
        // pairing key.
        ASSERT_EQ(pair(invite).kind, u"paired"_qs);
        service->finishPairingHandshake();
        ASSERT_EQ(send(request(u"pair-ack"_qs)).kind, u"paired-ack"_qs);
    }
};

Response failure(const QString &text)
{
    return Response::failure(text);
}

} // namespace

TEST(TarselOSLinkService, StartUpReadsTheEndpointKeyAndNameBack)
{
    struct Case {
        const char *name;
        std::optional<QString> endpoint;
        std::optional<QByteArray> key;
        std::optional<QString> deviceName;
        // False means that the stored id is absent or unusable, so a new one is expected without
        // comparing it with a known value.
        bool keepsEndpoint;
        QString state;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, false, u"Not paired"_qs},
        {"upper-case id, key and name", storedEndpoint.toUpper(), QByteArray(32, 'k'), u"Ann"_qs, true,
         u"Ready for Ann"_qs},
        {"key without a name", storedEndpoint, QByteArray(32, 'k'), std::nullopt, true,
         u"Ready for paired iPhone"_qs},
        {"key of 31 bytes", storedEndpoint, QByteArray(31, 'k'), u"Ann"_qs, true, u"Not paired"_qs},
        {"id that is no UUID", u"mac-1"_qs, std::nullopt, std::nullopt, false, u"Not paired"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.endpoint)
            h.preferences->setString(TarselOSLinkService::endpointIDKey, *c.endpoint);
        if (c.key)
            h.keychain->put(keyItem, *c.key);
        if (c.deviceName)
            h.preferences->setString(TarselOSLinkService::deviceNameKey, *c.deviceName);
        TarselOSLinkService &service = h.start();
        EXPECT_TRUE(service.isLoaded());
        EXPECT_TRUE(Protocol::readsAsUuid(service.endpointID()));
        EXPECT_EQ(service.endpointID(), service.endpointID().toLower());
        if (c.keepsEndpoint) {
            EXPECT_EQ(service.endpointID(), storedEndpoint);
        }
        // The id in use is also written back. The upper-case row therefore ends with the
        // lower-case form in preferences, and a rejected id such as "mac-1" is replaced there.
        EXPECT_EQ(h.preferences->stringValue(TarselOSLinkService::endpointIDKey), service.endpointID());
        EXPECT_EQ(service.state(), c.state);
        // Only the rows whose state begins with "Ready" expect a listener. Both of them have a key
        // of 32 bytes, so reading *c.key below is valid; the 31-byte key is ignored even though a
        // name is stored.
        const bool listens = c.state.startsWith(u"Ready");
        EXPECT_EQ(h.listenerKeys, listens ? QList<QByteArray>{*c.key} : QList<QByteArray>{});
        EXPECT_EQ(service.listener() != nullptr, listens);
    }
}

TEST(TarselOSLinkService, FixtureOnlyTouchesNothingAndNeverPairs)
{
    Harness h;
    h.preferences->setString(TarselOSLinkService::endpointIDKey, storedEndpoint);
    h.keychain->put(keyItem, QByteArray(32, 'k'));
    TarselOSLinkService &service = h.start(true);
    // Kept as a copy, because the next start() destroys this service. From there on the test uses
    // `again`, not `service`.
    const QString first = service.endpointID();
    EXPECT_NE(first, storedEndpoint);
    EXPECT_NE(h.start(true).endpointID(), first); // fresh every launch
    TarselOSLinkService &again = *h.service;
    again.startPairing();
    EXPECT_EQ(again.pairingInviteURL(), std::nullopt);
    again.approvePairing();
    EXPECT_EQ(again.state(), u"Could not save this pairing. Try again."_qs);
    again.revokePairing();
    // The key placed above through put() does not count as a call, so an empty list shows that
    // start-up, approval and revoking all left the keychain alone.
    EXPECT_TRUE(h.keychain->calls().isEmpty());
    EXPECT_TRUE(h.listenerKeys.isEmpty());
    EXPECT_EQ(h.preferences->stringValue(TarselOSLinkService::endpointIDKey), storedEndpoint);
    EXPECT_TRUE(h.keychain->value(keyItem));
}

TEST(TarselOSLinkService, WholePairingFromInvitationToStoredKey)
{
    Harness h;
    TarselOSLinkService &service = h.start();
    service.startPairing();
    ASSERT_TRUE(service.pairingInviteURL());
    EXPECT_EQ(service.state(), u"Waiting for your iPhone to scan this QR"_qs);
    const QUrlQuery query(*service.pairingInviteURL());
    EXPECT_EQ(query.queryItemValue(u"endpoint"_qs), service.endpointID());
    // An invitation lives 180 seconds and its expiry is sent in milliseconds: with the harness
    // clock at 1700000000000 that gives 1700000180000.
    EXPECT_EQ(query.queryItemValue(u"expires"_qs), QString::number(h.now.addSecs(180).toMSecsSinceEpoch()));
    // 'A' is the first random letter, so the key in the QR and the key of the listener come from
    // the same draw.
    const QByteArray inviteKey = QByteArray(32, 'A');
    EXPECT_EQ(query.queryItemValue(u"key"_qs), Protocol::base64Url(inviteKey));
    EXPECT_EQ(h.listenerKeys, QList<QByteArray>{inviteKey});
    const QString invite = h.inviteID();

    // Requests that are not this computer's, or that carry a bad name, change nothing.
    Request otherCase = h.request(u"pair"_qs);
    otherCase.endpointID = service.endpointID().toUpper();
    otherCase.inviteID = invite;
    otherCase.deviceName = u"Ann"_qs;
    EXPECT_EQ(h.send(otherCase), failure(Protocol::ErrorText::differentMac));
    // A request of another version gets the same refusal as one for another endpoint.
    Request version2 = h.request(u"pair"_qs);
    version2.version = 2;
    EXPECT_EQ(h.send(version2), failure(Protocol::ErrorText::differentMac));
    // Three unusable names: missing, nothing but white space, and 129 bytes, one over the limit.
    for (const std::optional<QString> &name :
         {std::optional<QString>(), std::optional(u" \n\t "_qs), std::optional(QString(129, u'n'))})
        EXPECT_EQ(h.pair(invite, name), failure(Protocol::ErrorText::invalidName));
    EXPECT_EQ(h.pair(uuid(9)), failure(Protocol::ErrorText::linkExpired));
    EXPECT_EQ(h.pair(std::nullopt), failure(Protocol::ErrorText::linkExpired));
    EXPECT_EQ(service.pendingPairingDeviceName(), std::nullopt);

    // 128 bytes after trimming pass; a long name is kept as its first 64 characters.
    EXPECT_EQ(h.pair(invite, u"  "_qs + QString(128, u'n') + u"\n"_qs).kind, u"waiting"_qs);
    EXPECT_EQ(service.pendingPairingDeviceName(), QString(64, u'n'));
    // Until the user approves, a new request with the same invitation replaces the waiting name,
    // so approval applies to the latest one.
    EXPECT_EQ(h.pair(invite).kind, u"waiting"_qs);
    EXPECT_EQ(service.pendingPairingDeviceName(), u"Ann’s iPhone"_qs);
    EXPECT_EQ(service.state(), u"Approve the iPhone pairing in Tarsel Settings"_qs);

    // Declining keeps the invitation: the phone's next request asks again.
    service.rejectPairing();
    EXPECT_EQ(service.pendingPairingDeviceName(), std::nullopt);
    EXPECT_EQ(service.state(), u"Waiting for your iPhone to scan this QR"_qs);
    EXPECT_EQ(h.pair(invite).kind, u"waiting"_qs);

    // Draws the pairing key, but the listener stays on the invitation key: the phone knows no
    // other key until it has fetched the new one.
    service.approvePairing();
    EXPECT_TRUE(service.pairingHandshakePending());
    EXPECT_EQ(service.pairedDeviceName(), u"Ann’s iPhone"_qs);
    EXPECT_EQ(service.state(), u"Approved Ann’s iPhone. Finishing secure pairing…"_qs);
    EXPECT_EQ(h.listenerKeys.size(), 1); // still the invitation key

    // Once approved, the accepted invitation is answered even after it expired.
    h.now = h.now.addSecs(600);
    const Response paired = h.pair(invite);
    EXPECT_EQ(paired.kind, u"paired"_qs);
    // 'B' is the second random letter, which shows that approval makes a key of its own and does
    // not reuse the one in the QR.
    const QByteArray pairingKey(32, 'B');
    EXPECT_EQ(paired.text, Protocol::base64Url(pairingKey));
    EXPECT_EQ(paired.requestID, std::nullopt);
    EXPECT_EQ(paired.error, std::nullopt);

    // Marks the point where the "paired" answer has gone out. Only then may the listener change
    // keys; the invitation closes at the same moment, so its id is refused from here on.
    service.finishPairingHandshake();
    EXPECT_EQ(h.listenerKeys.last(), pairingKey);
    EXPECT_EQ(service.pairingInviteURL(), std::nullopt);
    EXPECT_EQ(service.state(), u"Finishing secure pairing with Ann’s iPhone…"_qs);
    EXPECT_EQ(h.pair(invite), failure(Protocol::ErrorText::linkExpired));
    // Nothing is stored before the phone acknowledges, so a handshake that breaks off leaves no
    // key behind.
    EXPECT_FALSE(h.keychain->value(keyItem));

    EXPECT_EQ(h.send(h.request(u"pair-ack"_qs)).kind, u"paired-ack"_qs);
    EXPECT_EQ(h.keychain->value(keyItem), pairingKey);
    EXPECT_EQ(h.preferences->stringValue(TarselOSLinkService::deviceNameKey), u"Ann’s iPhone"_qs);
    EXPECT_EQ(service.state(), u"Paired with Ann’s iPhone"_qs);
    EXPECT_FALSE(service.pairingHandshakePending());

    // Nothing more to do: a repeated acknowledgement, a new pairing and the old timers change nothing.
    EXPECT_EQ(h.send(h.request(u"pair-ack"_qs)).kind, u"paired-ack"_qs);
    service.startPairing();
    EXPECT_EQ(service.pairingInviteURL(), std::nullopt);
    // 181 seconds is the invitation's timer and 180 seconds the handshake's. Both are still
    // recorded and must find nothing to end once the pairing is complete.
    h.fire(181s);
    h.fire(180s);
    EXPECT_EQ(service.state(), u"Paired with Ann’s iPhone"_qs);
    EXPECT_EQ(h.listenerKeys.last(), pairingKey);
    EXPECT_NE(service.listener(), nullptr);

    // After a restart the stored key is loaded and the link listens with it.
    Harness restarted;
    restarted.preferences = h.preferences;
    restarted.keychain = h.keychain;
    TarselOSLinkService &again = restarted.start();
    EXPECT_EQ(again.endpointID(), service.endpointID());
    EXPECT_EQ(again.state(), u"Ready for Ann’s iPhone"_qs);
    EXPECT_EQ(restarted.listenerKeys, QList<QByteArray>{pairingKey});
}

TEST(TarselOSLinkService, TimersEndAnOpenInvitationAndAnUnfinishedHandshake)
{
    Harness h;
    TarselOSLinkService &service = h.start();
    service.startPairing();
    ASSERT_EQ(h.timers.size(), 1);
    // One second longer than the invitation's 180, so the link has already expired when its timer
    // runs.
    EXPECT_EQ(h.timers[0].delay, 181s);
    // A phone that is waiting but not approved does not keep the invitation alive; its name is
    // cleared together with the link.
    EXPECT_EQ(h.pair(h.inviteID()).kind, u"waiting"_qs);
    h.fire(181s);
    EXPECT_EQ(service.state(), u"Pairing link expired"_qs);
    EXPECT_EQ(service.pairingInviteURL(), std::nullopt);
    EXPECT_EQ(service.pendingPairingDeviceName(), std::nullopt);
    EXPECT_EQ(service.listener(), nullptr);

    // An invitation past its time refuses "pair" even before its timer ran.
    service.startPairing();
    const QString invite = h.inviteID();
    // The expiry moment itself counts as expired: at 180 seconds the request is refused, and with
    // the clock set back to 179 it is accepted. The refusal leaves the invitation in place.
    h.now = h.now.addSecs(180);
    EXPECT_EQ(h.pair(invite), failure(Protocol::ErrorText::linkExpired));
    h.now = h.now.addSecs(-1);
    EXPECT_EQ(h.pair(invite).kind, u"waiting"_qs);

    // Approved: the invitation timer leaves it alone, and nothing times out until the "paired" answer left.
    service.approvePairing();
    h.fire(181s);
    EXPECT_TRUE(service.pairingHandshakePending());
    EXPECT_EQ(h.pair(invite).kind, u"paired"_qs);
    service.finishPairingHandshake();
    // During the handshake a "pair" with no invitation id matches the cleared accepted id and is answered
    // again; its second finish starts a second timer, and the first one still ends the handshake.
    EXPECT_EQ(h.pair(std::nullopt).kind, u"paired"_qs);
    service.finishPairingHandshake();
    // Both invitation timers have been fired by now, so these two belong to the two finished
    // handshakes. Firing 180 seconds runs both, and the second must do no harm after the first has
    // ended the pairing.
    EXPECT_EQ(h.timers.size(), 2);
    h.fire(180s);
    EXPECT_EQ(service.state(), u"Pairing was not completed. Start a new pairing link."_qs);
    EXPECT_EQ(service.pairedDeviceName(), std::nullopt);
    EXPECT_FALSE(service.pairingHandshakePending());
    EXPECT_EQ(service.listener(), nullptr);
    // An acknowledgement that comes after the timeout is refused and stores nothing, since the
    // pending key has been dropped.
    EXPECT_EQ(h.send(h.request(u"pair-ack"_qs)), failure(Protocol::ErrorText::notReady));
    EXPECT_FALSE(h.keychain->value(keyItem));

    // Cancelling an open invitation; not possible once a key is pending.
    service.startPairing();
    service.cancelPairing();
    EXPECT_EQ(service.state(), u"Not paired"_qs);
    EXPECT_EQ(service.listener(), nullptr);
}

TEST(TarselOSLinkService, FailuresReportTheirSentence)
{
    Harness h;
    TarselOSLinkService &service = h.start();
    service.approvePairing(); // no invitation
    EXPECT_EQ(service.state(), u"Could not save this pairing. Try again."_qs);
    // Without random bytes there is no key for the QR, so no invitation opens.
    h.randomFails = true;
    service.startPairing();
    EXPECT_EQ(service.state(), u"Could not prepare a secure pairing link"_qs);
    EXPECT_EQ(service.pairingInviteURL(), std::nullopt);
    h.randomFails = false;

    // The listener's own text is placed after the service's sentence, so the user sees the cause.
    h.listenerError = u"Address in use"_qs;
    service.startPairing();
    EXPECT_EQ(service.state(), u"Could not start the nearby link: Address in use"_qs);
    EXPECT_EQ(service.listener(), nullptr);
    h.listenerError.reset();
    service.cancelPairing();

    service.startPairing();
    // Failures are matched by listener object. A report that names another object, here null, must
    // not stop the listener in use.
    QObject *listener = service.listener();
    service.listenerFailed(nullptr, u"other"_qs);
    EXPECT_EQ(service.listener(), listener);
    service.listenerFailed(listener, u"Network down"_qs);
    EXPECT_EQ(service.state(), u"Nearby link failed: Network down"_qs);
    EXPECT_EQ(service.listener(), nullptr);

    // Approval without a random key changes nothing else.
    service.cancelPairing();
    service.startPairing();
    h.pair(h.inviteID());
    // Set only after startPairing(), which needs a random key of its own. The failed approval
    // leaves both the invitation and the waiting phone in place, so the second approval below
    // succeeds without a new link.
    h.randomFails = true;
    service.approvePairing();
    EXPECT_EQ(service.state(), u"Could not save this pairing. Try again."_qs);
    EXPECT_FALSE(service.pairingHandshakePending());
    h.randomFails = false;

    // A keychain that refuses the key: the phone hears why, and may try again within the handshake.
    service.approvePairing();
    h.pair(h.inviteID());
    service.finishPairingHandshake();
    // Both ways of writing are made to fail, so the save is refused whichever of them it takes.
    h.keychain->failWith(MemoryKeychain::Operation::update, Platform::KeychainStatus::authFailed);
    h.keychain->failWith(MemoryKeychain::Operation::add, Platform::KeychainStatus::authFailed);
    EXPECT_EQ(h.send(h.request(u"pair-ack"_qs)), failure(Protocol::ErrorText::keyNotSaved));
    // The pending key is kept after the refusal, so a later acknowledgement can try the save
    // again.
    EXPECT_TRUE(service.pairingHandshakePending());
    EXPECT_EQ(h.send(h.request(u"unsupported"_qs)), failure(Protocol::ErrorText::unsupported));
}

TEST(TarselOSLinkService, DraftsNeedAPairingAndShareTheLimitOfEight)
{
    Harness h;
    TarselOSLinkService &service = h.start();
    // The draft itself is valid; it is refused because no phone is paired.
    EXPECT_EQ(h.draft(uuid(1), u"hello"_qs), failure(Protocol::ErrorText::invalidDraft));
    EXPECT_EQ(h.withId(u"result"_qs, uuid(1)), failure(Protocol::ErrorText::invalidResultRequest));
    // Acknowledging needs no pairing and no entry.
    EXPECT_EQ(h.withId(u"result-ack"_qs, u"anything"_qs),
              Response::withRequestID(u"acknowledged"_qs, u"anything"_qs));
    EXPECT_EQ(h.withId(u"result-ack"_qs, std::nullopt), failure(Protocol::ErrorText::invalidResultRequest));
    h.pairFully();

    struct Case {
        const char *name;
        QString id;
        std::optional<QString> text;
        bool accepted;
    };
    // The first row is 16388 characters long but exactly 16384 after trimming, so the limit
    // applies to the trimmed text. In the last row the replacement puts a letter into an id of
    // digits only, giving 00000000-000A-4000-8000-000000000006. That is a different id from
    // uuid(6), which is still unused when the replies are tested below.
    const Case cases[] = {
        {"16384 bytes after trimming", uuid(1), u"\n "_qs + QString(16384, u'a') + u" \n"_qs, true},
        {"16385 bytes", uuid(2), QString(16385, u'a'), false},
        {"white space only", uuid(3), u" \n\t\u3000"_qs, false},
        {"no text", uuid(4), std::nullopt, false},
        {"id that is no UUID", u"draft-5"_qs, u"hi"_qs, false},
        {"upper-case UUID", uuid(6).toUpper().replace(u"0000-4000"_qs, u"000A-4000"_qs), u" hi "_qs, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Request r = h.request(u"draft"_qs);
        r.requestID = c.id;
        r.text = c.text;
        // An accepted id comes back exactly as it was sent, upper case included.
        EXPECT_EQ(h.send(r), c.accepted ? Response::withRequestID(u"accepted"_qs, c.id)
                                        : failure(Protocol::ErrorText::invalidDraft));
    }
    // The first and the last row were accepted, so index 1 is the upper-case one, its text trimmed
    // to "hi".
    ASSERT_EQ(service.incomingDrafts().size(), 2);
    EXPECT_EQ(service.incomingDrafts()[1].text, u"hi"_qs);
    EXPECT_EQ(service.incomingDrafts()[1].deviceName, u"Ann’s iPhone"_qs);
    EXPECT_EQ(service.state(), u"Voice draft received from Ann’s iPhone"_qs);

    // A repeated id is accepted once, even after the window took the draft; acknowledged, it is new again.
    service.markDraftUsed(uuid(1));
    EXPECT_EQ(h.draft(uuid(1), u"again"_qs).kind, u"accepted"_qs);
    EXPECT_EQ(service.incomingDrafts().size(), 1);
    h.withId(u"result-ack"_qs, uuid(1));
    EXPECT_EQ(h.draft(uuid(1), u"again"_qs).kind, u"accepted"_qs);
    EXPECT_EQ(service.incomingDrafts().size(), 2);

    // Both sources share the limit of eight.
    QList<QString> replies;
    // Two drafts are waiting already, so six from the board fill the list to eight.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(service.enqueueLocalDraft(u"board %1"_qs.arg(i), u"Kavri"_qs,
                                              [&replies](const QString &reply) { replies.append(reply); }));
    EXPECT_EQ(service.incomingDrafts().size(), 8);
    EXPECT_EQ(h.draft(uuid(7), u"one more"_qs), failure(Protocol::ErrorText::tooManyDrafts));
    EXPECT_EQ(service.enqueueLocalDraft(u"one more"_qs, u"Kavri"_qs, {}), std::nullopt);
    EXPECT_EQ(h.draft(uuid(1), u"seen"_qs).kind, u"accepted"_qs); // a seen id needs no room
    // Frees one place, so the next two refusals are due to the text, one blank and one too long,
    // and not to a full list. The spoken draft then takes the eighth place.
    service.markDraftUsed(uuid(1));
    EXPECT_EQ(service.enqueueLocalDraft(u"  "_qs, u"Kavri"_qs, {}), std::nullopt);
    EXPECT_EQ(service.enqueueLocalDraft(QString(16385, u'a'), u"Kavri"_qs, {}), std::nullopt);
    const std::optional<QString> local = service.enqueueLocalDraft(
        u" spoken \n"_qs, u"Kavri"_qs, [&replies](const QString &reply) { replies.append(reply); });
    ASSERT_TRUE(local);
    EXPECT_TRUE(Protocol::readsAsUuid(*local));
    EXPECT_EQ(service.incomingDrafts().last(), (TarselOSIncomingDraft{*local, u"spoken"_qs, u"Kavri"_qs}));

    // A board draft's reply goes to its callback once; the same id a second time is kept for the phone.
    service.complete(*local, u"first"_qs);
    service.complete(*local, u"second"_qs);
    EXPECT_EQ(replies, QList<QString>{u"first"_qs});

    // No draft with this id was ever sent, yet the answer is "pending" and not an error. In the
    // same way complete() stores a reply for an id it has not seen.
    EXPECT_EQ(h.withId(u"result"_qs, uuid(6)), Response::withRequestID(u"pending"_qs, uuid(6)));
    service.complete(uuid(6), QString(8193, u'r')); // over 8192 bytes: no effect
    EXPECT_EQ(h.withId(u"result"_qs, uuid(6)).kind, u"pending"_qs);
    service.complete(uuid(6), u"See https://tarsel.example/x"_qs);
    Response complete = Response::withRequestID(u"complete"_qs, uuid(6));
    complete.text = u"See https://tarsel.example/x"_qs;
    EXPECT_EQ(h.withId(u"result"_qs, uuid(6)), complete);
    EXPECT_EQ(h.withId(u"result"_qs, uuid(6)), complete); // the entry stays until acknowledged
    // Asking for a result needs a UUID, whereas acknowledging one accepts another form of id, as
    // "anything" showed above.
    EXPECT_EQ(h.withId(u"result"_qs, u"r-6"_qs), failure(Protocol::ErrorText::invalidResultRequest));
    h.withId(u"result-ack"_qs, uuid(6));
    EXPECT_EQ(h.withId(u"result"_qs, uuid(6)).kind, u"pending"_qs);
}

TEST(TarselOSLinkService, ANinthReplyEvictsTheOldestNeverTheNewest)
{
    Harness h;
    h.start();
    h.pairFully();
    TarselOSLinkService &service = *h.service;
    // Stored in an order that the ids do not sort in: the newest id sorts first of all.
    const QList<int> order{5, 6, 7, 8, 9, 10, 11, 12, 1};
    for (const int n : order)
        service.complete(uuid(n), u"reply %1"_qs.arg(n));
    EXPECT_EQ(h.withId(u"result"_qs, uuid(5)).kind, u"pending"_qs); // the oldest made room
    const Response newest = h.withId(u"result"_qs, uuid(1));
    EXPECT_EQ(newest.kind, u"complete"_qs);
    EXPECT_EQ(newest.text, u"reply 1"_qs);
    for (const int n : {6, 7, 8, 9, 10, 11, 12})
        EXPECT_EQ(h.withId(u"result"_qs, uuid(n)).kind, u"complete"_qs) << n;
    // Replacing a reply makes it the newest.
    service.complete(uuid(6), u"replaced"_qs);
    service.complete(uuid(2), u"reply 2"_qs);
    EXPECT_EQ(h.withId(u"result"_qs, uuid(6)).text, u"replaced"_qs);
    EXPECT_EQ(h.withId(u"result"_qs, uuid(7)).kind, u"pending"_qs);
}

TEST(TarselOSLinkService, UnpairForgetsThePairingASecondLater)
{
    Harness h;
    TarselOSLinkService &service = h.start();
    // With nothing paired the request is still answered with "unpaired", but no delayed clean-up
    // is scheduled.
    EXPECT_EQ(h.send(h.request(u"unpair"_qs)).kind, u"unpaired"_qs);
    EXPECT_TRUE(h.timers.isEmpty());

    h.pairFully();
    h.timers.clear();
    h.draft(uuid(1), u"draft"_qs);
    service.enqueueLocalDraft(u"board"_qs, u"Kavri"_qs, {});
    // Only schedules the clean-up. State and listener are unchanged for one more second, so the
    // listener is still there while the answer is returned.
    EXPECT_EQ(h.send(h.request(u"unpair"_qs)), Response::plain(u"unpaired"_qs));
    EXPECT_EQ(service.state(), u"Voice draft received from Ann’s iPhone"_qs);
    EXPECT_NE(service.listener(), nullptr);
    h.fire(1s);
    EXPECT_EQ(service.state(), u"Not paired"_qs);
    EXPECT_EQ(service.listener(), nullptr);
    // The board's draft goes too, although it did not come from the phone.
    EXPECT_TRUE(service.incomingDrafts().isEmpty());
    EXPECT_EQ(service.pairedDeviceName(), std::nullopt);
    EXPECT_FALSE(h.keychain->value(keyItem));
    EXPECT_FALSE(h.preferences->contains(TarselOSLinkService::deviceNameKey));
    EXPECT_EQ(h.draft(uuid(2), u"late"_qs), failure(Protocol::ErrorText::invalidDraft));
    // The endpoint id outlives the pairing; only the key and the device name are removed.
    EXPECT_TRUE(h.preferences->contains(TarselOSLinkService::endpointIDKey));
}
