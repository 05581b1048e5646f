/*
 * Fixes which seed answer receipts are valid and how strictly they are read from JSON. The reader
 * works in stages: it turns away unknown keys, then reads the values with their types, then
 * refuses a combination that breaks the validity rule. The same attempt and status pairs therefore
 * appear in the tests for isValid and for fromJson. The optional error text takes part in equality
 * and in the written form, but not in validity.
 */
#include "ZuzodozizOrir/Models/SeedAnswerReceipt.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

TEST(SeedAnswerReceipt, Validity)
{
    // Attempt 0 belongs to recorded and to no other status tried here, while the running statuses
    // need an attempt from 1 up to maximumAttempt, inclusive. So 0 with starting fails, as does 1
    // with recorded. An empty messageId spoils an otherwise valid pair.
    struct Case {
        const char *messageId;
        qint64 attempt;
        SeedAnswerStatus status;
        bool valid;
    } cases[] = {
        {"m", 0, SeedAnswerStatus::recorded, true},
        {"m", 0, SeedAnswerStatus::starting, false},
        {"m", 1, SeedAnswerStatus::recorded, false},
        {"m", 1, SeedAnswerStatus::starting, true},
        {"m", 2, SeedAnswerStatus::notStarted, true},
        {"m", SeedCardContract::maximumAttempt, SeedAnswerStatus::started, true},
        {"m", SeedCardContract::maximumAttempt + 1, SeedAnswerStatus::started, false},
        {"m", -1, SeedAnswerStatus::uncertain, false},
        {"", 0, SeedAnswerStatus::recorded, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attempt);
        const SeedAnswerReceipt receipt{QString::fromLatin1(c.messageId), c.attempt, c.status, std::nullopt};
        EXPECT_EQ(receipt.isValid(), c.valid);
        // The error text plays no part.
        SeedAnswerReceipt withError = receipt;
        withError.error = QStringLiteral("boom");
        EXPECT_EQ(withError.isValid(), c.valid);
    }
}

TEST(SeedAnswerReceipt, StrictReading)
{
    // Numbers are judged by value: 2.0 is accepted as an attempt, 1.5 is a type mismatch, and so
    // is the text "1". The number 9007199254740991 is accepted and the next one is refused as an
    // invalid receipt, not as a wrong type. Leaving error out is fine, but an explicit null is
    // refused. Status words must match in case and hyphen.
    struct Case {
        const char *text;
        const char *description; // nullptr: accepted
        // Rows that leave the kind out expect dataCorrupted, which covers both unknown fields and
        // invalid combinations.
        DecodingError::Kind kind = DecodingError::Kind::dataCorrupted;
    } cases[] = {
        {R"({"messageId":"m","attempt":0,"status":"recorded"})", nullptr},
        {R"({"messageId":"m","attempt":2,"status":"not-started","error":"no"})", nullptr},
        {R"({"messageId":"m","attempt":2.0,"status":"started"})", nullptr},
        {R"({"messageId":"m","attempt":9007199254740991,"status":"started"})", nullptr},
        {R"({"messageId":"m","attempt":0,"status":"recorded","extra":1})", "Unknown welcome receipt field"},
        // Unknown keys are judged before any value is read.
        {R"({"extra":1})", "Unknown welcome receipt field"},
        {R"({"messageId":"m","attempt":0,"status":"starting"})", "Invalid welcome receipt"},
        {R"({"messageId":"m","attempt":1,"status":"recorded"})", "Invalid welcome receipt"},
        {R"({"messageId":"","attempt":0,"status":"recorded"})", "Invalid welcome receipt"},
        {R"({"messageId":"m","attempt":-1,"status":"started"})", "Invalid welcome receipt"},
        {R"({"messageId":"m","attempt":9007199254740992,"status":"started"})", "Invalid welcome receipt"},
        {R"({})", "No value associated with key \"messageId\".", DecodingError::Kind::keyNotFound},
        {R"({"messageId":"m","attempt":1,"status":"started","error":null})", "",
         DecodingError::Kind::valueNotFound},
        {R"({"messageId":"m","attempt":1.5,"status":"started"})", "", DecodingError::Kind::typeMismatch},
        {R"({"messageId":"m","attempt":"1","status":"started"})", "", DecodingError::Kind::typeMismatch},
        {R"({"messageId":"m","attempt":1,"status":"Started"})", "", DecodingError::Kind::dataCorrupted},
        {R"({"messageId":"m","attempt":1,"status":"not_started"})", "", DecodingError::Kind::dataCorrupted},
        {R"([])", "", DecodingError::Kind::typeMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        if (!c.description) {
            const auto receipt = SeedAnswerReceipt::fromJson(value);
            // Ties the reader to the rule above: whatever it accepts must also pass isValid.
            EXPECT_TRUE(receipt.isValid());
            continue;
        }
        try {
            SeedAnswerReceipt::fromJson(value);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            // A description of zero length means that the row fixes only the error's kind and
            // leaves its wording open.
            if (*c.description) {
                EXPECT_EQ(error.description(), QString::fromUtf8(c.description));
            }
        }
    }
    EXPECT_EQ(
        SeedAnswerReceipt::fromJson(json::parse(R"({"messageId":"m","attempt":3,"status":"not-started"})"))
            .status,
        SeedAnswerStatus::notStarted);
}

TEST(SeedAnswerReceipt, RoundTrip)
{
    const SeedAnswerReceipt withError{QStringLiteral("m"), 2, SeedAnswerStatus::started,
                                      QStringLiteral("late")};
    const json encoded = withError.toJson();
    // The keys are messageId, attempt, status and error. Without an error there are three, because
    // the key is left out instead of written as null, which the reader would refuse.
    EXPECT_EQ(encoded.size(), 4u);
    EXPECT_EQ(encoded.at("status"), "started");
    EXPECT_EQ(SeedAnswerReceipt::fromJson(encoded), withError);

    SeedAnswerReceipt without = withError;
    without.error.reset();
    EXPECT_EQ(without.toJson().size(), 3u);
    EXPECT_EQ(SeedAnswerReceipt::fromJson(without.toJson()), without);
    // Both receipts are valid, yet they differ, since equality includes the error text.
    EXPECT_NE(without, withError);
    EXPECT_EQ(toString(SeedAnswerStatus::notStarted), u"not-started");
}

} // namespace
