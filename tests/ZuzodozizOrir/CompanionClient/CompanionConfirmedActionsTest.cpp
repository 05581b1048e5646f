// The confirmed writes of the companion client: the composer's send and the approval answers and grants,
// against a pinned loopback computer that records every request.
#include "CompanionTestServer.h"

#include "ZuzodozizOrir/CompanionClient/CompanionApprovals.h"
#include "ZuzodozizOrir/CompanionClient/CompanionWrites.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"

#include <nlohmann/json.hpp>

#include <variant>

using namespace CompanionTest;
using namespace ZuzodozizOrir;
using TestSupport::runTask;

namespace {

// Both versions are 1, so this one reply opens the send gate and the grant gate. Rows about the
// gate itself put another health reply in its place.
const QByteArray healthy = json(200, R"({"app":"tarsel","messageSendVersion":1,"approvalActionVersion":1})");
// The thread id has to equal the target's thread for the send to count as confirmed, so this reply
// fits toBot but would not fit a target in another thread.
const QByteArray acknowledged = json(202, R"({"ok":true,"threadId":"t1","messageId":"m9"})");

// The owner b1 ends up in the path, /api/bots/b1/messages, and the thread t1 in the body as
// expectedThreadId.
const ComposerTarget toBot{ComposerTarget::Kind::bot, "b1", "t1"};

// What a send ended with: the acknowledgment or the sentence of its error.
std::variant<ComposerAcknowledgment, QString> sendResult(const Computer &computer, const QString &text,
                                                         const ComposerTarget &target = toBot)
{
    // Both error types become plain text so that a table row can hold either result in one variant
    // and compare it with a single EXPECT_EQ. An exception of another type passes through and
    // fails the test.
    try {
        return runTask(CompanionWrites::sendOrdinaryIn(computer.client(), text, target));
    } catch (const APIError &error) {
        return error.userText();
    } catch (const ComposerSendError &error) {
        return error.description();
    }
}

// The expected sentence comes from the error class itself, so these tests pin which kind was
// raised and keep passing when its wording changes.
const QString upgrade = ComposerSendError(ComposerSendError::Kind::upgradeRequired).description();
const QString tooLarge = ComposerSendError(ComposerSendError::Kind::tooLarge).description();

// The send first reads /api/health and posts the message after an accepted reply. A count of 2
// means both requests were made, a count of 1 means the send stopped at the gate.
TEST(CompanionConfirmedSend, HealthGateDecidesWhetherTheMessageLeaves)
{
    const ComposerAcknowledgment sent{"t1", "m9", false};
    // The version has to be the JSON number 1: 0, 2, 1.5, the text "1" and a missing key all end
    // in the upgrade sentence. The app name is compared with its case, and a good body under
    // status 203 is still refused. A 404 is reported as the server's own error, not as a need to
    // upgrade.
    const struct {
        const char *name;
        QByteArray health;
        std::variant<ComposerAcknowledgment, QString> expected;
        int requests;
    } rows[] = {
        {"version 1", healthy, sent, 2},
        {"extra keys", json(200, R"({"app":"tarsel","messageSendVersion":1,"x":[1]})"), sent, 2},
        {"version 2", json(200, R"({"app":"tarsel","messageSendVersion":2})"), upgrade, 1},
        {"version 0", json(200, R"({"app":"tarsel","messageSendVersion":0})"), upgrade, 1},
        {"version as text", json(200, R"({"app":"tarsel","messageSendVersion":"1"})"), upgrade, 1},
        {"version 1.5", json(200, R"({"app":"tarsel","messageSendVersion":1.5})"), upgrade, 1},
        {"version missing", json(200, R"({"app":"tarsel"})"), upgrade, 1},
        {"app in capitals", json(200, R"({"app":"Tarsel","messageSendVersion":1})"), upgrade, 1},
        {"not JSON", json(200, "tarsel"), upgrade, 1},
        {"status 204", reply(204), upgrade, 1},
        {"status 203 with a good body", json(203, R"({"app":"tarsel","messageSendVersion":1})"), upgrade, 1},
        {"status 404", json(404, R"({"error":"no"})"), APIError::status(404, "no").userText(), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh computer for each row makes the request count start at zero.
        Computer computer;
        computer.route("/api/health", row.health);
        // The message route answers with a valid acknowledgment even in the rows that must stop at
        // the gate, so a client that posted anyway would fail both the result and the count.
        computer.route("/api/bots/b1/messages", acknowledged);
        EXPECT_EQ(sendResult(computer, "hello"), row.expected);
        EXPECT_EQ(computer.requests().size(), row.requests);
    }
}

// Health passes in each row here, and what varies is the answer to the POST, so each refusal below
// comes from the check of the acknowledgment.
TEST(CompanionConfirmedSend, OnlyAnExact202WithAMatchingAcknowledgmentConfirms)
{
    const struct {
        const char *name;
        // The 200 row carries the same body as the good 202 and is still not a confirmation. A 409
        // gives the server's text, a reply for t2 fails against the expected t1, and an echoed
        // "bye" fails against the sent "hello".
        QByteArray answer;
        // When the reply echoes a whole message instead of a messageId, the id of that message is
        // used, as "e" in the last row.
        std::variant<ComposerAcknowledgment, QString> expected;
    } rows[] = {
        {"202", acknowledged, ComposerAcknowledgment{"t1", "m9", false}},
        {"200", json(200, R"({"ok":true,"threadId":"t1","messageId":"m9"})"),
         QStringLiteral("The computer did not confirm this send.")},
        {"409", json(409, R"({"error":"busy"})"), APIError::status(409, "busy").userText()},
        {"other thread", json(202, R"({"ok":true,"threadId":"t2"})"),
         QStringLiteral("The send acknowledgment could not be verified.")},
        {"echo of other text",
         json(202,
              R"({"ok":true,"threadId":"t1","message":{"id":"e","role":"user","kind":"text","text":"bye"}})"),
         QStringLiteral("The send acknowledgment did not match this message.")},
        {"echo of the trimmed text",
         json(
             202,
             R"({"ok":true,"threadId":"t1","message":{"id":"e","role":"user","kind":"text","text":"hello"}})"),
         ComposerAcknowledgment{"t1", "e", false}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Computer computer;
        computer.route("/api/health", healthy);
        computer.route("/api/bots/b1/messages", row.answer);
        // The blanks around the text matter for the last row: "  hello\n" is sent, "hello" comes
        // back, and the two still count as the same message because the comparison allows for
        // trimming.
        EXPECT_EQ(sendResult(computer, "  hello\n"), row.expected);
        // ASSERT rather than EXPECT, because the lines below index both requests and would run
        // past the end of a shorter list.
        ASSERT_EQ(computer.requests().size(), 2);
        EXPECT_EQ(requestLine(computer.requests()[0]), "GET /api/health HTTP/1.1");
        // The gate has to judge the computer as it is now, so the health read asks caches neither
        // to answer from a stored copy nor to keep this one.
        EXPECT_EQ(headerOf(computer.requests()[0], "Cache-Control"), "no-cache, no-store");
        // The text leaves as typed, blanks and all.
        EXPECT_EQ(nlohmann::json::parse(computer.bodies()[1].toStdString()),
                  (nlohmann::json{{"text", "  hello\n"}, {"expectedThreadId", "t1"}}));
    }
}

// Local checks come before the health read, so a refused send leaves no trace on the computer. The
// second half sends the largest body that fits and then a message to a room.
TEST(CompanionConfirmedSend, LocalRefusalsSendNothingAndRoomsPostToGroups)
{
    // Blank text and malformed ids share this one error; an oversized body has a sentence of its
    // own.
    const QString badURL = APIError::badURL().userText();
    const struct {
        const char *name;
        // The blank row includes U+3000, the ideographic space, so the check for blank text has to
        // know Unicode spaces and not just ASCII ones.
        QString text;
        ComposerTarget target;
        QString expected;
    } rows[] = {
        {"blank text", QString::fromUtf8(" \n\u3000\t"), toBot, badURL},
        {"empty text", "", toBot, badURL},
        {"thread of 129 characters", "hi", {ComposerTarget::Kind::bot, "b1", QString(129, u't')}, badURL},
        {"slash in the thread", "hi", {ComposerTarget::Kind::bot, "b1", "t/1"}, badURL},
        {"dot in the owner", "hi", {ComposerTarget::Kind::room, "..", "t1"}, badURL},
        // The limit is on the whole body: 35 bytes of keys and quotes around the text.
        {"one byte over", QString(1'000'000 - 34, u'x'), toBot, tooLarge},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Computer computer;
        computer.route("/api/health", healthy);
        // Health is the one route set up here, and the empty request list below shows that not
        // even that was asked.
        EXPECT_EQ(sendResult(computer, row.text, row.target),
                  (std::variant<ComposerAcknowledgment, QString>(row.expected)));
        EXPECT_TRUE(computer.requests().isEmpty());
    }

    // Both sends go to this one computer and each reads health again, so the requests are 0
    // health, 1 bot message, 2 health, 3 group message. The indexes below rely on that order.
    Computer computer;
    computer.route("/api/health", healthy);
    computer.route("/api/bots/b1/messages", acknowledged);
    computer.route("/api/groups/g_1/messages", json(202, R"({"ok":true,"threadId":"rt"})"));
    // 999,965 characters plus the 35 bytes around them give exactly 1,000,000, which still passes;
    // one more character is the refused row above.
    const QString largest(1'000'000 - 35, u'x');
    EXPECT_TRUE(std::holds_alternative<ComposerAcknowledgment>(sendResult(computer, largest)));
    // value() gives an empty array when the request is missing, so a failed send shows up as a
    // failed comparison and not as a read past the end of the list.
    EXPECT_EQ(computer.bodies().value(1).size(), 1'000'000);
    // The group's reply has no messageId, and that is accepted: the acknowledgment then holds
    // std::nullopt, while the thread id still has to match.
    EXPECT_EQ(
        sendResult(computer, "hi", {ComposerTarget::Kind::room, "g_1", "rt"}),
        (std::variant<ComposerAcknowledgment, QString>(ComposerAcknowledgment{"rt", std::nullopt, false})));
    EXPECT_EQ(target(computer.requests().value(3)), "/api/groups/g_1/messages");
    EXPECT_EQ(nlohmann::json::parse(computer.bodies().value(3).toStdString())["expectedThreadId"], "rt");
}

// A permission card in b1's thread t1 with an allow key.
ApprovalReference permission(ComposerTarget::Kind kind = ComposerTarget::Kind::bot)
{
    ApprovalReference reference;
    // The kind is a parameter so that a room can be tried with otherwise identical ids. The UUID
    // is new on each call and appears in none of the request bodies checked below.
    reference.context = {QUuid::createUuid(), {kind, "b1", "t1"}};
    reference.cardId = "c1";
    reference.requestId = "r1";
    // The options decide which actions the card accepts: an allow or a grant needs "Allow", a deny
    // needs "Deny".
    reference.options = {"Allow", "Deny", "Always allow"};
    reference.tool = "shell";
    reference.allowKey = "shell:ls";
    return reference;
}

// The receipt repeats the thread, request, card and key of permission() and lists the key under
// the bot's alwaysAllow. The client checks these against the card, so a change to one of the two
// fixtures has to be made in the other as well.
const QByteArray grantReceipt = json(200, R"({"bot":{"id":"b1","threadId":"t1","alwaysAllow":["shell:ls"]},
    "grant":{"threadId":"t1","requestId":"r1","cardId":"c1","allowKey":"shell:ls"}})");

// Serves both the grants and the answers. T has to be something other than QString, or the error
// sentence could not be placed in the variant without ambiguity.
template <typename T> std::variant<T, QString> outcomeOf(QCoro::Task<T> task)
{
    try {
        // A QCoro task can be moved but not copied. It is awaited inside the try because an
        // exception from the coroutine surfaces at that point.
        return runTask(std::move(task));
    } catch (const ApprovalError &error) {
        return error.description();
    } catch (const APIError &error) {
        return error.userText();
    }
}

// Each of these sentences marks a stage: a card refused locally, a receipt that does not fit, and
// a computer whose health reply fails the version gate.
const QString invalidReference = ApprovalError(ApprovalError::Kind::invalidReference).description();
const QString invalidReceipt = ApprovalError(ApprovalError::Kind::invalidReceipt).description();
const QString upgradeGrant = ApprovalError(ApprovalError::Kind::upgradeRequired).description();

// The request count tells how far a grant came: 0 for a card refused locally, 1 for a stop at the
// health gate, 2 when the grant itself was posted.
TEST(CompanionApprovalGrant, ChecksTheRequestThenTheVersionThenTheReceipt)
{
    const ApprovalGrantReceipt granted{"b1", "t1", "r1", "c1", "shell:ls"};
    ApprovalReference longest = permission();
    longest.requestId = QString(4096, u'r');
    // Starts from a valid card and applies one edit, so that a refusal can be traced to that edit
    // alone.
    const auto changed = [](auto edit) {
        ApprovalReference reference = permission();
        edit(reference);
        return reference;
    };
    const struct {
        const char *name;
        ApprovalReference reference;
        // The grant gate reads approvalActionVersion. The "version missing" row offers
        // messageSendVersion 1, which opens the send gate but not this one.
        QByteArray health;
        // Status 200 is required, as the same body under 201 is refused. The key also has to be in
        // the bot's alwaysAllow list: an empty list fails even though the grant part matches.
        QByteArray grant;
        std::variant<ApprovalGrantReceipt, QString> expected;
        int requests;
    } rows[] = {
        {"granted", permission(), healthy, grantReceipt, granted, 2},
        {"room", permission(ComposerTarget::Kind::room), healthy, grantReceipt, invalidReference, 0},
        {"no tool", changed([](auto &r) { r.tool.reset(); }), healthy, grantReceipt, invalidReference, 0},
        {"no allow key", changed([](auto &r) { r.allowKey.reset(); }), healthy, grantReceipt,
         invalidReference, 0},
        {"no option reads allow", changed([](auto &r) {
             // "Always allow" does not stand in for the plain "Allow" option, although it contains
             // the word.
             r.options = {"Always allow", "Deny"};
         }),
         healthy, grantReceipt, invalidReference, 0},
        {"request id of 4097", changed([](auto &r) { r.requestId = QString(4097, u'r'); }), healthy,
         grantReceipt, invalidReference, 0},
        {"request id of blanks", changed([](auto &r) { r.requestId = "   "; }), healthy, grantReceipt,
         invalidReference, 0},
        {"card id with a slash", changed([](auto &r) { r.cardId = "c/1"; }), healthy, grantReceipt,
         invalidReference, 0},
        // 4096 code units pass; the receipt then names another request, which the client refuses.
        {"request id of 4096", longest, healthy, grantReceipt, invalidReceipt, 2},
        {"version 2", permission(), json(200, R"({"app":"tarsel","approvalActionVersion":2})"), grantReceipt,
         upgradeGrant, 1},
        {"version 0", permission(), json(200, R"({"app":"tarsel","approvalActionVersion":0})"), grantReceipt,
         upgradeGrant, 1},
        {"version missing", permission(), json(200, R"({"app":"tarsel","messageSendVersion":1})"),
         grantReceipt, upgradeGrant, 1},
        {"other app", permission(), json(200, R"({"app":"zerezuv","approvalActionVersion":1})"), grantReceipt,
         upgradeGrant, 1},
        {"health 204", permission(), reply(204), grantReceipt, upgradeGrant, 1},
        {"health 401", permission(), json(401, R"({"error":"who"})"), grantReceipt,
         APIError::status(401, "who").userText(), 1},
        {"grant 201", permission(), healthy,
         json(201, R"({"bot":{"id":"b1","threadId":"t1","alwaysAllow":["shell:ls"]},
             "grant":{"threadId":"t1","requestId":"r1","cardId":"c1","allowKey":"shell:ls"}})"),
         invalidReceipt, 2},
        {"grant without the key in the list", permission(), healthy,
         json(200, R"({"bot":{"id":"b1","threadId":"t1","alwaysAllow":[]},
             "grant":{"threadId":"t1","requestId":"r1","cardId":"c1","allowKey":"shell:ls"}})"),
         invalidReceipt, 2},
        {"grant 404", permission(), healthy, json(404, R"({"error":"gone"})"),
         APIError::status(404, "gone").userText(), 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Computer computer;
        computer.route("/api/health", row.health);
        // Rows that expect a refusal mostly get a valid receipt here too, so a check that was
        // skipped would show up as a granted result.
        computer.route("/api/bots/b1/always-allow", row.grant);
        EXPECT_EQ(outcomeOf(CompanionApprovals::grantApprovalIn(computer.client(), row.reference)),
                  row.expected);
        ASSERT_EQ(computer.requests().size(), row.requests);
        // The body is checked in failing rows as well, since the grant left before its receipt was
        // refused. The ids come from the row, so the request id of 4096 characters has to arrive
        // whole.
        if (row.requests == 2) {
            EXPECT_EQ(requestLine(computer.requests()[1]), "POST /api/bots/b1/always-allow HTTP/1.1");
            EXPECT_EQ(nlohmann::json::parse(computer.bodies()[1].toStdString()),
                      (nlohmann::json{{"allowKey", "shell:ls"},
                                      {"expectedThreadId", "t1"},
                                      {"requestId", row.reference.requestId.toStdString()},
                                      {"cardId", row.reference.cardId.toStdString()}}));
        }
    }
}

// Just one request is expected for each answer that leaves, so an answer, unlike a grant, is not
// preceded by a health read.
TEST(CompanionApprovalAnswer, BodiesDeviceHeaderAndVerifiedOutcome)
{
    ApprovalReference question = permission();
    question.tool.reset();
    // The blanks in " Yes " are deliberate: an answer has to equal an option exactly, so " Yes "
    // is accepted and "Yes" is refused without a request.
    question.options = {" Yes ", "No"};
    using A = ApprovalAction;
    using O = ApprovalOutcome;
    const struct {
        const char *name;
        ApprovalReference reference;
        A action;
        QByteArray answer;
        // The outcome has to fit the action: "allowed-once" after a deny is an invalid receipt,
        // while "unavailable" is accepted after that same deny.
        std::variant<O, QString> expected;
        // The nested pairs in the rows turn into a JSON object because the first item of each is a
        // string, and nullptr turns into JSON null.
        nlohmann::json body; // null: nothing sent
    } rows[] = {
        {"allow",
         permission(),
         A::allow(),
         json(200, R"({"ok":true,"outcome":"allowed-once"})"),
         O::allowedOnce,
         {{"requestId", "r1"}, {"behavior", "allow"}}},
        {"always allow answers allow and makes no grant",
         permission(),
         A::alwaysAllow(),
         json(200, R"({"ok":true,"outcome":"allowed-once"})"),
         O::allowedOnce,
         {{"requestId", "r1"}, {"behavior", "allow"}}},
        {"deny",
         permission(),
         A::deny(),
         json(200, R"({"ok":true,"outcome":"rejected"})"),
         O::rejected,
         {{"requestId", "r1"}, {"behavior", "deny"}}},
        {"answer keeps its blanks",
         question,
         A::answer(" Yes "),
         json(200, R"({"ok":true,"outcome":"answered"})"),
         O::answered,
         {{"requestId", "r1"}, {"behavior", "answer"}, {"message", " Yes "}}},
        {"unavailable fits any action",
         permission(),
         A::deny(),
         json(200, R"({"ok":true,"outcome":"unavailable"})"),
         O::unavailable,
         {{"requestId", "r1"}, {"behavior", "deny"}}},
        {"outcome of another action",
         permission(),
         A::deny(),
         json(200, R"({"ok":true,"outcome":"allowed-once"})"),
         invalidReceipt,
         {{"requestId", "r1"}, {"behavior", "deny"}}},
        {"200 needed",
         permission(),
         A::allow(),
         json(201, R"({"ok":true,"outcome":"allowed-once"})"),
         invalidReceipt,
         {{"requestId", "r1"}, {"behavior", "allow"}}},
        {"answer not on the card", question, A::answer("Yes"), json(200, "{}"), invalidReference, nullptr},
        {"deny on a card without deny",
         [] {
             ApprovalReference r = permission();
             // Dropping "Deny" from the options is enough to have the deny refused before it is
             // sent.
             r.options = {"Allow"};
             return r;
         }(),
         A::deny(), json(200, "{}"), invalidReference, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Computer computer;
        computer.route("/api/threads/t1/respond", row.answer);
        EXPECT_EQ(outcomeOf(CompanionApprovals::respondToApprovalIn(
                      computer.client(DeviceKind::watch), row.reference, row.action, DeviceKind::watch)),
                  row.expected);
        // With no request there is no body to index, so the row ends here.
        if (row.body.is_null()) {
            EXPECT_TRUE(computer.requests().isEmpty());
            continue;
        }
        ASSERT_EQ(computer.requests().size(), 1);
        EXPECT_EQ(requestLine(computer.requests()[0]), "POST /api/threads/t1/respond HTTP/1.1");
        EXPECT_EQ(nlohmann::json::parse(computer.bodies()[0].toStdString()), row.body);
    }

    // The talk board's button: the phone's own token, the device header "hardware".
    Computer computer;
    computer.route("/api/threads/t1/respond", json(200, R"({"ok":true,"outcome":"allowed-once"})"));
    const CompanionActionsTransport transport(computer.client(DeviceKind::ios));
    // The order of the two calls matters: request 0 is the board's answer and request 1 the
    // phone's own, and the headers are checked by index.
    runTask(transport.respondToHardwareApproval(permission(), A::allow()));
    runTask(transport.respondToApproval(permission(), A::allow()));
    ASSERT_EQ(computer.requests().size(), 2);
    EXPECT_EQ(headerOf(computer.requests()[0], deviceKindHeaderField), "hardware");
    EXPECT_EQ(headerOf(computer.requests()[1], deviceKindHeaderField), "ios");
    for (const QByteArray &head : computer.requests())
        EXPECT_EQ(headerOf(head, "Authorization"), "Bearer zuv_device_token");
}

// These operations post straight away, with no health read in the list of requests, and the first
// six are content with an empty object as the reply.
TEST(CompanionWrites, DirectOperationsAndTheirRequests)
{
    Computer computer;
    computer.fallback(json(200, "{}"));
    computer.route("/api/bots/b1/tasks", json(200, "{}"));
    const CompanionClient client = computer.client();
    runTask(CompanionApprovals::respondIn(client, "t1", "r1", "deny", std::nullopt));
    runTask(CompanionApprovals::alwaysAllowIn(client, "b1", "k"));
    runTask(CompanionWrites::interruptIn(client, "b1"));
    runTask(CompanionWrites::markRoomReadIn(client, "g1"));
    // The text keeps its blanks, and the body carries no expectedThreadId, unlike the confirmed
    // send.
    runTask(CompanionWrites::sendToBotIn(client, " x ", "b1"));
    runTask(CompanionWrites::renameTaskIn(client, "b1", "t2", "New"));
    // The request does leave, and the error comes from the reply. That is why the failing calls
    // still appear in the list of lines below.
    EXPECT_THROW(runTask(CompanionWrites::createTaskIn(client, "b1", QStringLiteral("  "))),
                 APIError); // no "bot"
    EXPECT_THROW(runTask(CompanionWrites::createTaskIn(client, "b1", QString())), APIError);
    EXPECT_THROW(runTask(CompanionWrites::createBoardTaskIn(client, "b1", "T")), APIError);
    // Collected in the order of the calls, so the indexes used for the bodies below match: 4 is
    // the message, 6 and 7 are the two tasks, 8 is the board task.
    const QList<QByteArray> lines = [&] {
        QList<QByteArray> result;
        for (const QByteArray &head : computer.requests())
            result.append(requestLine(head));
        return result;
    }();
    EXPECT_EQ(lines, (QList<QByteArray>{
                         "POST /api/threads/t1/respond HTTP/1.1", "POST /api/bots/b1/always-allow HTTP/1.1",
                         "POST /api/bots/b1/interrupt HTTP/1.1", "POST /api/groups/g1/read HTTP/1.1",
                         "POST /api/bots/b1/messages HTTP/1.1", "PATCH /api/bots/b1/tasks/t2 HTTP/1.1",
                         "POST /api/bots/b1/tasks HTTP/1.1", "POST /api/bots/b1/tasks HTTP/1.1",
                         "POST /api/board-tasks HTTP/1.1"}));
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which fails
    // the comparison instead of ending the test.
    const auto body = [&](int i) {
        return nlohmann::json::parse(computer.bodies()[i].toStdString(), nullptr, false);
    };
    EXPECT_EQ(body(0), (nlohmann::json{{"requestId", "r1"}, {"behavior", "deny"}}));
    EXPECT_EQ(body(1), (nlohmann::json{{"allowKey", "k"}}));
    // An operation without a body also goes out without a Content-Type.
    EXPECT_TRUE(computer.bodies()[2].isEmpty());
    EXPECT_FALSE(headerOf(computer.requests()[2], "Content-Type"));
    EXPECT_EQ(body(4), (nlohmann::json{{"text", " x "}}));
    EXPECT_EQ(body(6), (nlohmann::json{{"title", "  "}}));
    // An empty title leaves the key out altogether, while the two blanks of the call before it
    // were sent as typed.
    EXPECT_EQ(body(7), nlohmann::json::object());
    EXPECT_EQ(body(8),
              (nlohmann::json{{"botId", "b1"}, {"title", "T"}, {"source", "tarsel"}, {"run", false}}));
}

} // namespace
