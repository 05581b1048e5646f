// Version-0 approval receipts: the record made from a card, its file bytes and where it is stored.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Approvals/ApprovalReceiptV0.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTimeZone>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

// Pins down how a receipt is built, encoded, placed and read back. make() combines the card's own
// ids with a choice, a device kind, a receipt id and a time, and returns an empty result when it
// refuses. A receipt then gives its storage path through drivePath() and its bytes through
// encoded(), which fromJson() must turn back into an equal value. The later tests skip make(),
// filling the fields directly or parsing JSON, so that drivePath() and fromJson() are held to
// their own checks.
ApprovalRequestCardV0 approvalCard()
{
    return std::get<ApprovalRequestCardV0>(
        card("approval-request", "card-1", "t1", "2024-08-07T09:00:00Z").payload);
}

// The zone is fixed to UTC, so the expected text and month do not depend on the machine's time
// zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

TEST(ApprovalReceiptV0, MadeFromTheChosenChoice)
{
    const auto denied = ApprovalReceiptV0::make(approvalCard(), "d", CardDeviceKindV0::watch, "rcpt-1",
                                                utc(2024, 1, 31, 23, 59, 59, 999));
    ASSERT_TRUE(denied);
    // The ids r1 and b1 are not passed to make(), so they must come from the card. The time keeps
    // three fractional digits: 999 ms becomes ".999Z".
    EXPECT_EQ(*denied, (ApprovalReceiptV0{"0.1", "rcpt-1", "r1", "card-1", "b1", CardDecisionV0::deny,
                                          CardDeviceKindV0::watch, "2024-01-31T23:59:59.999Z"}));
    // Just before midnight at the end of the month: still that month.
    EXPECT_EQ(denied->drivePath(), "tarsel/v1/receipts/2024-01/rcpt-1.json");
    // Compared as one string, so key order (alphabetical) and the lack of whitespace are part of
    // the contract, not just the values.
    EXPECT_EQ(denied->encoded(),
              R"({"botId":"b1","cardId":"card-1","decidedAt":"2024-01-31T23:59:59.999Z","decision":"deny",)"
              R"("deviceKind":"watch","receiptId":"rcpt-1","requestId":"r1","schemaVersion":"0.1"})");
    EXPECT_EQ(ApprovalReceiptV0::fromJson(nlohmann::json::parse(denied->encoded().toStdString())), *denied);

    const auto allowed =
        ApprovalReceiptV0::make(approvalCard(), "a", CardDeviceKindV0::ios, " ", utc(2024, 3, 1, 0, 0, 0, 0));
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->decision, CardDecisionV0::allow);
    EXPECT_EQ(allowed->drivePath(), "tarsel/v1/receipts/2024-03/ .json"); // only the empty id is refused

    // make() refuses at creation the kinds of id that drivePath() also refuses: empty, dot names,
    // either slash, control characters.
    for (const char *id : {"", "a/b", "..", ".", "a\\b", "a\nb"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(ApprovalReceiptV0::make(approvalCard(), "a", CardDeviceKindV0::ios, id,
                                             utc(2024, 3, 1, 0, 0, 0, 0)));
    }
    EXPECT_FALSE(ApprovalReceiptV0::make(approvalCard(), "x", CardDeviceKindV0::ios, "r",
                                         utc(2024, 3, 1, 0, 0, 0, 0)));
    // Choice ids match by exact case: "a" is accepted above, "A" is not.
    EXPECT_FALSE(ApprovalReceiptV0::make(approvalCard(), "A", CardDeviceKindV0::ios, "r",
                                         utc(2024, 3, 1, 0, 0, 0, 0)));
}

TEST(ApprovalReceiptV0, PathFollowsTheUtcMonthAndRefusesUnsafeIds)
{
    const struct {
        const char *decidedAt;
        // A QString rather than a char pointer, because one row holds a NUL in the middle and a C
        // string would end there, leaving the acceptable id "a".
        QString receiptId;
        std::optional<QString> path;
    } rows[] = {
        {"2024-08-07T09:00:00Z", "r", "tarsel/v1/receipts/2024-08/r.json"},
        {"2024-08-07T09:00:00.5Z", "r", "tarsel/v1/receipts/2024-08/r.json"},
        // Just after local midnight on the first of a month, two hours ahead of UTC: the month before.
        {"2024-09-01T00:30:00+02:00", "r", "tarsel/v1/receipts/2024-08/r.json"},
        {"2024-08-31T23:30:00-02:00", "r", "tarsel/v1/receipts/2024-09/r.json"},
        {"0987-02-03T04:05:06Z", "r", "tarsel/v1/receipts/0987-02/r.json"},
        {"2024-08-07 09:00:00Z", "r", std::nullopt},
        {"2024-08-07", "r", std::nullopt},
        {"yesterday", "r", std::nullopt},
        {"2024-08-07T09:00:00Z", "a.b", "tarsel/v1/receipts/2024-08/a.b.json"},
        {"2024-08-07T09:00:00Z", "../../secrets", std::nullopt},
        {"2024-08-07T09:00:00Z", "a/b", std::nullopt},
        {"2024-08-07T09:00:00Z", "a\\b", std::nullopt},
        {"2024-08-07T09:00:00Z", "..", std::nullopt},
        {"2024-08-07T09:00:00Z", ".", std::nullopt},
        {"2024-08-07T09:00:00Z", "", std::nullopt},
        {"2024-08-07T09:00:00Z", QString("a") + QChar(0) + "b", std::nullopt},
        {"2024-08-07T09:00:00Z", "a\tb", std::nullopt},
    };
    // The offset is applied before the month is taken: 23:30 on 31 August at -02:00 is 01:30 UTC
    // on 1 September, hence 2024-09.
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.decidedAt) + " " + row.receiptId.toStdString());
        // Filled in directly, so nothing has been checked beforehand and drivePath() must itself
        // refuse a bad id or date.
        ApprovalReceiptV0 receipt{
            "0.1",        row.receiptId, "r1", "c1", "b1", CardDecisionV0::allow, CardDeviceKindV0::ios,
            row.decidedAt};
        EXPECT_EQ(receipt.drivePath(), row.path);
    }
}

TEST(ApprovalReceiptV0, ReadingRequiresEveryKeyAndKnownValues)
{
    // The "extra" key shows that unknown keys are tolerated, while missing ones are refused below.
    const nlohmann::json base = {{"schemaVersion", "0.2"}, {"receiptId", "r"},     {"requestId", "q"},
                                 {"cardId", "c"},          {"botId", "b"},         {"decision", "allow"},
                                 {"deviceKind", "wear"},   {"decidedAt", "never"}, {"extra", 1}};
    // Neither the version nor the date is checked when reading; the date only costs the path.
    const ApprovalReceiptV0 read = ApprovalReceiptV0::fromJson(base);
    EXPECT_EQ(read.schemaVersion, "0.2");
    EXPECT_EQ(read.deviceKind, CardDeviceKindV0::wear);
    EXPECT_FALSE(read.drivePath());

    const struct {
        const char *name;
        // Rows that only remove a key use json::object(), since an empty brace would make a null
        // value, which update() rejects.
        nlohmann::json change;
        const char *removed;
    } refused[] = {
        {"no device kind", nlohmann::json::object(), "deviceKind"},
        {"no receipt id", nlohmann::json::object(), "receiptId"},
        {"unknown device kind", {{"deviceKind", "tablet"}}, nullptr},
        {"device kind in capitals", {{"deviceKind", "IOS"}}, nullptr},
        {"unknown decision", {{"decision", "maybe"}}, nullptr},
        {"number for text", {{"botId", 3}}, nullptr},
        {"null date", {{"decidedAt", nullptr}}, nullptr},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so one row's damage cannot cause the next row's refusal.
        nlohmann::json value = base;
        value.update(row.change);
        // A null pointer means nothing is removed; it must not reach erase(), which takes the key
        // as text.
        if (row.removed)
            value.erase(row.removed);
        EXPECT_THROW(ApprovalReceiptV0::fromJson(value), DecodingError);
    }
}

} // namespace
