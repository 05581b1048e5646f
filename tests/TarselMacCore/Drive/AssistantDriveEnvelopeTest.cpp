// Event envelopes on Drive: the upload and download requests, the checks before sending and after
// receiving, the byte limit, and that neither touches the freshness memo.
#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace TestSupport;
using namespace TransportTest;
using ZuzodozizOrir::AssistantEncryptedOutboxEntry;

namespace {

// Two ids of the same form; tests pair an envelope or receipt for one with a call for the other to
// provoke a mismatch.
const QString eventId = QStringLiteral("ABEiM0RVZneImaq7zN3u_w");
const QString otherEventId = QStringLiteral("AAECAwQFBgcICQoLDA0ODw");
// The thread id is the same in each envelope the tests build. It copies otherEventId, so it must
// stay below that definition: these constants are initialised in order.
const QString threadId = otherEventId;
const QByteArray scope = "account-v1-" + QByteArray(64, '0');
// Being made of letters, the hash really changes under toUpper(), which the upper-case cases need.
// scope has only zeros after its prefix, so its upper-case case has to spell out A instead.
const QByteArray hash = QByteArray(64, 'd');
// Counts the bytes of the whole envelope, not of the ciphertext. Exactly this many are accepted in
// both directions; one more is refused.
constexpr qsizetype limit = 1'400'000;

// The entry's id as the outbox hands it out: read from the envelope, untrusted.
ZuzodozizOrir::AssistantOpaqueID opaque(const QString &text)
{
    return *ZuzodozizOrir::AssistantOpaqueID::untrusted(text);
}

// An envelope as JSON text, written by hand so that any re-encoding by the transport would show.
// `size` pads it with an unknown key to exactly that many bytes.
QByteArray envelope(int version = 2, const QString &event = eventId,
                    std::optional<QByteArray> accountScope = scope, int keyEpoch = 1,
                    const QByteArray &ciphertextHash = hash, qsizetype size = 0)
{
    QByteArray text =
        "{ \"v\": " + QByteArray::number(version) + ", \"keyEpoch\": " + QByteArray::number(keyEpoch);
    if (accountScope)
        text += ", \"accountScope\": \"" + *accountScope + "\"";
    text += ", \"threadId\": \"" + threadId.toUtf8() + "\", \"eventId\": \"" + event.toUtf8() +
            R"(", "nonce": "bm9uY2Utbm9uY2Vu", "ciphertext": "a/b", "tag": "dGFnLXRhZy10YWctdGFnLQ", )"
            R"("ciphertextHash": ")" +
            ciphertextHash + "\"";
    if (size > 0) {
        const QByteArray padOpen = ", \"pad\": \"";
        // The closing brace is not in text yet, so the 2 covers it and the pad's closing quote.
        // With the default fields text is 362 bytes and padOpen 10, so a size of 1400000 takes
        // 1399626 letters. A size too small for the fields plus these 12 extra bytes cannot be
        // met.
        text += padOpen + QByteArray(size - text.size() - padOpen.size() - 2, 'p') + "\"";
    }
    return text + "}";
}

// Builds a valid receipt by default; the parameters let a test spoil one field at a time. The case
// without duplicate cuts that key out by its exact text, so the spelling here and in that
// replace() must agree.
QByteArray receipt(const QByteArray &status = "stored", const QString &event = eventId,
                   const QByteArray &ciphertextHash = hash, const QByteArray &fileId = "file-1")
{
    return R"({"status":")" + status + R"(","fileId":")" + fileId + R"(","eventId":")" + event.toUtf8() +
           R"(","ciphertextHash":")" + ciphertextHash + R"(","duplicate":true})";
}

class AssistantDriveEnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Each call builds a new client with its own core, so a test that depends on what a client
    // remembers has to keep one in a variable.
    AssistantDriveClient transport() const { return AssistantDriveClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

TEST_F(AssistantDriveEnvelopeTest, UploadSendsTheQueuedBytesAndChecksTheReceipt)
{
    const AssistantDriveClient t = transport();
    // A remembered key-wrap pair must not reach the envelope calls.
    server.enqueue(ScriptedReply::json(200, R"({"status":"ready","keyWraps":[],"viewRevision":")" +
                                                QByteArray(43, 'V') + R"(","grantRevision":")" +
                                                QByteArray(43, 'G') + R"("})")
                       .header("Cache-Control", "no-store"));
    // Runs on the same client as the uploads below, because another one from transport() would
    // have nothing to remember. The header checks further down then show that the stored pair
    // stays out of the upload.
    runTask(t.listAssistantKeyWraps());

    const QByteArray bytes = envelope();
    server.enqueue(ScriptedReply::json(201, receipt()));
    // Calling through the interface also covers the client's use as an
    // AssistantDriveSyncTransport.
    const AssistantDriveSyncTransport &sync = t;
    const NativeAssistantDriveReceipt stored =
        runTask(sync.uploadAssistantEnvelope({opaque(eventId), bytes}));
    EXPECT_EQ(stored, (NativeAssistantDriveReceipt{AssistantDriveStoreStatus::stored, "file-1", eventId,
                                                   std::nullopt, hash, true}));
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/workspace/drive-visible/assistant-objects");
    EXPECT_EQ(request.body, bytes);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache, no-store");
    EXPECT_EQ(request.header("Cookie"), "better-auth.session_token=tok=en;v");
    EXPECT_FALSE(request.hasHeader("X-Tarsel-Visible-View"));
    EXPECT_FALSE(request.hasHeader("X-Tarsel-Visible-Grant"));

    // Exactly the limit is sent.
    const QByteArray largest = envelope(2, eventId, scope, 1, hash, limit);
    // Guards the padding sum in envelope(): if that were off, the upload would no longer test the
    // edge.
    ASSERT_EQ(largest.size(), limit);
    // The first upload was answered with 201, this one with 200; both count as success.
    server.enqueue(ScriptedReply::json(200, receipt()));
    runTask(t.uploadAssistantEnvelope({opaque(eventId), largest}));
    EXPECT_EQ(server.lastRequest().body, largest);

    // Each body differs from the valid receipt in one field and arrives with status 200, so the
    // refusal comes from the receipt check and not from the HTTP status.
    const QList<QPair<const char *, QByteArray>> badReceipts = {
        {"not stored", receipt("Stored")},
        {"other event", receipt("stored", otherEventId)},
        {"hash in upper case", receipt("stored", eventId, hash.toUpper())},
        {"empty file id", receipt("stored", eventId, hash, "")},
        {"file id of 257 bytes", receipt("stored", eventId, hash, QByteArray(257, 'f'))},
        {"duplicate missing", QByteArray(receipt()).replace(",\"duplicate\":true", "")},
    };
    for (const auto &[name, body] : badReceipts) {
        SCOPED_TRACE(name);
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(t.uploadAssistantEnvelope({opaque(eventId), bytes})),
                  TarselTransportError::unreadable());
    }
    // A JSON error reply to an upload keeps its message; the 404 in the download cases is expected
    // without one.
    server.enqueue(ScriptedReply::json(409, R"({"error":"Drive is full."})"));
    EXPECT_EQ(transportError(t.uploadAssistantEnvelope({opaque(eventId), bytes})),
              TarselTransportError::server(409, QStringLiteral("Drive is full.")));
}

TEST_F(AssistantDriveEnvelopeTest, UploadRefusalsSendNothing)
{
    // Uploads are stricter than downloads: the legacy entry, version 1 without a scope, is the
    // very form that a download accepts.
    const QList<QPair<const char *, AssistantEncryptedOutboxEntry>> refused = {
        {"one byte over the limit", {opaque(eventId), envelope(2, eventId, scope, 1, hash, limit + 1)}},
        {"not JSON", {opaque(eventId), "{\"v\":2"}},
        {"not an envelope", {opaque(eventId), R"({"v":2})"}},
        {"other event in the envelope", {opaque(eventId), envelope(2, otherEventId)}},
        {"legacy version", {opaque(eventId), envelope(1, eventId, std::nullopt)}},
        {"version 3", {opaque(eventId), envelope(3)}},
        {"version 2 without scope", {opaque(eventId), envelope(2, eventId, std::nullopt)}},
        {"scope in upper case", {opaque(eventId), envelope(2, eventId, "account-v1-" + QByteArray(64, 'A'))}},
        {"key epoch 0", {opaque(eventId), envelope(2, eventId, scope, 0)}},
        {"hash in upper case", {opaque(eventId), envelope(2, eventId, scope, 1, hash.toUpper())}},
        {"hash too short", {opaque(eventId), envelope(2, eventId, scope, 1, hash.left(63))}},
    };
    const AssistantDriveClient t = transport();
    for (const auto &[name, entry] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(transportError(t.uploadAssistantEnvelope(entry)), TarselTransportError::unreadable());
    }
    // The count shows that the refusals came from checks made before sending, not from a failed
    // request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AssistantDriveEnvelopeTest, DownloadReturnsTheBytesAsReceived)
{
    const AssistantDriveClient t = transport();
    const QByteArray bytes = envelope();
    server.enqueue(ScriptedReply::json(200, bytes));
    EXPECT_EQ(runTask(t.downloadAssistantEnvelope(eventId)), bytes);
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/workspace/drive-visible/assistant-objects/" + eventId.toUtf8());
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache, no-store");
    EXPECT_FALSE(request.hasHeader("X-Tarsel-Visible-View"));

    // Legacy envelopes come down too; exactly the limit is read, with or without an announced length.
    const QByteArray legacy = envelope(1, eventId, std::nullopt);
    // The media type is matched without regard to letter case, and a charset parameter is allowed.
    server.enqueue(ScriptedReply::text(200, legacy, "Application/JSON; charset=utf-8"));
    EXPECT_EQ(runTask(t.downloadAssistantEnvelope(eventId)), legacy);
    const QByteArray largest = envelope(2, eventId, scope, 1, hash, limit);
    server.enqueue(ScriptedReply::json(200, largest));
    EXPECT_EQ(runTask(t.downloadAssistantEnvelope(eventId)), largest);
    // With no announced length the client can judge the size only while reading, so the edge is
    // tried this way too.
    ScriptedReply unannounced = ScriptedReply::json(200, largest);
    unannounced.omitContentLength = true;
    server.enqueue(unannounced);
    EXPECT_EQ(runTask(t.downloadAssistantEnvelope(eventId)), largest);

    // Malformed ids are refused before anything is sent. Counted by target, not in total: after a reply
    // that ends by closing its connection, Qt's HTTP layer sometimes sends the same GET once more on a
    // new connection (seen under load), which is harmless for a read and not this client's doing.
    const QStringList badIds{eventId.left(21), eventId + u'A', eventId.left(21) + u'x'};
    // The ids have 21 and 23 characters, then 22 with a changed ending. In base64url x stands for
    // 49, whose low four bits are 0001, while the valid ending w stands for 48 with those bits
    // zero; so the right length alone is not enough.
    for (const QString &bad : badIds)
        EXPECT_EQ(transportError(t.downloadAssistantEnvelope(bad)), TarselTransportError::unreadable());
    const QByteArray base = "/api/workspace/drive-visible/assistant-objects/";
    for (const RecordedRequest &sent : server.requests())
        EXPECT_EQ(sent.target, base + eventId.toUtf8());
    // Four downloads were scripted and answered above; a repeated GET can only raise the number.
    EXPECT_GE(server.requestCount(), 4);
}

TEST_F(AssistantDriveEnvelopeTest, DownloadRefusals)
{
    struct Case {
        const char *name;
        ScriptedReply reply;
        TarselTransportError error;
    };
    const QByteArray good = envelope();
    const QByteArray over = envelope(2, eventId, scope, 1, hash, limit + 1);
    ScriptedReply overUnannounced = ScriptedReply::json(200, over);
    overUnannounced.omitContentLength = true;
    // The automatic header is left out so that the handwritten one is the only length sent. Its
    // number is right, so the plus sign alone must cause the refusal.
    ScriptedReply signedLength = ScriptedReply::json(200, good);
    signedLength.omitContentLength = true;
    signedLength.header("Content-Length", "+" + QByteArray::number(good.size()));
    const auto unreadable = TarselTransportError::unreadable();
    // envelope(1) keeps the default scope, which a version 1 envelope must not have. Status 201,
    // fine for an upload, is refused here. The gzip case sends plain bytes, so the header alone
    // decides. The 404 becomes a server error with a JSON body, but as HTML it is unreadable.
    const QList<Case> cases = {
        {"legacy with a scope", ScriptedReply::json(200, envelope(1)), unreadable},
        {"version 2 without a scope", ScriptedReply::json(200, envelope(2, eventId, std::nullopt)),
         unreadable},
        {"version 3", ScriptedReply::json(200, envelope(3)), unreadable},
        {"other event", ScriptedReply::json(200, envelope(2, otherEventId)), unreadable},
        {"not an envelope", ScriptedReply::json(200, R"({"v":2})"), unreadable},
        {"over the limit, announced", ScriptedReply::json(200, over), unreadable},
        {"over the limit, unannounced", overUnannounced, unreadable},
        {"length with a sign", signedLength, unreadable},
        {"blank before the semicolon", ScriptedReply::text(200, good, "application/json ;charset=utf-8"),
         unreadable},
        {"compressed", ScriptedReply::json(200, good).header("Content-Encoding", "gzip"), unreadable},
        {"201", ScriptedReply::json(201, good), unreadable},
        {"404 as HTML", ScriptedReply::text(404, "<p>gone</p>", "text/html"), unreadable},
        {"404 as JSON", ScriptedReply::json(404, R"({"error":"No such envelope."})"),
         TarselTransportError::server(404)},
        {"redirect", ScriptedReply::redirect(302, "/elsewhere"), TarselTransportError::redirectRefused()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        EXPECT_EQ(transportError(transport().downloadAssistantEnvelope(eventId)), c.error);
    }
    // "identity" in any letter case is no coding.
    server.enqueue(ScriptedReply::json(200, good).header("Content-Encoding", "IDENTITY"));
    EXPECT_EQ(runTask(transport().downloadAssistantEnvelope(eventId)), good);
    // One request per case plus the IDENTITY one. A followed redirect would have added another.
    EXPECT_EQ(server.requestCount(), cases.size() + 1);
}

} // namespace
