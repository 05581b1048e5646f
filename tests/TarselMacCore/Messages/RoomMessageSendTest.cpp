// Room messages: local checks, the server check, the send and the verified acknowledgment.
#include "Platform/PlatformWords.h"
#include "TarselMacCore/Messages/RoomMessageClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "TarselMacCore/Messages/RoomMessageSendError.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "support/FreePorts.h"

#include <QTimer>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using ZuzodozizOrir::ComposerAcknowledgment;
using ZuzodozizOrir::ComposerSendError;
using ZuzodozizOrir::ComposerTarget;

namespace {

// A health body that passes the server check. A case that wants to fail on the status alone reuses
// it, so the body cannot be the reason.
const QByteArray goodHealth = R"({"app":"tarsel","messageSendVersion":1,"version":"2.3.0"})";

// What a send ended in, as one comparable text.
QString outcomeOf(QCoro::Task<ComposerAcknowledgment> task)
{
    // The error types print differently, so an expected text also pins the type: a room error is
    // "what: description", a composer error is its description alone, and a transport error is its
    // name and status. An exception of another type leaves this function and fails the test.
    try {
        const ComposerAcknowledgment ack = runTask(std::move(task));
        return QStringLiteral("ack %1 %2 %3")
            .arg(ack.threadId, ack.messageId.value_or(QStringLiteral("-")), ack.queued ? "queued" : "posted");
    } catch (const RoomMessageSendError &error) {
        return QString::fromLatin1(error.what()) + ": " + error.description();
    } catch (const ComposerSendError &error) {
        return error.description();
    } catch (const TarselTransportError &error) {
        return QString::fromLatin1(error.what()) + QStringLiteral(" %1").arg(error.status());
    } catch (const ZuzodozizOrir::OperationCancelled &) {
        return QStringLiteral("cancelled");
    }
}

// Runs the client against a local server with two scripted answers, one for the health check and
// one for whatever else is asked. A test changes healthReply or sendReply and then sends.
class RoomMessageSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The handler reads the members when a request arrives, not when it is installed, so a
        // reply assigned later in a test is the one the next request gets.
        server.setHandler([this](const RecordedRequest &request) {
            return request.path() == "/api/health" ? healthReply : sendReply;
        });
    }

    QString send(const QString &text, const std::optional<ComposerTarget> &target = std::nullopt)
    {
        // The client stays in this frame until outcomeOf has run the task to its end, so the task
        // does not outlive the client it was started on.
        const RoomMessageClient t(TransportCore(accountFor(server)));
        return outcomeOf(t.sendOrdinary(text, target.value_or(room)));
    }
    int sendsSeen() const
    {
        // The health check is a GET, so counting POST requests counts the messages that reached
        // the server and leaves the checks out.
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.method == "POST" ? 1 : 0;
        return count;
    }

    static ScriptedReply ack(const QByteArray &body) { return ScriptedReply::json(202, body); }

    // The thread id here has to agree with the "threadId" in the scripted acknowledgment. A reply
    // naming thread "U" for this target ends in unknown delivery.
    const ComposerTarget room{ComposerTarget::Kind::room, QStringLiteral("room-1"), QStringLiteral("T")};
    TestHttpServer server;
    ScriptedReply healthReply = ScriptedReply::json(200, goodHealth);
    ScriptedReply sendReply = ack(R"({"ok":true,"threadId":"T"})");
};

TEST_F(RoomMessageSendTest, ChecksTheServerThenPostsTheTextUnchanged)
{
    // The dash stands for a missing message id: this acknowledgment carries none, and for a
    // message that was not queued that is accepted.
    EXPECT_EQ(send(QStringLiteral("  hello\n")), "ack T - posted");
    ASSERT_EQ(server.requestCount(), 2);
    const RecordedRequest health = server.requests()[0];
    EXPECT_EQ(health.method, "GET");
    EXPECT_EQ(health.target, "/api/health");
    // The answer has to come from the server as it is now, so the request tells caches not to
    // serve or keep one.
    EXPECT_EQ(health.header("Cache-Control"), "no-cache, no-store");
    // The value of the cookie holds "=" and ";" itself and goes out exactly as it is, without
    // escaping.
    EXPECT_EQ(health.header("Cookie"), "better-auth.session_token=tok=en;v");
    const RecordedRequest post = server.requests()[1];
    EXPECT_EQ(post.target, "/api/groups/room-1/messages");
    // Both sides are compared as parsed JSON, so key order does not matter, while the leading
    // spaces and the final line break of the text do.
    EXPECT_EQ(nlohmann::json::parse(post.body.toStdString()),
              nlohmann::json({{"text", "  hello\n"}, {"expectedThreadId", "T"}}));
}

TEST_F(RoomMessageSendTest, LocalChecksSendNothing)
{
    const QString invalid =
        "RoomMessageSendError.invalidTarget: This room changed before the message could be "
        "sent. Refresh the room and try again.";
    // Four different causes share one sentence: a target that is not a room, a thread id with a
    // dot in it, a room id that would change the request path, and a text of nothing but white
    // space.
    EXPECT_EQ(send("hi", ComposerTarget{ComposerTarget::Kind::bot, "room-1", "T"}), invalid);
    EXPECT_EQ(send("hi", ComposerTarget{ComposerTarget::Kind::room, "room-1", "T.1"}), invalid);
    EXPECT_EQ(send("hi", ComposerTarget{ComposerTarget::Kind::room, "../auth", "T"}), invalid);
    EXPECT_EQ(send(" \n\t "), invalid);

    // The limit is on the serialised body: exactly 1,000,000 bytes goes on to the server check.
    const qsizetype overhead =
        qsizetype(nlohmann::json({{"text", ""}, {"expectedThreadId", "T"}}).dump().size());
    const QString tooLarge =
        "This message is too large to send. Shorten it and try again. Your draft is still here.";
    // With an empty text the body {"expectedThreadId":"T","text":""} is 34 bytes, and each "a"
    // adds one. So 999,967 letters make 1,000,001 bytes, one over the limit, and 999,966 make
    // exactly 1,000,000.
    EXPECT_EQ(send(QString(1'000'000 - overhead + 1, 'a')), tooLarge);
    // This count has to come before the next send, which is within the limit and does reach the
    // server.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(send(QString(1'000'000 - overhead, 'a')), "ack T - posted");
}

TEST_F(RoomMessageSendTest, ServerCheckOutcomes)
{
    const QString upgrade =
        "Update Tarsel on your computer before sending from this composer. Your draft is still here.";
    struct Case {
        ScriptedReply health;
        QString expected;
    };
    // The check wants status 200, the app name in this exact case and version 1 exactly, so a
    // higher version is refused too. Error statuses and redirects are not read as an old server:
    // they come out as transport errors, a redirect with status 0.
    const QList<Case> cases = {
        {ScriptedReply::json(200, R"({"app":"tarsel","messageSendVersion":2})"), upgrade},
        {ScriptedReply::json(200, R"({"app":"Tarsel","messageSendVersion":1})"), upgrade},
        {ScriptedReply::json(200, R"({"app":"tarsel"})"), upgrade},
        {ScriptedReply::json(200, "oops"), upgrade},
        {ScriptedReply::empty(204), upgrade},
        {ScriptedReply::json(201, goodHealth), upgrade},
        {ScriptedReply::json(503, R"({"error":"Down"})"), "TarselTransportError.server 503"},
        {ScriptedReply::redirect(302, "/elsewhere"), "TarselTransportError.redirectRefused 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        healthReply = c.health;
        EXPECT_EQ(send("hi"), c.expected);
    }
    // The count covers the whole table: whatever the health check answered, no message was posted
    // after it.
    EXPECT_EQ(sendsSeen(), 0);

    // A free port has nothing listening on it, so the health check fails to connect instead of
    // getting an answer.
    const quint16 port = TestSupport::freePort();
    const RoomMessageClient unreachable(TransportCore(
        ZerezuvAccount{QStringLiteral("http://127.0.0.1:%1").arg(port), "c", "v", std::nullopt}));
    // Only the start of the text is compared, since the words after it are not fixed by this test.
    // The error is of the preflight kind, which tells the user that the message itself had not
    // been sent.
    EXPECT_TRUE(
        outcomeOf(unreachable.sendOrdinary("hi", room))
            .startsWith("RoomMessageSendError.preflight: " +
                        Platform::PlatformWords::local("Couldn't check whether this Mac supports room "
                                                       "messaging. ")));
}

TEST_F(RoomMessageSendTest, SendReplyOutcomes)
{
    const QString unknown =
        "RoomMessageSendError.deliveryUnknown: Delivery is unknown. Check this room before "
        "retrying; the message may already have been accepted.";
    struct Case {
        ScriptedReply reply;
        QString expected;
    };
    // A 4xx answer means the message was refused, so the draft can be sent again. The 409 text is
    // shown as the server wrote it, even when empty, while the 422 and the bare 400 get a general
    // sentence with the status. Any other status here, even 200 or 201 with a good body, leaves
    // delivery unknown, because an acknowledgment has to be a 202.
    const QList<Case> cases = {
        {ScriptedReply::json(409, R"({"error":"Room is archived","code":"ARCHIVED"})"),
         "RoomMessageSendError.rejected: Room is archived"},
        {ScriptedReply::json(409, R"({"error":""})"), "RoomMessageSendError.rejected: "},
        {ScriptedReply::json(422, R"({"error":"Slow down","retryAfterSeconds":3})"),
         "RoomMessageSendError.rejected: Tarsel rejected this message (422). Your draft is still here."},
        {ScriptedReply::empty(400),
         "RoomMessageSendError.rejected: Tarsel rejected this message (400). Your draft is still here."},
        {ScriptedReply::json(200, R"({"ok":true,"threadId":"T"})"), unknown},
        {ScriptedReply::json(201, R"({"ok":true,"threadId":"T"})"), unknown},
        {ScriptedReply::json(500, R"({"error":"boom"})"), unknown},
        {ScriptedReply::redirect(307, "/elsewhere"), unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        sendReply = c.reply;
        EXPECT_EQ(send("hi"), c.expected);
    }
}

TEST_F(RoomMessageSendTest, AcknowledgmentIsVerifiedAgainstTheText)
{
    const QString unknown =
        "RoomMessageSendError.deliveryUnknown: Delivery is unknown. Check this room before "
        "retrying; the message may already have been accepted.";
    // The text is sent with its white space, but the echoed message holds "hello". The two count
    // as equal, so outer white space is left out of the comparison, while "Hello" with a capital
    // still fails.
    const QString raw = QStringLiteral("  hello\n");
    // Every body comes with status 202, so the content alone decides. A queued message needs an
    // id, an id given twice has to agree, and an echoed message has to be the user's and carry its
    // text. A field that is null is not treated as absent: "message", "messageId" and "queued" may
    // be left out, but null in any of them makes delivery unknown.
    const QList<QPair<QByteArray, QString>> cases = {
        {R"({"ok":true,"threadId":"T"})", "ack T - posted"},
        {R"({"ok":true,"threadId":"T","queued":true})", unknown},
        {R"({"ok":true,"threadId":"T","queued":true,"messageId":"m-1"})", "ack T m-1 queued"},
        {R"({"ok":true,"threadId":"T","messageId":"m.1"})", unknown},
        {R"({"ok":true,"threadId":"T","message":{"id":"m-2","role":"user","kind":"text","text":"hello"}})",
         "ack T m-2 posted"},
        {R"({"ok":true,"threadId":"T","message":{"id":"m-2","role":"user","kind":"text","text":"Hello"}})",
         unknown},
        {R"({"ok":true,"threadId":"T","message":{"id":"m-2","role":"bot","kind":"text","text":"hello"}})",
         unknown},
        {R"({"ok":true,"threadId":"T","messageId":"m-3","message":{"id":"m-2","role":"user","kind":"text","text":"hello"}})",
         unknown},
        {R"({"ok":true,"threadId":"T","message":{"id":"m-2","role":"user","kind":"text"}})", unknown},
        {R"({"ok":true,"threadId":"T","message":null})", unknown},
        {R"({"ok":true,"threadId":"T","messageId":null})", unknown},
        {R"({"ok":true,"threadId":"T","queued":null})", unknown},
        {R"({"ok":false,"threadId":"T"})", unknown},
        {R"({"ok":true,"threadId":"U"})", unknown},
        {R"({"threadId":"T"})", unknown},
        {"not json", unknown},
    };
    for (const auto &[body, expected] : cases) {
        SCOPED_TRACE(body.toStdString());
        sendReply = ack(body);
        EXPECT_EQ(send(raw), expected);
    }
    // Compared unit for unit: a decomposed accent is not the precomposed letter.
    sendReply =
        ack(R"({"ok":true,"threadId":"T","message":{"id":"m","role":"user","kind":"text","text":"é"}})");
    // The reply is the same for both sends. Here the sent text is two code units, "e" and U+0301,
    // against the single U+00E9 that came back. They look alike on screen but do not match, as
    // nothing is normalised first.
    EXPECT_EQ(send(QStringLiteral("e\u0301")), unknown);
    EXPECT_EQ(send(QStringLiteral("\u00e9")), "ack T m posted");
}

TEST_F(RoomMessageSendTest, CancellationBeforeTheSendLeavesIsCancellationAfterwardsDeliveryUnknown)
{
    const RoomMessageClient t(TransportCore(accountFor(server)));
    ZuzodozizOrir::CancellationToken cancelled;
    cancelled.cancel();
    // With a token cancelled beforehand not even the health check goes out, which the request
    // count confirms.
    EXPECT_EQ(outcomeOf(t.sendOrdinary("hi", room, cancelled)), "cancelled");
    EXPECT_EQ(server.requestCount(), 0);

    // Cancelled while the health check waits: nothing of the message left.
    healthReply.headDelayMs = 500;
    ZuzodozizOrir::CancellationToken duringHealth;
    // The timer fires inside the event loop that runs the task, 100 ms into a wait of 500 ms. The
    // lambda holds a copy of the token, so copies have to share one cancelled state for this to
    // reach the send.
    QTimer::singleShot(100, [duringHealth] { duringHealth.cancel(); });
    EXPECT_EQ(outcomeOf(t.sendOrdinary("hi", room, duringHealth)), "cancelled");
    // Without this reset the last part would spend another 500 ms in the health check before its
    // message is posted.
    healthReply.headDelayMs = 0;

    // Cancelled while the send waits for its answer.
    sendReply.headDelayMs = 500;
    ZuzodozizOrir::CancellationToken duringSend;
    // The countdown starts when the server reports the POST, not when the call is made. The
    // message has then surely arrived, and the cancellation falls 50 ms into the 500 ms wait for
    // the answer.
    QObject::connect(&server, &TestHttpServer::requestReceived, &server,
                     [duringSend](const RecordedRequest &request) {
                         if (request.method == "POST")
                             QTimer::singleShot(50, [duringSend] { duringSend.cancel(); });
                     });
    EXPECT_TRUE(
        outcomeOf(t.sendOrdinary("hi", room, duringSend)).startsWith("RoomMessageSendError.deliveryUnknown"));
    // This counts over the whole test: the two earlier cancellations posted nothing, and the last
    // one posted once and was not repeated.
    EXPECT_EQ(sendsSeen(), 1);
}

} // namespace
