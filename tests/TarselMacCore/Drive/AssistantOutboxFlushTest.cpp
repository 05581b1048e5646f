// Draining a real outbox folder of event envelopes through the Drive client against a loopback server:
// the order, the legacy envelopes that stay, and where a failure or a cancellation leaves the queue.
#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Assistant/AssistantStorageTestSupport.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// The Drive side of the server: stores whatever envelope it is sent and answers with its receipt (naming
// another hash when one is given).
ScriptedReply storedReceipt(const RecordedRequest &request, const QString &otherHash = {})
{
    // The receipt is built from the body that arrived, so it names the envelope really sent and
    // not the one a test meant to send.
    const AssistantCiphertextEnvelope envelope = AssistantCiphertextEnvelope::fromBytes(request.body);
    const QString hash = otherHash.isEmpty() ? envelope.ciphertextHash : otherHash;
    // The flush accepts a receipt in this form. Changing the hash alone is enough to make it
    // refuse one.
    const nlohmann::json receipt = {{"status", "stored"},
                                    {"fileId", "file-" + envelope.eventID.rawValue().toStdString()},
                                    {"eventId", envelope.eventID.rawValue().toStdString()},
                                    {"ciphertextHash", hash.toStdString()},
                                    {"duplicate", false}};
    return ScriptedReply::json(200, QByteArray::fromStdString(receipt.dump()));
}

// The queue lives in a temporary folder and the server is shared by all flushes of one test. The
// client is made anew for each call, so what carries over from one flush to the next is the queue
// and the server's record.
class AssistantOutboxFlushTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // These are fatal checks because the rest depends on them: the client needs a listening
        // server, and the outbox needs a folder that exists.
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(root.isValid());
        outbox = openOutbox();
    }

    // Each call gives a separate object over the same folder. That lets a test play a second
    // writer whose changes the fixture's own outbox then meets.
    std::shared_ptr<AssistantEncryptedOutbox> openOutbox() const
    {
        return std::make_shared<AssistantEncryptedOutbox>(
            AssistantStorageTest::folderURL(root.filePath(QStringLiteral("outbox"))), 128, 5'242'880,
            16'777'216);
    }
    AssistantDriveClient transport() const { return AssistantDriveClient(TransportCore(accountFor(server))); }

    // Queues `count` version-2 envelopes; returns their event ids in the queue's order.
    QStringList queueEnvelopes(int count) const
    {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            // A generated id, so the order of insertion says nothing about the order in the queue.
            const AssistantOpaqueID id = AssistantOpaqueID::generate();
            EXPECT_TRUE(outbox->insert(AssistantStorageTest::sealedEnvelope(id), id));
            ids.append(id.rawValue());
        }
        // The queue goes by event id and not by time of insertion, so the ids are sorted to give
        // the order in which the flush should send them.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    QStringList queuedIDs() const
    {
        QStringList ids;
        for (const AssistantEncryptedOutboxEntry &entry : outbox->pendingEntries())
            ids.append(entry.eventID.rawValue());
        return ids;
    }
    // Read back from the recorded bodies of every request since the server started, so after
    // several flushes this is the running total.
    QStringList uploadedIDs() const
    {
        QStringList ids;
        for (const RecordedRequest &request : server.requests())
            ids.append(AssistantCiphertextEnvelope::fromBytes(request.body).eventID.rawValue());
        return ids;
    }

    TestHttpServer server;
    // Members are destroyed in reverse order: the outbox is let go before this folder is removed.
    QTemporaryDir root;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
};

TEST_F(AssistantOutboxFlushTest, UploadsVersionTwoEnvelopesInQueueOrderAndLeavesLegacyOnesQueued)
{
    // An empty queue is no error: it gives no receipts and sends no request.
    EXPECT_TRUE(runTask(transport().flushAssistantOutbox(outbox)).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    const QByteArray legacy = AssistantStorageTest::legacyEnvelope();
    const AssistantOpaqueID legacyID = AssistantCiphertextEnvelope::fromBytes(legacy).eventID;
    // The legacy entry shares the queue with the others. Where it stands depends on how its id
    // sorts against the generated ones, so the flush must step over it and not stop at it.
    ASSERT_TRUE(outbox->insert(legacy, legacyID, true));
    const QStringList ids = queueEnvelopes(3);
    // Copied before the flush, because an acknowledged entry leaves the queue and its bytes could
    // no longer be compared.
    QHash<QString, QByteArray> queuedBytes;
    for (const AssistantEncryptedOutboxEntry &entry : outbox->pendingEntries())
        queuedBytes.insert(entry.eventID.rawValue(), entry.envelopeBytes);
    server.setHandler([](const RecordedRequest &request) { return storedReceipt(request); });

    const QList<NativeAssistantDriveReceipt> receipts = runTask(transport().flushAssistantOutbox(outbox));

    QStringList receiptIDs;
    for (const NativeAssistantDriveReceipt &receipt : receipts)
        receiptIDs.append(receipt.eventId);
    // Receipts come back in the order of the uploads, one for each envelope sent.
    EXPECT_EQ(receiptIDs, ids);
    EXPECT_EQ(uploadedIDs(), ids);
    for (const RecordedRequest &request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), "/api/workspace/drive-visible/assistant-objects");
        // Compared byte for byte: the client sends the stored envelope as it is and does not
        // encode it again.
        EXPECT_EQ(request.body,
                  queuedBytes.value(AssistantCiphertextEnvelope::fromBytes(request.body).eventID.rawValue()));
    }
    EXPECT_EQ(queuedIDs(), QStringList{legacyID.rawValue()});

    // What is left is legacy only: nothing more is sent.
    EXPECT_TRUE(runTask(transport().flushAssistantOutbox(outbox)).isEmpty());
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(AssistantOutboxFlushTest, AFailureStopsTheFlushAndKeepsWhatWasAcknowledgedBefore)
{
    struct Case {
        const char *name;
        // The reply to the second upload; it may also change the queue while that upload is under way.
        std::function<ScriptedReply(AssistantOutboxFlushTest &, const RecordedRequest &)> second;
        // The whole error is compared, so for a server refusal both the status and the message
        // have to match.
        TarselTransportError expected;
        // False only where another writer took the entry out; a failed upload by itself leaves it
        // queued.
        bool secondStillQueued;
    };
    const QList<Case> cases = {
        {"the server refuses the upload",
         [](AssistantOutboxFlushTest &, const RecordedRequest &) {
             // The text of the error field is expected to come through as the message of the
             // server error.
             return ScriptedReply::json(507, R"({"error":"Drive is full."})");
         },
         TarselTransportError::server(507, QStringLiteral("Drive is full.")), true},
        {"the receipt names another hash",
         [](AssistantOutboxFlushTest &, const RecordedRequest &request) {
             // A success status is not enough. The receipt must name the hash of the envelope that
             // was sent, or the entry stays queued for another try.
             return storedReceipt(request, QString(64, QLatin1Char('e')));
         },
         TarselTransportError::unreadable(), true},
        {"another writer acknowledged the entry meanwhile",
         [](AssistantOutboxFlushTest &test, const RecordedRequest &request) {
             // The entry is removed through a second outbox while its upload is still unanswered.
             // The receipt that follows is a good one, so the failure comes from the flush finding
             // no entry left to acknowledge.
             const AssistantOpaqueID id = AssistantCiphertextEnvelope::fromBytes(request.body).eventID;
             EXPECT_TRUE(test.openOutbox()->acknowledge(id));
             return storedReceipt(request);
         },
         TarselTransportError::unreadable(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each failed case leaves entries behind, so the queue is emptied before the next one. The
        // ids are a snapshot, so acknowledging does not disturb the loop.
        for (const QString &id : queuedIDs())
            outbox->acknowledge(*AssistantOpaqueID::untrusted(id));
        const QStringList ids = queueEnvelopes(3);
        // The server's count keeps growing over the cases, so each case measures from its own
        // start.
        const int before = server.requestCount();
        server.setHandler([this, &c, before](const RecordedRequest &request) {
            // The request being answered is already counted. When a case starts at 2 requests, its
            // second upload is the one that brings the count to 4, and the difference of 2 picks
            // the scripted reply.
            return server.requestCount() - before == 2 ? c.second(*this, request) : storedReceipt(request);
        });

        EXPECT_EQ(transportError(transport().flushAssistantOutbox(outbox)), c.expected);

        // The third envelope is not sent after the second one fails.
        EXPECT_EQ(server.requestCount() - before, 2);
        // With three ids, mid(1) leaves the second and third; mid(2) leaves just the third, as the
        // second was taken out by the other writer. The first was acknowledged in every case.
        EXPECT_EQ(queuedIDs(), c.secondStillQueued ? ids.mid(1) : ids.mid(2));
    }
}

TEST_F(AssistantOutboxFlushTest, ACancelledTokenStopsBeforeTheNextEntry)
{
    const QStringList ids = queueEnvelopes(2);
    const CancellationToken cancelled;
    cancelled.cancel();
    // The token is checked before the first entry too, so a flush that starts out cancelled sends
    // nothing.
    EXPECT_THROW(runTask(transport().flushAssistantOutbox(outbox, cancelled)), OperationCancelled);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(queuedIDs(), ids);

    // Cancelled while the first upload is under way: that one is still acknowledged, the next not sent.
    const CancellationToken token;
    // The handler holds a copy of the token, yet cancelling it reaches the flush, because copies
    // share one state.
    server.setHandler([token](const RecordedRequest &request) {
        token.cancel();
        return storedReceipt(request);
    });
    // The call throws even though one upload succeeded, so its receipt is not returned. Only the
    // queue shows that the first envelope is done.
    EXPECT_THROW(runTask(transport().flushAssistantOutbox(outbox, token)), OperationCancelled);
    EXPECT_EQ(uploadedIDs(), ids.mid(0, 1));
    EXPECT_EQ(queuedIDs(), ids.mid(1));
}

} // namespace
