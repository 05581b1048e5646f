// The event envelope as it crosses the wire: strict reading, one written byte form, the version shape.
#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Both ids are canonical 22-character texts, so the refusal cases below can spoil one by changing
// its last character, dropping it, or adding padding.
const QString threadId = QStringLiteral("AAECAwQFBgcICQoLDA0ODw");
const QString eventId = QStringLiteral("ABEiM0RVZneImaq7zN3u_w");
// The accepted scope is the prefix and 64 lower-case characters; VersionShape spoils its case,
// length, prefix and end in turn.
const QString scope = "account-v1-" + QString(64, u'c');

// Each call builds a new object with valid fields, so a test may change it freely, and a refusal
// can be put down to the one change made.
json goodJson()
{
    return {{"v", 2},
            {"keyEpoch", 7},
            {"accountScope", scope.toStdString()},
            {"threadId", threadId.toStdString()},
            {"eventId", eventId.toStdString()},
            {"nonce", "bm9uY2Utbm9uY2Vu"},
            {"ciphertext", "Y2lwaGVy/dGV4dA"},
            {"tag", "dGFnLXRhZy10YWctdGFnLQ"},
            {"ciphertextHash", std::string(64, 'a')}};
}

TEST(AssistantCiphertextEnvelopeTest, ReadsAnyKeyOrderAndWritesOneByteForm)
{
    // The keys are out of order and "extra" is unknown to the envelope. Reading must skip it
    // without failing, and the expected text further down shows that it is not written back.
    const QByteArray shuffled = R"({"extra":{"x":1},"tag":"dGFnLXRhZy10YWctdGFnLQ","ciphertextHash":")" +
                                QByteArray(64, 'a') + R"(","eventId":")" + eventId.toUtf8() +
                                R"(","nonce":"bm9uY2Utbm9uY2Vu","keyEpoch":7,"threadId":")" +
                                threadId.toUtf8() + R"(","ciphertext":"Y2lwaGVy/dGV4dA","accountScope":")" +
                                scope.toUtf8() + R"(","v":2})";
    const AssistantCiphertextEnvelope envelope = AssistantCiphertextEnvelope::fromBytes(shuffled);
    EXPECT_EQ(envelope.version, 2u);
    EXPECT_EQ(envelope.keyEpoch, 7u);
    EXPECT_EQ(envelope.accountScopeIdentifier, scope);
    EXPECT_EQ(envelope.threadID.rawValue(), threadId);
    EXPECT_EQ(envelope.eventID.rawValue(), eventId);
    EXPECT_EQ(envelope.ciphertext, "Y2lwaGVy/dGV4dA");
    EXPECT_TRUE(envelope.hasSupportedVersionShape());

    // Compact, keys sorted, "/" left as it is; reading it back gives the same envelope.
    const QByteArray written = envelope.toBytes();
    // The comparison is on exact bytes, so a space, another key order or an escaped slash would
    // fail here even though the JSON would mean the same.
    EXPECT_EQ(written, R"({"accountScope":")" + scope.toUtf8() +
                           R"(","ciphertext":"Y2lwaGVy/dGV4dA","ciphertextHash":")" + QByteArray(64, 'a') +
                           R"(","eventId":")" + eventId.toUtf8() +
                           R"(","keyEpoch":7,"nonce":"bm9uY2Utbm9uY2Vu","tag":"dGFnLXRhZy10YWctdGFnLQ",)"
                           R"("threadId":")" +
                           threadId.toUtf8() + R"(","v":2})");
    EXPECT_EQ(AssistantCiphertextEnvelope::fromBytes(written), envelope);

    // A legacy envelope has no scope and writes none.
    json legacy = goodJson();
    legacy["v"] = 1;
    legacy.erase("accountScope");
    const AssistantCiphertextEnvelope old = AssistantCiphertextEnvelope::fromJson(legacy);
    EXPECT_FALSE(old.accountScopeIdentifier.has_value());
    // The key must be left out altogether; writing it as null would still read back as absent but
    // would change the bytes.
    EXPECT_FALSE(old.toJson().contains("accountScope"));
    EXPECT_TRUE(old.hasSupportedVersionShape());

    // A null scope reads as absent; the largest 32-bit numbers read.
    json edge = goodJson();
    edge["accountScope"] = nullptr;
    // 4294967295 is 2^32 - 1, and the refusal test tries the next number up. Reading checks only
    // that the version fits its type; whether that version is supported is left to
    // hasSupportedVersionShape.
    edge["v"] = 4294967295u;
    edge["keyEpoch"] = 4294967295u;
    const AssistantCiphertextEnvelope wide = AssistantCiphertextEnvelope::fromJson(edge);
    EXPECT_FALSE(wide.accountScopeIdentifier.has_value());
    EXPECT_EQ(wide.version, 4294967295u);
    EXPECT_EQ(wide.keyEpoch, 4294967295u);
}

TEST(AssistantCiphertextEnvelopeTest, RefusesWhatIsNotAnEnvelope)
{
    struct Case {
        const char *name;
        // The change takes the value by reference, so a case can edit one field or, like "not an
        // object", replace the whole value.
        std::function<void(json &)> change;
    };
    const QList<Case> cases = {
        {"version missing", [](json &j) { j.erase("v"); }},
        {"version as text", [](json &j) { j["v"] = "2"; }},
        {"version null", [](json &j) { j["v"] = nullptr; }},
        {"version negative", [](json &j) { j["v"] = -1; }},
        {"version over 32 bits", [](json &j) { j["v"] = 4294967296LL; }},
        {"epoch fractional", [](json &j) { j["keyEpoch"] = 2.5; }},
        {"epoch missing", [](json &j) { j.erase("keyEpoch"); }},
        {"scope as number", [](json &j) { j["accountScope"] = 5; }},
        {"thread id missing", [](json &j) { j.erase("threadId"); }},
        {"thread id not canonical", [](json &j) { j["threadId"] = "AAECAwQFBgcICQoLDA0ODx"; }},
        {"event id of 21 characters", [](json &j) { j["eventId"] = "ABEiM0RVZneImaq7zN3u_"; }},
        {"event id padded", [](json &j) { j["eventId"] = "ABEiM0RVZneImaq7zN3u_w=="; }},
        {"event id as number", [](json &j) { j["eventId"] = 1; }},
        {"nonce missing", [](json &j) { j.erase("nonce"); }},
        {"ciphertext null", [](json &j) { j["ciphertext"] = nullptr; }},
        {"tag as array", [](json &j) { j["tag"] = json::array(); }},
        {"hash missing", [](json &j) { j.erase("ciphertextHash"); }},
        {"not an object", [](json &j) { j = json::array({j}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json value = goodJson();
        c.change(value);
        // The exception type matters: an error of the JSON library's own, such as a type mismatch,
        // must not reach the caller in place of DecodingError.
        EXPECT_THROW(AssistantCiphertextEnvelope::fromJson(value), DecodingError);
    }
    // These fail at the text level or just after it: no input, a cut-off object, valid JSON that
    // is not an object, and a complete object followed by one stray character.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("{"), QByteArray("null"),
                                    QByteArray::fromStdString(goodJson().dump() + "x")}) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_THROW(AssistantCiphertextEnvelope::fromBytes(bytes), DecodingError);
    }
}

TEST(AssistantCiphertextEnvelopeTest, VersionShape)
{
    struct Case {
        quint32 version;
        std::optional<QString> scope;
        bool supported;
    };
    // Version 2 needs a well-formed scope and version 1 needs none; other versions fail with or
    // without one. The trailing newline has its own case because a pattern ending in "$" can match
    // just before a final newline.
    const QList<Case> cases = {
        {2, scope, true},
        {2, std::nullopt, false},
        {2, "account-v1-" + QString(64, u'C'), false},
        {2, "account-v1-" + QString(63, u'c'), false},
        {2, "account-v2-" + QString(64, u'c'), false},
        {2, scope + "\n", false},
        {1, std::nullopt, true},
        {1, scope, false},
        {3, scope, false},
        {0, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.scope.value_or("none").toStdString());
        // The envelope is decoded from good JSON and its two fields are then overwritten, so only
        // the shape check decides the result and no reading rule can interfere.
        AssistantCiphertextEnvelope envelope = AssistantCiphertextEnvelope::fromJson(goodJson());
        envelope.version = c.version;
        envelope.accountScopeIdentifier = c.scope;
        EXPECT_EQ(envelope.hasSupportedVersionShape(), c.supported);
    }
}

} // namespace
