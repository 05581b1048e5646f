// The welcome card contract: texts, recognition, signature, receipts and the server's reply.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"
#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;
using nlohmann::json;

namespace {

// Fixes the rules by which a message counts as the welcome card and a saved answer as belonging to
// it. canonical checks the fixed texts and the shape of the message, isRecognized adds purpose,
// thread and answer state, and signature condenses identity and texts into a string that survives
// answering. preserveReceipt chooses between a stored and an incoming copy so that progress does
// not run backwards. SeedCardResult::fromJson checks a server reply and throws DecodingError when
// it breaks the rules, while matches ties a reply that was read to a known card.
TEST(SeedCardContract, AnswerText)
{
    EXPECT_TRUE(SeedCardContract::isValidAnswer(QString(4000, 'a')));
    EXPECT_FALSE(SeedCardContract::isValidAnswer(QString(4001, 'a')));
    EXPECT_TRUE(
        SeedCardContract::isValidAnswer(QString(QString(3999, ' ') + 'a'))); // not trimmed, only looked at
    EXPECT_FALSE(SeedCardContract::isValidAnswer(QString()));
    EXPECT_FALSE(SeedCardContract::isValidAnswer(QStringLiteral(" \u00A0\u2028\t\uFEFF\u3000")));
    EXPECT_TRUE(SeedCardContract::isValidAnswer(QStringLiteral("\u0085")));
    EXPECT_TRUE(SeedCardContract::exactText(u"Life admin", u"Life admin"));
    // Both spellings look alike, but one uses a single accented code point and the other an e with
    // a combining accent. exactText does no Unicode normalisation, so they differ.
    EXPECT_FALSE(SeedCardContract::exactText(u"caf\u00E9", u"cafe\u0301"));
}

// Title, subtitle and options must equal the known texts exactly, and the message around them must
// have the expected shape. Answered, dismissed and purpose are left out here because isRecognized
// judges them.
TEST(SeedCardContract, Canonical)
{
    EXPECT_TRUE(SeedCardContract::canonical(seedMessage("card", "g")));
    json why = {{"why", {{"summary", "s"}}}};

    const struct {
        const char *name;
        json message;
        bool canonical;
    } rows[] = {
        {"plain", seedMessageJson("card", "g"), true},
        {"answered and dismissed play no part",
         seedMessageJson("card", "g", {{"answered", "x"}, {"dismissed", true}, {"purpose", "other"}}), true},
        {"curly apostrophe",
         seedMessageJson("card", "g",
                         {{"subtitle", "Pick whatever\u2019s closest; we can always expand from there."}}),
         false},
        {"title case", seedMessageJson("card", "g", {{"title", "What do you mostly want help with"}}), false},
        {"options reordered",
         seedMessageJson(
             "card", "g",
             {{"options", {"Writing & research", "Work & projects", "Life admin", "A bit of everything"}}}),
         false},
        {"five options",
         seedMessageJson(
             "card", "g",
             {{"options",
               {"Work & projects", "Writing & research", "Life admin", "A bit of everything", "More"}}}),
         false},
        {"request id", seedMessageJson("card", "g", {{"requestId", "r"}}), false},
        {"tool", seedMessageJson("card", "g", {{"tool", "shell"}}), false},
        {"held", seedMessageJson("card", "g", {{"held", "x"}}), false},
        {"allow key", seedMessageJson("card", "g", {{"allowKey", "k"}}), false},
        {"repaired card field", seedMessageJson("card", "g", {{"dismissed", "yes"}}), false},
        {"user role",
         [] {
             json m = seedMessageJson("card", "g");
             m["role"] = "user";
             return m;
         }(),
         false},
        {"text kind",
         [] {
             json m = seedMessageJson("card", "g");
             m["kind"] = "text";
             return m;
         }(),
         false},
        {"room sender",
         [] {
             json m = seedMessageJson("card", "g");
             m["from"] = {{"botId", "b"}, {"name", "n"}};
             return m;
         }(),
         false},
        {"repaired role",
         [] {
             json m = seedMessageJson("card", "g");
             // Reading a number as the role does not throw, so canonical has to refuse the message
             // afterwards; a value mended while reading must not make a card look genuine.
             m["role"] = 3;
             return m;
         }(),
         false},
        {"empty id", seedMessageJson("", "g"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SeedCardContract::canonical(Message::fromJson(row.message)), row.canonical);
    }
    Message noCard = seedMessage("card", "g");
    noCard.card.reset();
    EXPECT_FALSE(SeedCardContract::canonical(noCard));
    Message infinite = seedMessage("card", "g");
    // JSON text has no infinity, so the time is set on the typed message. A canonical card needs a
    // finite time.
    infinite.at = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(SeedCardContract::canonical(infinite));
}

// A card without a purpose is recognised through its thread, with the greeting in place of the
// marker. The name in the greeting is free, but the words around it must match exactly, down to
// the long dash and the straight apostrophe.
TEST(SeedCardContract, RecognitionInItsThread)
{
    // The id "g" has to equal the card's parent id, because the card must answer this very
    // message.
    const auto greeting = [](const QString &text) {
        return message("g", "bot", "text", 1000, {{"text", text.toStdString()}});
    };
    const QString hello = QStringLiteral("Hey \u2014 I'm Ada. Nice to meet you.");
    const Message legacyCard = Message::fromJson([] {
        json m = seedMessageJson("card", "g");
        m["card"].erase("purpose");
        return m;
    }());
    // With a purpose still present the card would be recognised without its thread, and the rows
    // below would no longer test the greeting.
    ASSERT_FALSE(legacyCard.card->purpose.has_value());

    const struct {
        const char *name;
        QString greetingText;
        bool recognised;
    } greetings[] = {
        {"a name", hello, true},
        {"a name with spaces and accents", QStringLiteral("Hey \u2014 I'm Zo\u00EB Q. Nice to meet you."),
         true},
        {"no name", QStringLiteral("Hey \u2014 I'm . Nice to meet you."), false},
        {"a line break in the name", QStringLiteral("Hey \u2014 I'm A\nda. Nice to meet you."), false},
        {"a line separator in the name", QStringLiteral("Hey \u2014 I'm A\u2028da. Nice to meet you."),
         false},
        {"hyphen for dash", QStringLiteral("Hey - I'm Ada. Nice to meet you."), false},
        {"curly apostrophe", QStringLiteral("Hey \u2014 I\u2019m Ada. Nice to meet you."), false},
        {"no suffix", QStringLiteral("Hey \u2014 I'm Ada."), false},
    };
    for (const auto &row : greetings) {
        SCOPED_TRACE(row.name);
        // The name must be nonempty and stay on one line: "Ada" and a name with spaces and accents
        // pass, while a line break or a line separator inside it is refused.
        EXPECT_EQ(SeedCardContract::isRecognized(legacyCard, {greeting(row.greetingText), legacyCard}),
                  row.recognised);
    }

    // Without a purpose the card must be the second message, answering the greeting.
    EXPECT_FALSE(SeedCardContract::isRecognized(legacyCard, {legacyCard}));
    // The greeting is still first and still the parent, but the extra message pushes the card to
    // third place.
    EXPECT_FALSE(SeedCardContract::isRecognized(
        legacyCard, {greeting(hello), message("x", "bot", "text", 1), legacyCard}));
    Message otherParent = legacyCard;
    otherParent.parentId = "elsewhere";
    EXPECT_FALSE(SeedCardContract::isRecognized(otherParent, {greeting(hello), otherParent}));
    // The greeting has to open the thread, so one that itself answers another message does not
    // count.
    Message parentedGreeting = greeting(hello);
    parentedGreeting.parentId = "p";
    EXPECT_FALSE(SeedCardContract::isRecognized(legacyCard, {parentedGreeting, legacyCard}));

    // With a purpose the thread does not matter; only "onboarding-v1" is recognised.
    EXPECT_TRUE(SeedCardContract::isRecognized(seedMessage("card", "g"), {}));
    EXPECT_FALSE(
        SeedCardContract::isRecognized(seedMessage("card", "g", {{"purpose", "onboarding-v2"}}), {}));
    // Dismissal plays no part in canonical, so it is isRecognized that refuses this card despite
    // its purpose.
    EXPECT_FALSE(SeedCardContract::isRecognized(seedMessage("card", "g", {{"dismissed", true}}), {}));

    // Answer and receipt come together, and both must hold up.
    EXPECT_FALSE(SeedCardContract::isRecognized(seedMessage("card", "g", {{"answered", "Life admin"}}), {}));
    EXPECT_FALSE(SeedCardContract::isRecognized(
        seedMessage("card", "g", {{"seedAnswer", receiptJson("u", 0, "recorded")}}), {}));
    EXPECT_TRUE(SeedCardContract::isRecognized(
        seedMessage("card", "g",
                    {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u", 0, "recorded")}}),
        {}));
    // The receipt is the same as in the accepted case above; three spaces fail because a saved
    // answer must be nonblank, as a typed one must.
    EXPECT_FALSE(SeedCardContract::isRecognized(
        seedMessage("card", "g", {{"answered", "   "}, {"seedAnswer", receiptJson("u", 0, "recorded")}}),
        {}));
}

// The list holds the id, the parent id, title, subtitle and then the options in order. Changing
// that order or the JSON spacing changes the result, so a signature made earlier would no longer
// compare equal.
TEST(SeedCardContract, SignatureIsStableAndCoversIdentityAndTexts)
{
    const Message card = seedMessage("card", "g");
    const QString signature = SeedCardContract::signature(card);
    // Base64 of the compact JSON list, in a fixed order.
    const QByteArray expectedJson =
        R"(["card","g","What do you mostly want help with?","Pick whatever's closest; we can always expand from there.","Work & projects","Writing & research","Life admin","A bit of everything"])";
    EXPECT_EQ(signature, QString::fromLatin1(expectedJson.toBase64()));
    EXPECT_EQ(SeedCardContract::signature(card), signature);

    // Answer, receipt and purpose stay out of the list, so a card has the same signature before
    // and after it is answered.
    EXPECT_EQ(
        SeedCardContract::signature(seedMessage(
            "card", "g",
            {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u", 0, "recorded")}, {"purpose", "x"}})),
        signature);
    // Changing just the last option shows that the signature covers the options to their end.
    json changedOption = seedCardJson();
    changedOption["options"][3] = "Everything";
    EXPECT_NE(SeedCardContract::signature(seedMessage("card", "g", {{"options", changedOption["options"]}})),
              signature);
    EXPECT_NE(SeedCardContract::signature(seedMessage("card2", "g")), signature);
    EXPECT_NE(SeedCardContract::signature(seedMessage("card", "h")), signature);

    // A message with no parent and no card still gets a signature: its id, then null for parent,
    // title and subtitle, and no options.
    const Message plain = message("m", "bot", "text", 1);
    EXPECT_EQ(SeedCardContract::signature(plain),
              QString::fromLatin1(QByteArray(R"(["m",null,null,null])").toBase64()));
}

// preserveReceipt returns one of its two arguments whole instead of blending them. An incoming
// copy replaces a stored receipt when card, answer text and answer message agree and it is not
// behind: a higher attempt, or the same attempt with a status that may follow the stored one.
TEST(SeedCardContract, PreserveReceiptKeepsTheNewer)
{
    const auto answered = [](qint64 attempt, const char *status, const char *answer = "Life admin",
                             const char *id = "u1") {
        return seedMessage("card", "g",
                           {{"answered", answer}, {"seedAnswer", receiptJson(id, attempt, status)}});
    };
    // The stored copy is at attempt 1, "started". Within that attempt "starting" and "uncertain"
    // are refused, so a late copy cannot undo the outcome, while attempt 2 may begin again at
    // "starting".
    const Message stored = answered(1, "started");
    // A higher attempt does not outweigh a mismatch: attempt 5 still loses when the answer text,
    // the answer message id or the parent id differs.
    const struct {
        const char *name;
        Message incoming;
        bool takesIncoming;
    } rows[] = {
        {"same attempt, other terminal", answered(1, "uncertain"), false},
        {"same attempt, back to starting", answered(1, "starting"), false},
        {"same attempt, same status", answered(1, "started"), true},
        {"next attempt", answered(2, "starting"), true},
        {"older attempt", answered(0, "recorded"), false},
        {"other answer text", answered(5, "starting", "Work & projects"), false},
        {"other answer message", answered(5, "starting", "Life admin", "u2"), false},
        {"no receipt", seedMessage("card", "g"), false},
        {"changed card",
         [&] {
             Message m = answered(5, "starting");
             m.parentId = "x";
             return m;
         }(),
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SeedCardContract::preserveReceipt(stored, row.incoming),
                  row.takesIncoming ? row.incoming : stored);
    }

    // Moves within an attempt from the earlier statuses.
    EXPECT_EQ(SeedCardContract::preserveReceipt(answered(1, "starting"), answered(1, "uncertain")),
              answered(1, "uncertain"));
    EXPECT_EQ(SeedCardContract::preserveReceipt(answered(0, "recorded"), answered(0, "recorded")),
              answered(0, "recorded"));
    // Nothing to protect: the incoming copy always wins.
    const Message plain = message("m", "bot", "text", 1);
    // The stored card has no receipt, so even a message without a card replaces it.
    EXPECT_EQ(SeedCardContract::preserveReceipt(seedMessage("card", "g"), plain), plain);
    EXPECT_EQ(SeedCardContract::preserveReceipt(plain, answered(0, "recorded")), answered(0, "recorded"));
}

// Builds a reply whose parts agree: the receipt names u1, the user message has that id, its text
// equals the saved answer and its parent is the card. The rows below break such links one at a
// time, so a changed default must keep them intact.
json replyJson(const char *status = "recorded", qint64 attempt = 0)
{
    json card = seedMessageJson(
        "card", "g", {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u1", attempt, status)}});
    return {{"ok", true},
            {"outcome", "recorded"},
            {"cardMessage", card},
            {"userMessage",
             messageJson("u1", "user", "text", 3000, {{"text", "Life admin"}, {"parentId", "card"}})}};
}

// Replies are refused at two levels. A required field that is missing or has the wrong type gives
// a reader error, while values that read well but are not acceptable together share one
// description.
TEST(SeedCardResult, ReadingAndValidity)
{
    const SeedCardResult result = SeedCardResult::fromJson(replyJson());
    EXPECT_TRUE(result.isValid());
    EXPECT_EQ(result.userMessage->id, u"u1"_qs);
    // The known card here is unanswered and the one in the reply is answered; they still match,
    // whereas another parent id prevents it.
    EXPECT_TRUE(SeedCardContract::matches(seedMessage("card", "g"), result));
    EXPECT_FALSE(SeedCardContract::matches(seedMessage("card", "other"), result));

    // For an unanswered card the user message is present but null. Leaving the key out is an error
    // with its own description, so null and absent must not be treated alike.
    json unanswered = {{"ok", true}, {"cardMessage", seedMessageJson("card", "g")}, {"userMessage", nullptr}};
    EXPECT_TRUE(SeedCardResult::fromJson(unanswered).isValid());

    // Turns the result of reading into text so that one table can cover it. Only DecodingError is
    // caught; any other exception leaves the lambda and fails the test.
    const auto refusal = [](const json &reply) -> QString {
        try {
            SeedCardResult::fromJson(reply);
        } catch (const DecodingError &error) {
            return error.description();
        }
        return QStringLiteral("(read)");
    };
    const QString invalid = QStringLiteral("Invalid welcome answer response");
    const struct {
        const char *name;
        json reply;
        QString expected; // a description, or empty for any ordinary reader error
    } rows[] = {
        {"no user message key",
         [&] {
             json r = unanswered;
             r.erase("userMessage");
             return r;
         }(),
         "Missing welcome user message"},
        {"not ok",
         [] {
             json r = replyJson();
             r["ok"] = false;
             return r;
         }(),
         invalid},
        {"unknown outcome",
         [] {
             json r = replyJson();
             r["outcome"] = "done";
             return r;
         }(),
         invalid},
        {"outcome without receipt",
         [&] {
             json r = unanswered;
             // An outcome is accepted only together with a receipt, and this card has none.
             r["outcome"] = "recorded";
             return r;
         }(),
         invalid},
        {"answered without receipt",
         [&] {
             json r = unanswered;
             r["cardMessage"]["card"]["answered"] = "Life admin";
             return r;
         }(),
         invalid},
        {"receipt without user message",
         [] {
             json r = replyJson();
             r["userMessage"] = nullptr;
             return r;
         }(),
         invalid},
        {"user message of another id",
         [] {
             json r = replyJson();
             // The receipt still names u1, so a user message with the id u2 is not the one it
             // refers to.
             r["userMessage"]["id"] = "u2";
             return r;
         }(),
         invalid},
        {"user text differs",
         [] {
             json r = replyJson();
             // One extra space is enough, because the text is compared exactly with the answer on
             // the card.
             r["userMessage"]["text"] = "Life  admin";
             return r;
         }(),
         invalid},
        {"user is a bot",
         [] {
             json r = replyJson();
             r["userMessage"]["role"] = "bot";
             return r;
         }(),
         invalid},
        {"dismissed card",
         [] {
             json r = replyJson();
             r["cardMessage"]["card"]["dismissed"] = true;
             return r;
         }(),
         invalid},
        {"other purpose",
         [] {
             json r = replyJson();
             r["cardMessage"]["card"]["purpose"] = "x";
             return r;
         }(),
         invalid},
        {"not canonical",
         [] {
             json r = replyJson();
             r["cardMessage"]["card"]["title"] = "Hi";
             return r;
         }(),
         invalid},
        {"answered null",
         [&] {
             json r = unanswered;
             // The same reply without this null is valid, so an explicit null must be refused
             // while reading and not taken as "no answer".
             r["cardMessage"]["card"]["answered"] = nullptr;
             return r;
         }(),
         ""},
        {"card missing",
         [&] {
             json r = unanswered;
             r["cardMessage"].erase("card");
             return r;
         }(),
         ""},
        {"outcome null",
         [] {
             json r = replyJson();
             r["outcome"] = nullptr;
             return r;
         }(),
         ""},
        {"ok missing",
         [] {
             json r = replyJson();
             r.erase("ok");
             return r;
         }(),
         ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString got = refusal(row.reply);
        ASSERT_NE(got, u"(read)"_qs);
        // Rows without a fixed description must give some text other than the shared one, which
        // shows that the reader refused them and not the validity rules.
        if (!row.expected.isEmpty())
            EXPECT_EQ(got, row.expected);
        else
            EXPECT_NE(got, invalid);
    }
}

} // namespace
