// The companion API's endpoint families over pinned HTTPS: the pairing exchange and its local refusals,
// conversation reads (query orders, ids as single path segments, export names), storage status and its
// merged read, the watch child credential and migrations with their guards, and self-revoke.
#include "CompanionTestServer.h"

#include "ZuzodozizOrir/CompanionClient/CompanionPairing.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionStatusReads.h"
#include "ZuzodozizOrir/CompanionClient/DeviceCredentials.h"
#include "ZuzodozizOrir/CompanionClient/SelfRevoke.h"

#include <QElapsedTimer>
#include <QSet>

using namespace ZuzodozizOrir;
using namespace CompanionTest;
using TestSupport::runTask;

namespace {

const QByteArray pairReply =
    R"({"token":"zuv_new","device":{"id":"d1","name":"Phone","createdAt":1,"lastSeenAt":2},"serverName":"Desk"})";
// Adjacent literals are joined into one string. The id is in lower case, the form that the
// acknowledgment path uses, and generation 7 is read back after staging.
const QByteArray migrationReceipt = R"({"migrationId":"0f8fad5b-d9cb-469f-a165-70867728950e","generation":7,)"
                                    R"("status":"staged","watchExpected":false,"phoneAcknowledged":false,)"
                                    R"("watchAcknowledged":false})";

// Builds an invitation that passes the local checks. The host id is the pinned fingerprint of the
// connection, because pairing refuses an invitation in which the two differ. The connection must
// therefore have a fingerprint, which is dereferenced without a check.
PairingInvite inviteFor(const Computer &computer)
{
    const Connection connection = computer.connection();
    return PairingInvite{connection,
                         QStringLiteral("zuv_pair_") + QString(43, u'A'),
                         *connection.tlsFingerprint,
                         QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                         QString(43, u'h'),
                         QStringLiteral("approvals")};
}

// Both proofs are 43 characters long, the length that the local checks accept; the refusal rows
// try 42, 44 and a wrong character. Fixed letters let the test write the expected body out by
// hand.
CompanionPairing::DeviceProofs proofs()
{
    return {QString(43, u'p'), QString(43, u'r'), QStringLiteral("phone-1"), QStringLiteral("Ada's phone")};
}

} // namespace

// Checks the one request that pairing makes and then what happens when its reply lacks a field.
TEST(CompanionPairing, SendsTheProofsAsTheIPhone)
{
    Computer computer;
    computer.route("/api/pair", json(200, pairReply));
    const PairResponse response = runTask(CompanionPairing::pairIn(inviteFor(computer), proofs()));
    EXPECT_EQ(response.token, "zuv_new");
    EXPECT_EQ(response.serverName, "Desk");
    ASSERT_EQ(computer.requests().size(), 1);
    const QByteArray head = computer.requests()[0];
    EXPECT_EQ(requestLine(head), "POST /api/pair HTTP/1.1");
    EXPECT_EQ(headerOf(head, "X-Tarsel-Device"), "ios");
    // The credential travels in the body. The token comes into being with the reply, so there is
    // nothing to authorise with yet.
    EXPECT_FALSE(headerOf(head, "Authorization"));
    const nlohmann::json body = nlohmann::json::parse(computer.bodies()[0].toStdString());
    // Building the invitation a second time gives equal values, since they depend on nothing but
    // the computer's connection and constants.
    const PairingInvite invite = inviteFor(computer);
    EXPECT_EQ(body, (nlohmann::json{{"credential", invite.credential.toStdString()},
                                    {"deviceName", "Ada's phone"},
                                    {"hostId", invite.hostId.toStdString()},
                                    {"challengeId", invite.challengeId.toStdString()},
                                    {"hostProof", invite.hostProof.toStdString()},
                                    {"deviceProof", std::string(43, 'p')},
                                    {"receiptId", std::string(43, 'r')},
                                    {"deviceId", "phone-1"},
                                    {"access", "approvals"}}));

    // The same kind of reply without serverName: pairing fails as unreadable instead of returning
    // a computer without a name.
    Computer noName;
    noName.route("/api/pair",
                 json(200, R"({"token":"t","device":{"id":"d","name":"n","createdAt":1,"lastSeenAt":2}})"));
    EXPECT_EQ(errorOf(CompanionPairing::pairIn(inviteFor(noName), proofs())).userText(),
              "The computer sent something this app couldn't read.");
}

// Each row spoils a valid invitation or its proofs in one way, and each has to give the same
// sentence, whichever check refused it.
TEST(CompanionPairing, LocalRefusalsSendNothing)
{
    // One computer serves all rows because none may reach it; a single connection count after the
    // loop then covers them together.
    Computer computer;
    using Change = std::function<void(PairingInvite &, CompanionPairing::DeviceProofs &)>;
    const std::pair<const char *, Change> cases[] = {
        {"not pinned", [](auto &i, auto &) { i.connection.scheme = ConnectionScheme::http; }},
        {"pin differs from host id", [](auto &i, auto &) { i.hostId = QString(64, u'e'); }},
        {"host id upper case",
         [](auto &i, auto &) {
             // The pin is upper-cased together with the host id so that the two still agree. The
             // refusal then has to come from the letter case and not from a mismatch.
             i.hostId = i.hostId.toUpper();
             i.connection.tlsFingerprint = i.hostId;
         }},
        {"challenge", [](auto &i, auto &) { i.challengeId = "challenge"; }},
        {"host proof", [](auto &i, auto &) { i.hostProof = QString(42, u'h'); }},
        {"device proof", [](auto &, auto &p) { p.deviceProof = QString(43, u'+'); }},
        {"receipt id", [](auto &, auto &p) { p.receiptId = QString(44, u'r'); }},
        {"device id 201", [](auto &, auto &p) { p.deviceId = QString(201, u'd'); }},
        {"device id starts with a dot", [](auto &, auto &p) { p.deviceId = ".phone"; }},
        {"device id starts with a dash", [](auto &, auto &p) { p.deviceId = "-phone"; }},
        {"access", [](auto &i, auto &) { i.access = "admin"; }},
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        // Both parts are rebuilt for each row, so a change does not carry over into the next.
        PairingInvite invite = inviteFor(computer);
        CompanionPairing::DeviceProofs device = proofs();
        change(invite, device);
        const APIError error = errorOf(CompanionPairing::pairIn(invite, device));
        EXPECT_EQ(error.userText(),
                  "This invitation is incomplete. Scan the current account-bound QR code shown by "
                  "Tarsel on your Mac.");
    }
    // Counting connections is stricter than counting requests: it also rules out a TLS handshake
    // that was followed by nothing.
    EXPECT_EQ(computer.connectionCount(), 0);

    // Lower-case challenge ids and 200-character device ids pass.
    PairingInvite invite = inviteFor(computer);
    CompanionPairing::DeviceProofs device = proofs();
    // One letter and 199 dots make 200 characters, the longest that passes, as 201 is refused
    // above. Dots are fine after the first character, where ".phone" was refused.
    device.deviceId = u'a' + QString(199, u'.');
    EXPECT_TRUE(CompanionPairing::acceptsLocally(invite, device));
}

// The raw targets are compared as text, so both the order of the query items and their escaping
// are fixed here.
TEST(CompanionReads, QueryOrdersAndPaths)
{
    Computer computer;
    // One reply carries the keys of several kinds of read, so a single fallback can serve each
    // call below. Its threadId is the t_1 that the calls ask for.
    computer.fallback(json(200, R"({"messages":[],"bots":[],"hits":[],"instances":[],"schemaVersion":"0.1",)"
                                R"("threadId":"t_1","cards":[]})"));
    const CompanionClient client = computer.client();
    runTask(CompanionReads::fleetIn(client, std::nullopt));
    // Zero is a value of its own: it is sent as messages=0, whereas std::nullopt leaves the query
    // item out.
    runTask(CompanionReads::fleetIn(client, 0));
    runTask(CompanionReads::messagesBeforeIn(client, "t_1", std::nullopt, 50));
    // The cursor follows the limit, and the space in it becomes %20, not a plus sign.
    runTask(CompanionReads::messagesBeforeIn(client, "t_1", QStringLiteral("m 1"), 20));
    runTask(CompanionReads::messagesAroundIn(client, "t_1", "m1", 0));
    runTask(CompanionReads::cardsV0In(client, "t_1"));
    runTask(CompanionReads::searchIn(client, "a b", 5));
    runTask(CompanionReads::instancesIn(client));
    runTask(CompanionReads::imageIn(client, "t_1", "m1"));
    EXPECT_EQ(computer.targets(), (QList<QByteArray>{
                                      "/api/bots",
                                      "/api/bots?messages=0",
                                      "/api/threads/t_1/messages?limit=50",
                                      "/api/threads/t_1/messages?limit=20&before=m%201",
                                      "/api/threads/t_1/messages?limit=0&around=m1",
                                      "/api/v0/threads/t_1/cards",
                                      "/api/search?q=a%20b&limit=5",
                                      "/api/instances",
                                      "/api/threads/t_1/messages/m1/image",
                                  }));

    // eventsRequest builds the request without sending it, so its URL and headers are read from
    // the object and not from the computer.
    const CompanionRequest fresh = CompanionReads::eventsRequest(client, std::nullopt, false);
    EXPECT_EQ(fresh.request.url().toString(QUrl::FullyEncoded),
              client.connection().displayAddress() + "/api/events?screens=off");
    // The id to resume from is added as since, with its colon escaped to %3A; without one the item
    // is missing, as in the request before.
    const CompanionRequest resumed = CompanionReads::eventsRequest(client, QStringLiteral("s1:42"), true);
    EXPECT_EQ(resumed.request.url().query(QUrl::FullyEncoded), "screens=on&since=s1%3A42");
    for (const CompanionRequest &request : {fresh, resumed}) {
        EXPECT_EQ(request.request.rawHeader("Accept"), "text/event-stream");
        // Qt's transfer timeout runs out when no bytes arrive for that long, here 90 seconds, so a
        // stream that keeps receiving data may stay open far longer.
        EXPECT_EQ(request.request.transferTimeout(), 90'000);
    }
}

TEST(CompanionReads, IdsAreOnePathSegmentAndNeverEmptyOrDots)
{
    Computer computer;
    computer.fallback(json(200, R"({"messages":[]})"));
    const CompanionClient client = computer.client();
    // Left unescaped, this id would climb out of its place:
    // /api/threads/x/../../devices/self/messages resolves to /api/devices/self/messages. With each
    // slash sent as %2F it stays one segment.
    runTask(CompanionReads::messagesBeforeIn(client, "x/../../devices/self", std::nullopt, 1));
    // A raw question mark would start the query, a raw hash the fragment, and a raw percent sign
    // would read as the start of an escape.
    runTask(CompanionReads::messagesBeforeIn(client, "a?b#c%d", std::nullopt, 1));
    // Letters, digits, hyphen, dot, underscore and tilde are unreserved in URLs and stay as they
    // are, so ordinary ids look the same in the path.
    runTask(CompanionReads::messagesBeforeIn(client, "0f8fad5b-d9cb-469f_A.1~", std::nullopt, 1));
    EXPECT_EQ(computer.targets(), (QList<QByteArray>{
                                      "/api/threads/x%2F..%2F..%2Fdevices%2Fself/messages?limit=1",
                                      "/api/threads/a%3Fb%23c%25d/messages?limit=1",
                                      "/api/threads/0f8fad5b-d9cb-469f_A.1~/messages?limit=1",
                                  }));
    // Escaping cannot help with these ids: dots are unreserved and still mean "here" and "up" as a
    // whole segment, and an empty id leaves no segment at all. They are refused instead.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(errorOf(CompanionReads::messagesBeforeIn(client, id, std::nullopt, 1)).kind(),
                  APIError::Kind::badURL);
        EXPECT_EQ(errorOf(CompanionReads::imageIn(client, "t_1", id)).kind(), APIError::Kind::badURL);
        EXPECT_EQ(errorOf(CompanionReads::exportIn(client, id, "md")).kind(), APIError::Kind::badURL);
    }
    // Still the three requests from above, so the refused ids sent nothing.
    EXPECT_EQ(computer.requests().size(), 3);
}

// Two steps are tested apart: exportFilename takes the name from the reply as it stands, and
// localFileName reduces it to something that can be written to disk.
TEST(CompanionReads, ExportNamesAndContentType)
{
    // Without a usable header the name is "transcript" with an extension, .json for exactly "json"
    // and .md otherwise, even for "JSON". The parameter name is matched in any case, the first
    // filename wins, and filename* is not read. A quoted empty name counts as given and stays
    // empty.
    const struct {
        QString format;
        std::optional<QByteArray> disposition;
        QString name;
    } cases[] = {
        {"json", std::nullopt, "transcript.json"},
        {"JSON", std::nullopt, "transcript.md"},
        {"md", std::nullopt, "transcript.md"},
        {"md", QByteArray(R"(attachment; FILENAME="Ada Chat.MD")"), "Ada Chat.MD"},
        {"md", QByteArray("attachment; filename*=UTF-8''x.md"), "transcript.md"},
        {"md", QByteArray(R"(attachment; filename="")"), ""},
        {"md", QByteArray("attachment;  filename=a.md ; filename=b.md"), "a.md"},
        {"md", QByteArray(R"(attachment; filename="../../etc/x")"), "../../etc/x"}, // the record keeps it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.disposition.value_or("(none)").toStdString());
        EXPECT_EQ(CompanionReads::exportFilename(c.format, c.disposition), c.name);
    }

    // Where a device writes it: the last component only, never a path or a dot name.
    const struct {
        QString given;
        QString format;
        QString local;
    } local[] = {
        {"Ada Chat.md", "md", "Ada Chat.md"}, {"../../etc/passwd", "md", "passwd"},
        {"a\\..\\b.json", "json", "b.json"},  {"", "json", "transcript.json"},
        {"dir/..", "md", "transcript.md"},    {"x/.", "md", "transcript.md"},
        {"trailing/", "md", "transcript.md"},
    };
    for (const auto &l : local)
        EXPECT_EQ(CompanionReads::localFileName(l.given, l.format), l.local) << l.given.toStdString();

    // With no file name in the reply, the name follows the requested format: "json" gives
    // transcript.json, whatever the body holds.
    Computer computer;
    computer.route("/api/threads/t_1/export", reply(200, "# chat"));
    const TranscriptExport plain = runTask(CompanionReads::exportIn(computer.client(), "t_1", "json"));
    EXPECT_EQ(plain.data, "# chat");
    EXPECT_EQ(plain.filename, "transcript.json");
    EXPECT_EQ(plain.contentType, "application/octet-stream");
    EXPECT_EQ(computer.targets().value(0), "/api/threads/t_1/export?format=json");
}

// The reads go one after another: capability, receipt, snapshot. What each returns decides whether
// the next one is made, and each block below stops or spoils the chain at a different point.
TEST(CompanionStatusReads, MergedReadTolerancesAndOrder)
{
    const QByteArray capabilityPath = "/api/workspace/google/status";
    const QByteArray receiptPath = "/api/workspace/companion/status";
    const QByteArray snapshotPath = "/api/workspace/snapshots/policy";
    const QByteArray available = json(200, R"({"workspaceBackupAvailable":true,"capabilityVersion":2})");
    const QByteArray receipt = json(200, R"({"version":1,"storageDestination":"computerOnly"})");
    // The outcome "weird" is not one the client knows. The times 5 and 6 differ so that the test
    // can tell which of them becomes lastVerifiedAt.
    const QByteArray snapshot =
        json(200, R"({"runs":{"lastOutcome":"weird","lastSuccessAt":5},"health":{"verifiedAt":6}})");

    { // Everything there.
        Computer computer;
        computer.route(capabilityPath, available);
        computer.route(receiptPath, receipt);
        computer.route(snapshotPath, snapshot);
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
        // The clock is passed in as a function, so fetchedAt can be compared exactly instead of
        // within a margin.
        const LocalFirstStatus status = runTask(
            CompanionStatusReads::localFirstStatusIn(computer.client(), {}, [stamp] { return stamp; }));
        EXPECT_EQ(status.capability.capabilityVersion, 2);
        EXPECT_EQ(status.receipt->storageDestination, "computerOnly");
        // ASSERT, because the next lines dereference the snapshot.
        ASSERT_TRUE(status.snapshot);
        // An unknown outcome does not spoil the read: it maps to unknown and the rest of the
        // snapshot is kept.
        EXPECT_EQ(status.snapshot->lastOutcome, LocalSnapshotOutcome::unknown);
        // The value comes from verifiedAt under health, not from lastSuccessAt under runs.
        EXPECT_EQ(status.snapshot->lastVerifiedAt, 6);
        EXPECT_FALSE(status.snapshotStatusUnavailable);
        EXPECT_EQ(status.fetchedAt, stamp);
        // The order is part of the check, since the list is compared as a whole.
        EXPECT_EQ(computer.targets(), (QList<QByteArray>{capabilityPath, receiptPath, snapshotPath}));
        for (const QByteArray &head : computer.requests())
            EXPECT_EQ(headerOf(head, "Cache-Control"), "no-cache, no-store");
    }
    { // The capability fails: the whole read fails, nothing more is asked.
        Computer computer;
        // The capability is the one read that the others depend on, so its failure is thrown to
        // the caller with its own status.
        computer.route(capabilityPath, reply(500));
        EXPECT_EQ(errorOf(CompanionStatusReads::localFirstStatusIn(computer.client())).code(), 500);
        EXPECT_EQ(computer.requests().size(), 1);
    }
    { // No receipt (404): the snapshot is still read.
        Computer computer;
        computer.route(capabilityPath, available);
        // A 404 here means that there is no receipt, which is a normal state: the field stays
        // empty and the chain goes on.
        computer.route(receiptPath, reply(404));
        computer.route(snapshotPath, snapshot);
        const LocalFirstStatus status = runTask(CompanionStatusReads::localFirstStatusIn(computer.client()));
        EXPECT_FALSE(status.receipt);
        EXPECT_TRUE(status.snapshot);
        EXPECT_EQ(computer.requests().size(), 3);
    }
    { // A 401 on the receipt ends it with that error; the snapshot is not asked for.
        Computer computer;
        computer.route(capabilityPath, available);
        // Unlike the 404, a 401 concerns the pairing itself, so it is thrown and not recorded as a
        // missing receipt.
        computer.route(receiptPath, json(401, R"({"error":"Gone."})"));
        const APIError error = errorOf(CompanionStatusReads::localFirstStatusIn(computer.client()));
        EXPECT_TRUE(error.isUnauthorized());
        EXPECT_EQ(error.userText(), "Gone.");
        EXPECT_EQ(computer.requests().size(), 2);
    }
    // A missing flag counts the same as false, so an empty object is a valid capability reply that
    // offers no backup.
    for (const QByteArray &flag : {QByteArray("{}"), QByteArray(R"({"workspaceBackupAvailable":false})")}) {
        Computer computer; // No backup: two requests, no snapshot, nothing unavailable.
        computer.route(capabilityPath, json(200, flag));
        computer.route(receiptPath, receipt);
        const LocalFirstStatus status = runTask(CompanionStatusReads::localFirstStatusIn(computer.client()));
        EXPECT_FALSE(status.snapshot);
        // Not offered is different from not readable: the unavailable flag stays false here and is
        // true in the loop that follows.
        EXPECT_FALSE(status.snapshotStatusUnavailable);
        EXPECT_EQ(computer.requests().size(), 2);
    }
    // A failed status and a 200 whose body cannot be decoded end the same way: the error is kept
    // as a flag, and the capability and receipt already read are not lost.
    for (const QByteArray &broken : {reply(500), json(200, R"({"health":{}})")}) {
        Computer computer; // The snapshot could not be read.
        computer.route(capabilityPath, available);
        computer.route(receiptPath, receipt);
        computer.route(snapshotPath, broken);
        const LocalFirstStatus status = runTask(CompanionStatusReads::localFirstStatusIn(computer.client()));
        EXPECT_FALSE(status.snapshot);
        EXPECT_TRUE(status.snapshotStatusUnavailable);
    }
}

// No computer is needed: this covers the tokens, the saved journals and the decoding of receipts
// on their own.
TEST(DeviceCredentials, TokensAndJournals)
{
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString token = DeviceMigrationJournal::newToken();
        // The prefix zuv_ takes 4 characters and the random part 43.
        EXPECT_EQ(token.size(), 47);
        EXPECT_TRUE(token.startsWith("zuv_"));
        // None of the characters that set plain Base64 apart from its unpadded URL-safe form may
        // appear.
        EXPECT_FALSE(token.contains(u'+') || token.contains(u'/') || token.contains(u'='));
        seen.insert(token);
    }
    // A set drops duplicates, so a size of 20 means that all the tokens differ.
    EXPECT_EQ(seen.size(), 20);

    const DeviceMigrationJournal alone = DeviceMigrationJournal::make(7, false);
    // Without a Watch the token is left out of both the saved form and the request, not written as
    // null.
    EXPECT_FALSE(alone.watchToken);
    EXPECT_FALSE(alone.toJson().contains("watchToken"));
    EXPECT_FALSE(alone.requestBody().contains("watchToken"));
    // The lower case matters because the acknowledgment path spells the migration id that way.
    EXPECT_EQ(alone.migrationId, alone.migrationId.toLower());
    EXPECT_EQ(alone.migrationId.size(), 36);
    const DeviceMigrationJournal withWatch = DeviceMigrationJournal::make(8, true);
    ASSERT_TRUE(withWatch.watchToken);
    // Phone and Watch each get a token of their own within the same migration.
    EXPECT_NE(*withWatch.watchToken, withWatch.phoneToken);
    // What is saved has to read back equal, or a migration resumed from the journal would go on
    // with other tokens than it staged.
    EXPECT_EQ(DeviceMigrationJournal::fromJson(withWatch.toJson()), withWatch);
    EXPECT_EQ(withWatch.requestBody()["generation"], 8);

    const auto read = [](const char *text) {
        return DeviceMigrationJournal::fromJson(nlohmann::json::parse(text));
    };
    // Decoding does not tie the two fields together: a Watch may be expected while its token is
    // absent. The phone token, by contrast, is required, and a negative generation is refused.
    EXPECT_FALSE(
        read(R"({"migrationId":"m","generation":1,"phoneToken":"p","watchExpected":true})").watchToken);
    EXPECT_THROW(read(R"({"migrationId":"m","generation":1,"watchExpected":true})"), DecodingError);
    EXPECT_THROW(read(R"({"migrationId":"m","generation":-1,"phoneToken":"p","watchExpected":true})"),
                 DecodingError);

    // These names are the keys under which the journals are looked up, so a changed prefix would
    // no longer find what was saved before. The pending and the acknowledged handoff use different
    // prefixes and can exist side by side.
    EXPECT_EQ(DeviceMigrationJournal::keychainAccount("C1"), "device-migration:C1");
    EXPECT_EQ(WatchChildHandoffJournal::keychainAccount("C1"), "watch-child-handoff:C1");
    EXPECT_EQ(WatchChildHandoffJournal::acknowledgedKeychainAccount("C1"), "watch-child-acknowledged:C1");
    EXPECT_EQ(WatchChildHandoffJournal::make(3).token.size(), 47);

    const auto receipt = [](const char *status) {
        DeviceMigrationReceipt r;
        r.status = QString::fromLatin1(status);
        return r;
    };
    EXPECT_TRUE(receipt("complete").isComplete());
    // The status is compared exactly, so a capital letter is enough to make a migration count as
    // unfinished.
    EXPECT_FALSE(receipt("Complete").isComplete());
    EXPECT_FALSE(receipt("staged").isComplete());
    // The reply has no "acknowledged" key; decoding accepts that and takes it as false.
    EXPECT_FALSE(
        WatchChildPairingReceipt::fromJson(
            nlohmann::json::parse(
                R"({"device":{"id":"w","name":"Watch","createdAt":1,"lastSeenAt":1},"serverName":"Desk"})"))
            .acknowledged);
}

// Each operation belongs to one kind of device, and the client checks its own kind before it
// connects.
TEST(DeviceCredentials, GuardsFailBeforeAnyTraffic)
{
    Computer computer;
    // A valid UUID, so the refusals in the table come from the role and not from the id.
    const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const DeviceMigrationJournal journal = DeviceMigrationJournal::make(1, false);
    const struct {
        const char *what;
        // Wrapping the call in a function delays it until the loop, where it runs under its own
        // trace. The lambdas refer to the locals above, which outlive the table.
        std::function<QCoro::Task<DeviceMigrationReceipt>()> call;
        QString sentence;
    } migrationCases[] = {
        {"watch stages",
         [&] {
             return DeviceCredentials::stageDeviceMigrationIn(computer.client(DeviceKind::watch), journal);
         },
         "Only the iPhone can stage a device migration."},
        {"board acks as phone",
         [&] {
             return DeviceCredentials::acknowledgeDeviceMigrationIn(computer.client(DeviceKind::hardware), id,
                                                                    DeviceMigrationAckRole::phone);
         },
         "This device cannot acknowledge that migration role."},
        {"board acks as watch",
         [&] {
             return DeviceCredentials::acknowledgeDeviceMigrationIn(computer.client(DeviceKind::hardware), id,
                                                                    DeviceMigrationAckRole::watch);
         },
         "This device cannot acknowledge that migration role."},
        {"phone acks as watch",
         [&] {
             // A role can be acknowledged just by the matching device: the phone may not answer
             // for the Watch, and hardware may answer for neither.
             return DeviceCredentials::acknowledgeDeviceMigrationIn(computer.client(DeviceKind::ios), id,
                                                                    DeviceMigrationAckRole::watch);
         },
         "This device cannot acknowledge that migration role."},
    };
    for (const auto &c : migrationCases) {
        SCOPED_TRACE(c.what);
        const APIError error = errorOf(c.call());
        // The client makes up this 403 itself; the connection count at the end shows that no
        // server was involved.
        EXPECT_EQ(error.code(), 403);
        EXPECT_EQ(error.userText(), c.sentence);
    }
    // The handoff is split between two devices: the phone stages the credential and the Watch
    // acknowledges it. Each is refused the other's half.
    EXPECT_EQ(errorOf(DeviceCredentials::watchChildPairingIn(computer.client(DeviceKind::watch), 1, "zuv_x"))
                  .userText(),
              "Only the iPhone can stage a Watch child credential.");
    EXPECT_EQ(errorOf(DeviceCredentials::acknowledgeWatchChildHandoffIn(computer.client(DeviceKind::ios), 1))
                  .userText(),
              "Only the Watch can acknowledge its child credential.");
    // The role is in order here, so it is the id that is refused: it becomes part of the path and
    // has to be a UUID.
    EXPECT_EQ(errorOf(DeviceCredentials::acknowledgeDeviceMigrationIn(computer.client(), "not-a-uuid",
                                                                      DeviceMigrationAckRole::phone))
                  .kind(),
              APIError::Kind::badURL);
    EXPECT_EQ(computer.connectionCount(), 0);
}

// The calls below share one computer, and the bodies are checked by index: 0 and 1 are the two
// stagings, 2 the phone's acknowledgment, 3 the Watch child.
TEST(DeviceCredentials, Requests)
{
    Computer computer;
    computer.route("/api/devices/migrations", json(200, migrationReceipt));
    // The route exists in lower case alone, so the acknowledgment below has to convert its
    // upper-case id to reach it.
    computer.route("/api/devices/migrations/0f8fad5b-d9cb-469f-a165-70867728950e/phone-ack",
                   json(200, migrationReceipt));
    computer.route(
        "/api/devices/watch-child",
        json(
            200,
            R"({"device":{"id":"w","name":"Watch","createdAt":1,"lastSeenAt":1},"serverName":"D","acknowledged":true})"));
    computer.route("/api/devices/watch-child/ack", json(200, R"({"acknowledged":true,"generation":4})"));

    DeviceMigrationJournal journal = DeviceMigrationJournal::make(7, true);
    const DeviceMigrationReceipt staged =
        runTask(DeviceCredentials::stageDeviceMigrationIn(computer.client(), journal));
    EXPECT_EQ(staged.generation, 7u);
    runTask(DeviceCredentials::stageDeviceMigrationIn(computer.client(), journal)); // the same request again
    // A repeat from the same journal is identical byte for byte, with the same migration id and
    // tokens, so trying again does not start a second migration with new credentials.
    EXPECT_EQ(computer.bodies()[0], computer.bodies()[1]);
    EXPECT_EQ(nlohmann::json::parse(computer.bodies()[0].toStdString()), journal.toJson());

    runTask(DeviceCredentials::acknowledgeDeviceMigrationIn(
        computer.client(), "0F8FAD5B-D9CB-469F-A165-70867728950E", DeviceMigrationAckRole::phone));
    const QByteArray ack = computer.requests()[2];
    EXPECT_EQ(requestLine(ack),
              "POST /api/devices/migrations/0f8fad5b-d9cb-469f-a165-70867728950e/phone-ack HTTP/1.1");
    // The path says everything, so the acknowledgment has neither a body nor a Content-Type.
    EXPECT_FALSE(headerOf(ack, "Content-Type"));
    EXPECT_TRUE(computer.bodies()[2].isEmpty());

    EXPECT_TRUE(
        runTask(DeviceCredentials::watchChildPairingIn(computer.client(), 4, "zuv_child")).acknowledged);
    EXPECT_EQ(nlohmann::json::parse(computer.bodies()[3].toStdString()),
              (nlohmann::json{{"generation", 4}, {"candidateToken", "zuv_child"}}));
    // The generation is taken from the reply, and the client has to be the Watch or the guard
    // would stop the call.
    EXPECT_EQ(
        runTask(DeviceCredentials::acknowledgeWatchChildHandoffIn(computer.client(DeviceKind::watch), 4))
            .generation,
        4u);
}

// revokeSelfIn throws when it cannot tell the outcome; the best-effort form returns std::nullopt
// in the same cases and does not throw.
TEST(SelfRevoke, Outcomes)
{
    using Outcome = SelfRevoke::Outcome;
    // A 401 counts as already unpaired, because the computer no longer accepts this device's
    // token. A 404, a 500 and a 200 without "revoked" say nothing certain about the pairing, so
    // they are errors.
    const struct {
        QByteArray answer;
        std::optional<Outcome> outcome; // none: thrown
    } cases[] = {
        {json(200, R"({"revoked":true})"), Outcome::revoked},
        {json(200, R"({"revoked":false})"), Outcome::alreadyUnpaired},
        {json(401, R"({"error":"x"})"), Outcome::alreadyUnpaired},
        {json(200, R"({})"), std::nullopt},
        {reply(404), std::nullopt},
        {reply(500), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        Computer computer;
        computer.fallback(c.answer);
        if (c.outcome)
            EXPECT_EQ(runTask(SelfRevoke::revokeSelfIn(computer.client(), 3)), *c.outcome);
        else
            errorOf(SelfRevoke::revokeSelfIn(computer.client(), 3));
        // This is a second request to the same computer, so both forms are judged on the same
        // answer.
        EXPECT_EQ(runTask(SelfRevoke::revokeSelfBestEffortIn(computer.client(), 3)), c.outcome);
        EXPECT_EQ(requestLine(computer.requests().value(0)), "DELETE /api/devices/self HTTP/1.1");
    }

    Computer computer;
    // With std::nullopt as the client's second argument, both calls answer alreadyUnpaired by
    // themselves, without opening a connection.
    EXPECT_EQ(runTask(SelfRevoke::revokeSelfIn(computer.client(DeviceKind::ios, std::nullopt), 3)),
              Outcome::alreadyUnpaired);
    EXPECT_EQ(runTask(SelfRevoke::revokeSelfBestEffortIn(computer.client(DeviceKind::ios, std::nullopt), 3)),
              Outcome::alreadyUnpaired);
    EXPECT_EQ(computer.connectionCount(), 0);

    // The caller's time limit replaces the usual 20 seconds.
    Computer silent;
    silent.fallback(QByteArray());
    QElapsedTimer timer;
    timer.start();
    // The limit is in seconds, so this call has half a second. A run that ignored it and waited
    // the usual 20 would break the bound of 3000 milliseconds below, which leaves room for a slow
    // machine.
    EXPECT_EQ(runTask(SelfRevoke::revokeSelfBestEffortIn(silent.client(), 0.5)), std::nullopt);
    EXPECT_LT(timer.elapsed(), 3000);
}
