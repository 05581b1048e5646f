// The welcome card's routes and teammate creation over pinned HTTPS: the answer and attempt rules come
// before the ids, nothing leaves on a refusal, and a reply is this card's receipt of this very answer.
#include "../Store/StoreFixtures.h"
#include "CompanionTestServer.h"

#include "ZuzodozizOrir/CompanionClient/CompanionSeedCards.h"

#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace CompanionTest;
using JsonValue = nlohmann::json;
using TestSupport::runTask;

namespace {

// Serves two of the three routes: a POST here sends the answer, a GET with the thread id in the
// query asks for its status. The start route adds "/start".
const QByteArray kAnswerPath = "/api/bots/bot-1/cards/card/answer";

// Builds a reply whose parts agree: the card and the user message carry the same text, the receipt
// is made with u1, the id of that message, and the message names the card as its parent. Tests of
// refusals spoil one of these links or ask with another answer.
JsonValue answeredReply(const QString &answer, const char *outcome = "recorded")
{
    // toStdString gives UTF-8, the encoding the JSON library needs for its strings.
    const std::string text = answer.toStdString();
    JsonValue card = StoreFixtures::seedMessageJson(
        "card", "g", {{"answered", text}, {"seedAnswer", StoreFixtures::receiptJson("u1", 0, "recorded")}});
    return {{"ok", true},
            {"outcome", outcome},
            {"cardMessage", card},
            {"userMessage",
             StoreFixtures::messageJson("u1", "user", "text", 3000, {{"text", text}, {"parentId", "card"}})}};
}

QByteArray bytes(const JsonValue &value)
{
    return QByteArray::fromStdString(value.dump());
}

TEST(CompanionSeedCards, RequestsOfTheThreeCardRoutes)
{
    Computer computer;
    computer.route(kAnswerPath, json(200, bytes(answeredReply(" Life admin "))));
    computer.route(kAnswerPath + "/start", json(200, bytes(answeredReply(" Life admin ", "starting"))));
    const CompanionClient client = computer.client();

    // The spaces around the answer must survive in the request and in the result; trimming them
    // would make it differ from the text on the receipt.
    const SeedCardResult answered =
        runTask(CompanionSeedCards::answerSeedCardIn(client, "bot-1", "card", "t_1", " Life admin "));
    EXPECT_EQ(answered.userMessage->text, QString(" Life admin "));
    runTask(CompanionSeedCards::seedCardStatusIn(client, "bot-1", "card", "t_1"));
    // This is 2^53-2. The next number up, 2^53-1, is refused before sending, as the test of local
    // refusals shows.
    runTask(CompanionSeedCards::startSeedCardIn(client, "bot-1", "card", "t_1", 9'007'199'254'740'990));

    ASSERT_EQ(computer.requests().size(), 3);
    EXPECT_EQ(requestLine(computer.requests()[0]), "POST /api/bots/bot-1/cards/card/answer HTTP/1.1");
    // Compares parsed values, so the order of the keys in the body does not matter.
    EXPECT_EQ(JsonValue::parse(computer.bodies()[0].toStdString()),
              (JsonValue{{"threadId", "t_1"}, {"answer", " Life admin "}}));
    EXPECT_EQ(requestLine(computer.requests()[1]),
              "GET /api/bots/bot-1/cards/card/answer?threadId=t_1 HTTP/1.1");
    // A status request carries its thread id in the query, so it has neither a body nor a
    // Content-Type.
    EXPECT_TRUE(computer.bodies()[1].isEmpty());
    EXPECT_FALSE(headerOf(computer.requests()[1], "Content-Type"));
    EXPECT_EQ(requestLine(computer.requests()[2]), "POST /api/bots/bot-1/cards/card/answer/start HTTP/1.1");
    const JsonValue start = JsonValue::parse(computer.bodies()[2].toStdString());
    // The comparison below can't catch this: the JSON library holds an integer and a
    // floating-point number of equal value to be equal. The attempt has to be written as an
    // integer.
    EXPECT_TRUE(start["expectedAttempt"].is_number_integer());
    EXPECT_EQ(start, (JsonValue{{"threadId", "t_1"}, {"expectedAttempt", 9'007'199'254'740'990LL}}));
    for (const QByteArray &head : computer.requests())
        EXPECT_FALSE(headerOf(head, "X-Tarsel-Call-Token"));
}

TEST(CompanionSeedCards, LocalRefusalsInTheirOrder)
{
    Computer computer;
    const CompanionClient client = computer.client();
    const QString invalidAnswer = QStringLiteral("Enter a nonblank answer of up to 4,000 characters.");
    const QString invalidAttempt = QStringLiteral("The saved task attempt is invalid. Check its status.");
    // One character outside the basic plane, which takes two UTF-16 units in a QString.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    // Each row makes its call when its turn comes. Rows with a text break a rule about the answer
    // or the attempt; those without one have an id that may not go into a URL. Two rows break both
    // kinds of rule and expect the text, which proves that the ids are checked last.
    const struct {
        const char *name;
        std::function<QCoro::Task<SeedCardResult>()> call;
        std::optional<QString> transport; // nothing: badURL
    } rows[] = {
        {"4,001 units",
         [&] {
             // 3,999 letters and the two-unit character make 4,001 units but 4,000 characters, so
             // the limit is counted in UTF-16 units.
             return CompanionSeedCards::answerSeedCardIn(client, "bot-1", "card", "t_1",
                                                         QString(3999, 'a') + astral);
         },
         invalidAnswer},
        {"blank answer",
         [&] {
             // Blank covers more than ASCII whitespace: the no-break space, the ideographic space
             // and U+FEFF count too.
             return CompanionSeedCards::answerSeedCardIn(client, "bot-1", "card", "t_1",
                                                         QStringLiteral(" \t\n\u00A0\u3000\uFEFF"));
         },
         invalidAnswer},
        {"blank answer and a bad id",
         [&] { return CompanionSeedCards::answerSeedCardIn(client, "bot/1", "card", "t_1", " "); },
         invalidAnswer},
        {"attempt -1",
         [&] { return CompanionSeedCards::startSeedCardIn(client, "bot-1", "card", "t_1", -1); },
         invalidAttempt},
        {"attempt 2^53-1 with a bad id",
         [&] {
             // The attempt is one past the largest value sent in the test above, and the space in
             // the bot id would by itself give badURL.
             return CompanionSeedCards::startSeedCardIn(client, "bot 1", "card", "t_1",
                                                        9'007'199'254'740'991);
         },
         invalidAttempt},
        {"card id with a slash",
         [&] { return CompanionSeedCards::seedCardStatusIn(client, "bot-1", "card/../x", "t_1"); },
         std::nullopt},
        {"empty thread id", [&] { return CompanionSeedCards::seedCardStatusIn(client, "bot-1", "card", ""); },
         std::nullopt},
        {"thread id with a question mark",
         [&] { return CompanionSeedCards::answerSeedCardIn(client, "bot-1", "card", "t?1", "a"); },
         std::nullopt},
        {"bot id with a full stop",
         [&] { return CompanionSeedCards::startSeedCardIn(client, "bot.1", "card", "t_1", 0); },
         std::nullopt},
    };
    for (const auto &row : rows) {
        const APIError error = errorOf(row.call());
        if (row.transport)
            EXPECT_EQ(error.transportText(), *row.transport) << row.name;
        else
            EXPECT_EQ(error.kind(), APIError::Kind::badURL) << row.name;
    }
    // The server saw nothing from any row, so each refusal was made before a request went out.
    EXPECT_TRUE(computer.requests().isEmpty());
}

TEST(CompanionSeedCards, RepliesMustBeThisCardsReceiptOfThisAnswer)
{
    Computer computer;
    const CompanionClient client = computer.client();
    const QString unrecognized =
        QStringLiteral("The computer returned an unrecognized saved-answer receipt.");
    // A well-formed reply for a card nobody has answered. It is a valid status, but after an
    // answer or a start the receipt must be there, so the same reply is refused.
    const JsonValue unanswered = {
        {"ok", true}, {"cardMessage", StoreFixtures::seedMessageJson("card", "g")}, {"userMessage", nullptr}};
    // The card's id and the message's parent are changed together. The reply agrees with itself
    // and differs only from the card that was asked for, so checking its inner links would not be
    // enough.
    JsonValue otherCard = answeredReply("Life admin");
    otherCard["cardMessage"]["id"] = "card2";
    otherCard["userMessage"]["parentId"] = "card2";

    // The answers are compared exactly. A trailing space makes them differ, and so does Unicode
    // normalisation: U+00E9 and e followed by U+0301 look alike but are different code units. A
    // row without a failure text must go through.
    const struct {
        const char *name;
        const char *operation; // "answer", "status", "start"
        JsonValue reply;
        QString sent;
        std::optional<QString> failure;
    } rows[] = {
        {"status without receipt", "status", unanswered, {}, std::nullopt},
        {"answer without outcome, receipt or user message", "answer", unanswered, "Life admin", unrecognized},
        {"start without receipt", "start", unanswered, {}, unrecognized},
        {"answer with a trailing space more", "answer", answeredReply("Life admin "), "Life admin",
         unrecognized},
        {"answer in another normalisation", "answer", answeredReply(QStringLiteral("Caf\u00E9")),
         QStringLiteral("Cafe\u0301"), unrecognized},
        {"another card", "status", otherCard, {}, unrecognized},
        {"the same answer", "answer", answeredReply("Life admin"), "Life admin", std::nullopt},
    };
    for (const auto &row : rows) {
        // Set as the fallback so that one reply serves whichever of the three routes the row
        // calls.
        computer.fallback(json(200, bytes(row.reply)));
        const std::string op = row.operation;
        // A plain function that hands on the task; the answer text of the row is used by the
        // "answer" operation alone.
        auto call = [&]() -> QCoro::Task<SeedCardResult> {
            if (op == "answer")
                return CompanionSeedCards::answerSeedCardIn(client, "bot-1", "card", "t_1", row.sent);
            if (op == "start")
                return CompanionSeedCards::startSeedCardIn(client, "bot-1", "card", "t_1", 0);
            return CompanionSeedCards::seedCardStatusIn(client, "bot-1", "card", "t_1");
        };
        if (row.failure)
            EXPECT_EQ(errorOf(call()).transportText(), *row.failure) << row.name;
        else
            EXPECT_NO_THROW(runTask(call())) << row.name;
    }
}

TEST(CompanionSeedCards, CreatesATeammateWithoutABody)
{
    Computer computer;
    // The new teammate comes wrapped under "bot", unlike the "bots" list that a read of the same
    // path returns.
    computer.route("/api/bots", json(200, bytes(JsonValue{{"bot", StoreFixtures::botJson("b9", "t9")}})));
    const CreatedBot created = runTask(CompanionSeedCards::createBotIn(computer.client()));
    ASSERT_EQ(computer.requests().size(), 1);
    EXPECT_EQ(requestLine(computer.requests()[0]), "POST /api/bots HTTP/1.1");
    // Creation sends no details at all: with no body there must be no Content-Type either, and the
    // id of the teammate is taken from the reply.
    EXPECT_FALSE(headerOf(computer.requests()[0], "Content-Type"));
    EXPECT_TRUE(computer.bodies()[0].isEmpty());
    EXPECT_EQ(created.bot.id, "b9");
}

} // namespace
