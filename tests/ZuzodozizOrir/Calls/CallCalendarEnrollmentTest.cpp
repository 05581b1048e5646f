// The calendar enrollment records: receipts, the issued capability, its form and the enrollment code.
#include "ZuzodozizOrir/Calls/CallCalendarEnrollment.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Each replacement is as long as what it replaces, so the length stays 64: the token begins
// 0123456789abcdef, which covers all sixteen hex digits, and 48 times 'a' follow.
const QString kToken = QString(64, 'a').replace(0, 10, "0123456789").replace(10, 6, "abcdef");

// A complete, open enrollment. Tests change one key of a fresh copy, so a refusal comes from that
// key alone.
json enrollmentJson()
{
    return {{"id", "6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b"},
            {"code", "ABCD1234"},
            {"state", "waiting"},
            {"expiresAt", 1765800000000},
            {"botId", "bot-1"},
            {"threadId", "thread-1"},
            {"callId", "0a1b2c3d-4e5f-4a6b-8c9d-0e1f2a3b4c5d"}};
}

// The expiry of 1.5e12 lies before the times used further down. Decoding does not judge it; tests
// about usability set their own.
json issuedJson()
{
    return {{"token", kToken.toStdString()},
            {"grant",
             {{"id", "g1"}, {"label", "Work calendar"}, {"calendarId", "cal-1"}, {"expiresAt", 1.5e12}}}};
}

TEST(CallCalendarEnrollment, ReceiptReadsAndWritesItsKeys)
{
    json value = {{"enrollment", enrollmentJson()}, {"issued", issuedJson()}, {"extra", 1}};
    // Unknown keys are added both beside the enrollment and inside it; they must be ignored on
    // reading and must not come back on writing.
    value["enrollment"]["state"] = "consumed";
    value["enrollment"]["other"] = "ignored";
    const auto receipt = CallCalendarEnrollmentReceipt::fromJson(value);
    EXPECT_EQ(receipt.enrollment.state, CallCalendarEnrollment::State::consumed);
    EXPECT_EQ(receipt.enrollment.code, QString("ABCD1234"));
    EXPECT_DOUBLE_EQ(receipt.enrollment.expiresAt, 1765800000000.0);
    ASSERT_TRUE(receipt.issued);
    EXPECT_EQ(receipt.issued->token, kToken);
    EXPECT_EQ(receipt.issued->grant.calendarId, "cal-1");
    EXPECT_EQ(CallCalendarEnrollmentReceipt::fromJson(receipt.toJson()), receipt);
    EXPECT_FALSE(receipt.toJson().contains("extra"));

    json bare = {{"enrollment", enrollmentJson()}};
    // A code of null and a missing "issued" both read as absent. On writing, absent values leave
    // their keys out, so null does not come back.
    bare["enrollment"]["code"] = nullptr;
    const auto open = CallCalendarEnrollmentReceipt::fromJson(bare);
    EXPECT_FALSE(open.enrollment.code);
    EXPECT_FALSE(open.issued);
    EXPECT_TRUE(open.enrollment.isOpen());
    const json written = open.toJson();
    EXPECT_FALSE(written.contains("issued"));
    EXPECT_FALSE(written["enrollment"].contains("code"));

    // An explicit null for the capability means the same as no key at all.
    json nullIssued = {{"enrollment", enrollmentJson()}, {"issued", nullptr}};
    EXPECT_FALSE(CallCalendarEnrollmentReceipt::fromJson(nullIssued).issued);
}

TEST(CallCalendarEnrollment, RefusesTheWholeReceipt)
{
    // The optional parts are strict once they are present: a code may be missing or null but not a
    // number, and a capability with one bad key refuses the receipt although its enrollment is
    // fine.
    const struct {
        const char *name;
        std::function<void(json &)> change;
    } rows[] = {
        {"state outside the six", [](json &j) { j["enrollment"]["state"] = "approved"; }},
        {"state in capitals", [](json &j) { j["enrollment"]["state"] = "Waiting"; }},
        {"no callId", [](json &j) { j["enrollment"].erase("callId"); }},
        {"null threadId", [](json &j) { j["enrollment"]["threadId"] = nullptr; }},
        {"expiresAt as text", [](json &j) { j["enrollment"]["expiresAt"] = "1765800000000"; }},
        {"code of the wrong type", [](json &j) { j["enrollment"]["code"] = 12345678; }},
        {"issued without grant", [](json &j) { j["issued"].erase("grant"); }},
        {"grant without calendarId", [](json &j) { j["issued"]["grant"].erase("calendarId"); }},
        {"numeric token", [](json &j) { j["issued"]["token"] = 5; }},
        {"no enrollment", [](json &j) { j.erase("enrollment"); }},
        {"null enrollment", [](json &j) { j["enrollment"] = nullptr; }},
    };
    for (const auto &row : rows) {
        json value = {{"enrollment", enrollmentJson()}, {"issued", issuedJson()}};
        row.change(value);
        EXPECT_THROW(CallCalendarEnrollmentReceipt::fromJson(value), DecodingError) << row.name;
    }
}

TEST(CallCalendarEnrollment, OpenStates)
{
    // All six states, so one that moves between open and closed shows up here. The coordinator
    // checks and cancels only open enrollments.
    const struct {
        const char *state;
        bool open;
    } rows[] = {{"waiting", true},   {"approving", true},  {"ready", true},
                {"consumed", false}, {"cancelled", false}, {"expired", false}};
    for (const auto &row : rows) {
        json value = enrollmentJson();
        value["state"] = row.state;
        EXPECT_EQ(CallCalendarEnrollment::fromJson(value).isOpen(), row.open) << row.state;
    }
}

TEST(CallCalendarEnrollment, CodeForm)
{
    // Eight characters from the digits and capital letters without I, L, O and U. The rows put
    // each of these four in the same place of an otherwise good code.
    const struct {
        const char *code;
        bool valid;
    } rows[] = {{"ABCD1234", true},   {"0123456Z", true},  {"abcd1234", false}, {"ABCDI234", false},
                {"ABCDL234", false},  {"ABCDO234", false}, {"ABCDU234", false}, {"ABCD123", false},
                {"ABCD12345", false}, {"ABCD-123", false}, {"ABCD 123", false}, {"", false}};
    for (const auto &row : rows)
        EXPECT_EQ(CallCalendarEnrollment::validCode(QString::fromUtf8(row.code)), row.valid) << row.code;
}

TEST(CallCalendarEnrollment, TokenFormAndUsability)
{
    QString upper = kToken;
    // Position 20 lies in the run of 'a' after the first sixteen characters, so only the case of
    // one hex digit changes.
    upper[20] = 'A';
    // Has 64 characters but 65 bytes in UTF-8, because the last one takes two.
    QString twoByte = QString(63, 'a') + QChar(0x00E9);
    const struct {
        const char *name;
        QString token;
        bool valid;
    } rows[] = {{"64 lower hex", kToken, true},
                {"one upper-case letter", upper, false},
                {"63 digits", kToken.left(63), false},
                {"65 digits", kToken + 'a', false},
                {"64 characters, 65 bytes", twoByte, false},
                {"a letter past f", QString(63, 'a') + 'g', false},
                {"empty", QString(), false}};
    for (const auto &row : rows)
        EXPECT_EQ(CallCalendarIssued::validToken(row.token), row.valid) << row.name;

    const double now = 1'765'800'000'000.0;
    CallCalendarIssued issued = CallCalendarIssued::fromJson(issuedJson());
    issued.grant.expiresAt = now + 60'000;
    EXPECT_TRUE(issued.isUsableAt(now));
    // The expiry itself no longer counts as usable: it has to be later than the time asked about.
    issued.grant.expiresAt = now;
    EXPECT_FALSE(issued.isUsableAt(now)) << "expiring this very millisecond";
    issued.grant.expiresAt = now - 1;
    EXPECT_FALSE(issued.isUsableAt(now));
    // Only token and expiry decide here. An empty calendar id passes, and the coordinator has to
    // refuse it on its own.
    issued.grant.calendarId.clear();
    issued.grant.expiresAt = now + 60'000;
    EXPECT_TRUE(issued.isUsableAt(now)) << "the calendar id is the coordinator's test";
    // The expiry is still a minute ahead, so the form of the token alone makes this false.
    issued.token = upper;
    EXPECT_FALSE(issued.isUsableAt(now));

    // By the system clock.
    CallCalendarIssued live = CallCalendarIssued::fromJson(issuedJson());
    // A minute of margin keeps this true however slowly the test runs; the later value of one
    // millisecond ago can only move further into the past.
    live.grant.expiresAt = double(QDateTime::currentMSecsSinceEpoch()) + 60'000;
    EXPECT_TRUE(live.isUsable());
    live.grant.expiresAt = double(QDateTime::currentMSecsSinceEpoch()) - 1;
    EXPECT_FALSE(live.isUsable());
}

TEST(CallCalendarEnrollment, IntegralAndFractionalExpiryReadAlike)
{
    json integral = enrollmentJson();
    json fractional = enrollmentJson();
    // nlohmann::json stores this as a floating-point number and the other as an integer. Both must
    // decode to the same double, which holds a whole number of this size exactly.
    fractional["expiresAt"] = 1765800000000.0;
    EXPECT_EQ(CallCalendarEnrollment::fromJson(integral), CallCalendarEnrollment::fromJson(fractional));
}

} // namespace
