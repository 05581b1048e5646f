// The day-plan request and draft: every key required, minutes whole, order of commitments kept.
#include "ZuzodozizOrir/Calls/CallCalendarPlan.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Two commitments that differ in title and minutes, so a changed order makes an unequal request.
CallCalendarPlanRequest request()
{
    return {"2026-12-15", "Europe/Berlin", "09:00", "17:00", {{"Standup", 15}, {"Design review", 60}}};
}

TEST(CallCalendarPlan, RequestBodyHasTheFiveKeysAndCommitmentsInOrder)
{
    const json body = request().toJson();
    // Compares the whole body, so a missing, additional or renamed key fails. The order of keys
    // does not matter to nlohmann::json, but the order inside the commitments array does.
    EXPECT_EQ(body, (json{{"date", "2026-12-15"},
                          {"timeZone", "Europe/Berlin"},
                          {"workStart", "09:00"},
                          {"workEnd", "17:00"},
                          {"commitments", json::array({{{"title", "Standup"}, {"minutes", 15}},
                                                       {{"title", "Design review"}, {"minutes", 60}}})}}));
    // Needed beside the comparison above, because nlohmann::json treats 15 and 15.0 as equal and
    // would let a floating-point number through.
    EXPECT_TRUE(body["commitments"][0]["minutes"].is_number_integer());
    EXPECT_EQ(CallCalendarPlanRequest::fromJson(body), request());

    CallCalendarPlanRequest swapped = request();
    std::swap(swapped.commitments[0], swapped.commitments[1]);
    EXPECT_NE(swapped, request());

    CallCalendarPlanRequest empty = request();
    empty.commitments.clear();
    const json emptyBody = empty.toJson();
    // An empty list must still be written as [], since decoding refuses a request without the
    // commitments key.
    EXPECT_TRUE(emptyBody["commitments"].is_array());
    EXPECT_TRUE(emptyBody["commitments"].empty());
    EXPECT_EQ(CallCalendarPlanRequest::fromJson(emptyBody), empty);

    // Nothing is judged: blank texts and negative minutes go as they are.
    const CallCalendarPlanRequest odd{"", " ", "", "", {{"", -5}}};
    EXPECT_EQ(CallCalendarPlanRequest::fromJson(odd.toJson()), odd);
}

TEST(CallCalendarPlan, RequestDecodingIsStrict)
{
    const struct {
        const char *name;
        std::function<void(json &)> change;
        // Whether decoding succeeds; otherwise it has to throw DecodingError. A value of 30.5
        // minutes, for instance, is refused, not cut to 30.
        bool reads;
    } rows[] = {
        {"whole minutes", [](json &j) { j["commitments"][0]["minutes"] = 30; }, true},
        {"fractional minutes", [](json &j) { j["commitments"][0]["minutes"] = 30.5; }, false},
        {"minutes as text", [](json &j) { j["commitments"][0]["minutes"] = "30"; }, false},
        {"no commitments", [](json &j) { j.erase("commitments"); }, false},
        {"null workEnd", [](json &j) { j["workEnd"] = nullptr; }, false},
        {"commitment without title", [](json &j) { j["commitments"][1].erase("title"); }, false},
        {"extra keys",
         [](json &j) {
             // Unknown keys are tolerated at both levels, in the request and inside a commitment.
             j["note"] = "x";
             j["commitments"][0]["where"] = "room";
         },
         true},
    };
    for (const auto &row : rows) {
        // Each row starts from a valid body of its own, so changes do not add up.
        json value = request().toJson();
        row.change(value);
        if (row.reads)
            EXPECT_NO_THROW(CallCalendarPlanRequest::fromJson(value)) << row.name;
        else
            EXPECT_THROW(CallCalendarPlanRequest::fromJson(value), DecodingError) << row.name;
    }
}

TEST(CallCalendarPlan, DraftDecoding)
{
    const json draft = {{"draft", "09:00 Standup"},
                        {"date", "2026-12-15"},
                        {"timeZone", "Europe/Berlin"},
                        {"calendarId", "cal-1"},
                        {"extra", true}};
    const auto read = CallCalendarPlanDraft::fromJson(draft);
    // The inner parentheses are required: without them the macro would take the commas between the
    // braces as separators of its arguments.
    EXPECT_EQ(read, (CallCalendarPlanDraft{"09:00 Standup", "2026-12-15", "Europe/Berlin", "cal-1"}));
    EXPECT_FALSE(read.toJson().contains("extra"));

    // Each key is tried both missing and null. Neither passes, unlike the optional code of an
    // enrollment.
    for (const char *key : {"draft", "date", "timeZone", "calendarId"}) {
        json missing = draft;
        missing.erase(key);
        EXPECT_THROW(CallCalendarPlanDraft::fromJson(missing), DecodingError) << key;
        json null = draft;
        null[key] = nullptr;
        EXPECT_THROW(CallCalendarPlanDraft::fromJson(null), DecodingError) << key;
    }
}

} // namespace
