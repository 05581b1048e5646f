// The computer's call records: strict values, lenient keys, optional keys never written as null.
#include "ZuzodozizOrir/Calls/ForegroundCallRecord.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Baseline input for the tests below. A fresh object is built on every call, so a test can change
// or erase keys without disturbing another. It has a finished turn but no "endReason", and its
// expiresAt carries a half so that rounding to a whole number would be noticed.
json callJson()
{
    return {{"id", "6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b"},
            {"botId", "bot-1"},
            {"threadId", "thread_1"},
            {"state", "connected"},
            {"revision", 3},
            {"expiresAt", 1765800000000.5},
            {"turn",
             {{"requestId", "0a1b2c3d-4e5f-4a6b-8c9d-0e1f2a3b4c5d"},
              {"state", "completed"},
              {"messageId", "m-9"},
              {"reply", "Sure, here is the plan."}}}};
}

TEST(ForegroundCallRecord, ReadsTheWholeRecord)
{
    const auto record = ForegroundCallRecord::fromJson(callJson());
    EXPECT_EQ(record.id, "6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b");
    EXPECT_EQ(record.botId, "bot-1");
    EXPECT_EQ(record.threadId, "thread_1");
    EXPECT_EQ(record.state, ForegroundCallRecord::State::connected);
    EXPECT_EQ(record.revision, 3);
    // The value is far below 2^52, so a double holds its .5 exactly. The macro allows only a few
    // units in the last place, and losing the half would fail.
    EXPECT_DOUBLE_EQ(record.expiresAt, 1765800000000.5);
    EXPECT_FALSE(record.endReason);
    // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(record.turn);
    EXPECT_EQ(record.turn->state, ForegroundCallTurn::State::completed);
    EXPECT_EQ(record.turn->messageId, QString("m-9"));
    EXPECT_EQ(record.turn->reply, QString("Sure, here is the plan."));
    EXPECT_FALSE(record.turn->error);
    EXPECT_TRUE(record.turn->isFinished());
}

// Each row spoils one thing in an otherwise valid record, so a failing row points at a single
// check. The turn rows show that a bad optional part refuses the entire record instead of being
// read as no turn.
TEST(ForegroundCallRecord, RefusesTheWholeRecord)
{
    const struct {
        const char *name;
        // Edits the JSON in place, so a row can replace a value, reach into the turn or erase a
        // key.
        std::function<void(json &)> change;
    } rows[] = {
        {"state in other capitals", [](json &j) { j["state"] = "Connected"; }},
        {"state with a trailing blank", [](json &j) { j["state"] = "connected "; }},
        {"state outside the table", [](json &j) { j["state"] = "paused"; }},
        {"no revision", [](json &j) { j.erase("revision"); }},
        {"revision as text", [](json &j) { j["revision"] = "3"; }},
        {"fractional revision", [](json &j) { j["revision"] = 3.5; }},
        {"no expiresAt", [](json &j) { j.erase("expiresAt"); }},
        {"expiresAt as text", [](json &j) { j["expiresAt"] = "soon"; }},
        {"null id", [](json &j) { j["id"] = nullptr; }},
        {"null threadId", [](json &j) { j["threadId"] = nullptr; }},
        {"numeric botId", [](json &j) { j["botId"] = 7; }},
        {"endReason of the wrong type", [](json &j) { j["endReason"] = 1; }},
        {"turn state outside its table", [](json &j) { j["turn"]["state"] = "done"; }},
        {"turn without requestId", [](json &j) { j["turn"].erase("requestId"); }},
        {"turn reply of the wrong type", [](json &j) { j["turn"]["reply"] = json::array(); }},
        {"turn not an object", [](json &j) { j["turn"] = "completed"; }},
    };
    for (const auto &row : rows) {
        json value = callJson();
        row.change(value);
        // The exception type matters: if an error of the JSON library escaped undecorated, the row
        // would fail even though something was thrown.
        EXPECT_THROW(ForegroundCallRecord::fromJson(value), DecodingError) << row.name;
    }
    // The rows need an object to edit, so a root of the wrong type is tried on its own.
    EXPECT_THROW(ForegroundCallRecord::fromJson(json::array()), DecodingError);
}

TEST(ForegroundCallRecord, OptionalKeysReadAsAbsentAndAreLeftOut)
{
    json value = callJson();
    // Null stands for absence only at optional keys; the same null at "id" or "threadId" is
    // refused in the rows above.
    value["endReason"] = nullptr;
    value["turn"] = nullptr;
    // An unknown key does not stop decoding, but the record has no place for it, so reading and
    // writing back drops it.
    value["extra"] = {{"anything", 1}};
    const auto record = ForegroundCallRecord::fromJson(value);
    EXPECT_FALSE(record.endReason);
    EXPECT_FALSE(record.turn);

    const json written = record.toJson();
    EXPECT_FALSE(written.contains("endReason"));
    EXPECT_FALSE(written.contains("turn"));
    EXPECT_FALSE(written.contains("extra"));
    // Indexing a const json with a missing key is undefined, so this form suits only keys that
    // must be there. For the optional ones above, contains() is used.
    EXPECT_EQ(written["state"], "connected");
    EXPECT_EQ(ForegroundCallRecord::fromJson(written), record);

    json turnOnly = callJson();
    // Replaces the turn outright, so the baseline's messageId and reply are gone and only the
    // required keys carry values.
    turnOnly["turn"] = {{"requestId", "r"}, {"state", "working"}, {"error", nullptr}, {"other", true}};
    const auto withTurn = ForegroundCallRecord::fromJson(turnOnly);
    ASSERT_TRUE(withTurn.turn);
    EXPECT_FALSE(withTurn.turn->error);
    EXPECT_FALSE(withTurn.turn->isFinished());
    const json turnWritten = withTurn.toJson()["turn"];
    // Comparing the whole object catches any extra key, such as "error" written as null or an
    // empty "reply". The parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(turnWritten, (json{{"requestId", "r"}, {"state", "working"}}));
}

TEST(ForegroundCallRecord, StatesAndTurns)
{
    const struct {
        const char *state;
        // "uncertain" counts as unfinished, while "failed" and "cancelled" are as final as
        // "completed".
        bool finished;
    } turns[] = {{"starting", false}, {"working", false},   {"completed", true},
                 {"failed", true},    {"uncertain", false}, {"cancelled", true}};
    for (const auto &row : turns) {
        json value = callJson();
        value["turn"]["state"] = row.state;
        const auto record = ForegroundCallRecord::fromJson(value);
        EXPECT_EQ(record.turn->isFinished(), row.finished) << row.state;
        // The state must come back in the same spelling, which ties the reading and writing tables
        // together.
        EXPECT_EQ(record.toJson()["turn"]["state"], row.state);
    }
    for (const char *state : {"ringing", "connected", "ended"}) {
        json value = callJson();
        value["state"] = state;
        EXPECT_EQ(ForegroundCallRecord::fromJson(value).toJson()["state"], state);
    }
}

TEST(ForegroundCallRecord, CoordinatorChecksAreNotTheDecodersAndEqualityIsByValue)
{
    json value = callJson();
    // A negative revision and an expiry of 0 have the right types, and that is all the decoder
    // asks. Code that needs sensible ranges has to check them itself.
    value["revision"] = -1;
    value["expiresAt"] = 0;
    EXPECT_NO_THROW(ForegroundCallRecord::fromJson(value));

    // The JSON library stores 1 as an integer and 1.0 as a float. Both have to end up as the same
    // double for the records to compare equal.
    json integral = callJson();
    integral["expiresAt"] = 1;
    json fractional = callJson();
    fractional["expiresAt"] = 1.0;
    EXPECT_EQ(ForegroundCallRecord::fromJson(integral), ForegroundCallRecord::fromJson(fractional));

    // Only a field inside the turn differs, so equality has to look into the optional turn and not
    // just at whether there is one.
    json otherReply = callJson();
    otherReply["turn"]["reply"] = "Something else.";
    EXPECT_NE(ForegroundCallRecord::fromJson(otherReply), ForegroundCallRecord::fromJson(callJson()));
}

TEST(ForegroundCallRecord, EnvelopeHoldsTheRecordUnderCall)
{
    // The keys beside "call" are ignored, so an envelope may carry other data without affecting
    // the record.
    const json envelope = {{"call", callJson()}, {"ok", true}, {"server", "x"}};
    EXPECT_EQ(ForegroundCallRecord::fromEnvelope(envelope), ForegroundCallRecord::fromJson(callJson()));
    // A bare record has no "call" key and is refused; there is no fallback that reads the envelope
    // itself as the record.
    EXPECT_THROW(ForegroundCallRecord::fromEnvelope(callJson()), DecodingError);
    EXPECT_THROW(ForegroundCallRecord::fromEnvelope(json{{"call", nullptr}}), DecodingError);
}

} // namespace
