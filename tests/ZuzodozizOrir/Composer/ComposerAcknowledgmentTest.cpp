// Verifying the computer's reply to a composer send.
#include "ZuzodozizOrir/Composer/ComposerAcknowledgment.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <variant>

using namespace ZuzodozizOrir;

namespace {

// Expected when the reply's own fields fail: ok is false, the thread is not t1, the send is queued
// without a message id, or the message id is empty or holds a slash or a space.
const QString notVerified = QStringLiteral("The send acknowledgment could not be verified.");
// Expected when those fields pass but the echoed message disagrees with the send in id, role, kind
// or text, or carries an id outside the id rule.
const QString notMatched = QStringLiteral("The send acknowledgment did not match this message.");

// An empty marker type gives a decoding failure its own index in the variant, so a test can tell
// it from a refusal that carries a sentence.
struct Decoded {};

// What decode gives: the acknowledgment, an APIError sentence, or a decoding failure.
std::variant<ComposerAcknowledgment, QString, Decoded> verdict(const char *reply,
                                                               const QString &raw = "hello")
{
    // Only the two expected exception types become values. Anything else that decode throws leaves
    // this function and fails the calling test.
    try {
        return ComposerAcknowledgment::decode(QByteArray(reply), "t1", raw);
    } catch (const APIError &error) {
        // EXPECT is needed here because the ASSERT macros return without a value, which a function
        // with a result cannot do.
        EXPECT_EQ(error.kind(), APIError::Kind::transport);
        return error.userText();
    } catch (const DecodingError &) {
        return Decoded{};
    }
}

using Ack = ComposerAcknowledgment;

// Every row is decoded for thread t1 and the default draft "hello". A key may be absent, but a
// null under messageId, queued or message is a decoding failure, while a null under an unknown key
// is ignored. A well-formed reply with wrong content gives a sentence instead.
TEST(ComposerAcknowledgment, Verdicts)
{
    const struct {
        const char *name;
        const char *reply;
        // The type held here states the expected kind of result, and its value states the details.
        std::variant<Ack, QString, Decoded> expected;
    } rows[] = {
        {"only ok and thread", R"({"ok":true,"threadId":"t1"})", Ack{"t1", std::nullopt, false}},
        {"other keys ignored", R"({"ok":true,"threadId":"t1","extra":null,"message2":1})",
         Ack{"t1", std::nullopt, false}},
        {"message id", R"({"ok":true,"threadId":"t1","messageId":"m-1"})", Ack{"t1", "m-1", false}},
        {"queued without id", R"({"ok":true,"threadId":"t1","queued":true})", notVerified},
        {"queued with id", R"({"ok":true,"threadId":"t1","queued":true,"messageId":"q1"})",
         Ack{"t1", "q1", true}},
        {"queued false", R"({"ok":true,"threadId":"t1","queued":false})", Ack{"t1", std::nullopt, false}},
        {"not ok", R"({"ok":false,"threadId":"t1","messageId":"m1"})", notVerified},
        {"other thread", R"({"ok":true,"threadId":"t2","messageId":"m1"})", notVerified},
        {"slash in message id", R"({"ok":true,"threadId":"t1","messageId":"a/b"})", notVerified},
        {"empty message id", R"({"ok":true,"threadId":"t1","messageId":""})", notVerified},
        {"echo",
         R"({"ok":true,"threadId":"t1","message":{"id":"e1","role":"user","kind":"text","text":"hello"}})",
         Ack{"t1", "e1", false}},
        {"echo with same message id",
         R"({"ok":true,"threadId":"t1","messageId":"e1","queued":true,"message":{"id":"e1","role":"user","kind":"text","text":"hello","at":1}})",
         Ack{"t1", "e1", true}},
        {"echo id differs",
         R"({"ok":true,"threadId":"t1","messageId":"m1","message":{"id":"e1","role":"user","kind":"text","text":"hello"}})",
         notMatched},
        {"echo role",
         R"({"ok":true,"threadId":"t1","message":{"id":"e1","role":"bot","kind":"text","text":"hello"}})",
         notMatched},
        {"echo kind",
         R"({"ok":true,"threadId":"t1","message":{"id":"e1","role":"user","kind":"options","text":"hello"}})",
         notMatched},
        {"echo text",
         R"({"ok":true,"threadId":"t1","message":{"id":"e1","role":"user","kind":"text","text":"hello!"}})",
         notMatched},
        {"echo untrimmed",
         R"({"ok":true,"threadId":"t1","message":{"id":"e1","role":"user","kind":"text","text":" hello"}})",
         notMatched},
        {"echo id unusable",
         R"({"ok":true,"threadId":"t1","message":{"id":"e.1","role":"user","kind":"text","text":"hello"}})",
         notMatched},
        // The reply's own checks run before the echo's.
        {"bad id before echo",
         R"({"ok":true,"threadId":"t1","messageId":"a b","message":{"id":"e1","role":"bot","kind":"text","text":"x"}})",
         notVerified},
        {"null message id", R"({"ok":true,"threadId":"t1","messageId":null})", Decoded{}},
        {"null queued", R"({"ok":true,"threadId":"t1","queued":null})", Decoded{}},
        {"null message", R"({"ok":true,"threadId":"t1","message":null})", Decoded{}},
        {"echo without text",
         R"({"ok":true,"threadId":"t1","message":{"id":"e1","role":"user","kind":"text"}})", Decoded{}},
        {"ok as number", R"({"ok":1,"threadId":"t1"})", Decoded{}},
        {"no thread", R"({"ok":true})", Decoded{}},
        {"not json", "ok", Decoded{}},
        {"not an object", "[true]", Decoded{}},
    };
    // Rows are independent, since each one makes a fresh call and no state is carried over.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = verdict(row.reply);
        // This has to be an ASSERT: the std::get calls below throw if the row holds another
        // alternative than the result. A Decoded result has nothing further to compare, so for it
        // the matching index is the whole check.
        ASSERT_EQ(got.index(), row.expected.index());
        if (const auto *ack = std::get_if<Ack>(&got)) {
            EXPECT_EQ(*ack, std::get<Ack>(row.expected));
        }
        if (const auto *sentence = std::get_if<QString>(&got)) {
            EXPECT_EQ(*sentence, std::get<QString>(row.expected));
        }
    }
}

// The echo is measured against the draft after trimming, not against the raw text. Both calls use
// the same reply, so only the draft decides the outcome.
TEST(ComposerAcknowledgment, EchoIsComparedWithTheTrimmedDraftUnitForUnit)
{
    // In a raw string the accent stays a six-character JSON escape, so the JSON parser turns it
    // into one code unit, U+00E9.
    const char *reply =
        R"({"ok":true,"threadId":"t1","message":{"id":"e1","role":"user","kind":"text","text":"caf\u00e9 au lait"}})";
    // The blanks at both ends, among them the ideographic space U+3000, are trimmed away. What
    // remains is "café au lait" with a single-unit accent, equal to the echo.
    const auto ok = verdict(reply, QStringLiteral(" \n caf\u00E9 au lait\u3000\r\n"));
    ASSERT_TRUE(std::holds_alternative<Ack>(ok));
    EXPECT_EQ(std::get<Ack>(ok).messageId, u"e1");
    // A decomposed accent is canonically the same text, but not the text that was sent.
    const auto decomposed = verdict(reply, QStringLiteral("cafe\u0301 au lait"));
    // Here the accent is an e followed by U+0301, one unit longer than the echo. A comparison that
    // normalized Unicode first would accept it and fail this check.
    ASSERT_TRUE(std::holds_alternative<QString>(decomposed));
    EXPECT_EQ(std::get<QString>(decomposed), notMatched);
}

// Both sentences must end by telling the user that the draft is still there. The coordinator tests
// expect the tooLarge sentence to reach the draft unchanged.
TEST(ComposerSendError, SentencesKeepTheDraft)
{
    EXPECT_EQ(ComposerSendError(ComposerSendError::Kind::upgradeRequired).description(),
              u"Update Tarsel on your computer before sending from this composer. Your draft is still here.");
    EXPECT_EQ(ComposerSendError(ComposerSendError::Kind::tooLarge).description(),
              u"This message is too large to send. Shorten it and try again. Your draft is still here.");
}

} // namespace
