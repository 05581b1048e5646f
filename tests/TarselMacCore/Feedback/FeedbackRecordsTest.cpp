// The feedback records as the server sends them: ids as text or numbers, fallbacks, and the time rule.
#include "TarselMacCore/Feedback/FeedbackRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;

namespace {

// Builds the expected instants. QDateTime compares by moment, so a time parsed with another offset
// can still equal one of these.
QDateTime utc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

} // namespace

TEST(FeedbackRecordsTest, FlexibleStringTakesTextsAndNumbers)
{
    // Numbers turn into plain text: 42.0 loses its empty fraction, 1e3 is written out as 1000, and
    // 1.5 keeps its fraction. The smallest signed 64-bit integer must keep all its digits.
    const std::pair<const char *, const char *> read[] = {
        {R"("abc")", "abc"},
        {"42", "42"},
        {"42.0", "42"},
        {"1.5", "1.5"},
        {"-7", "-7"},
        {"0.1", "0.1"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e3", "1000"},
    };
    for (const auto &[json, text] : read)
        EXPECT_EQ(FlexibleString::fromJson(nlohmann::json::parse(json)).value, QString::fromLatin1(text))
            << json;
    // The last two are numbers, but they lie outside the signed 64-bit range. They must throw
    // instead of wrapping or turning into an approximate id.
    for (const char *bad : {"null", "true", "[]", "{}", "18446744073709551615", "1e300"})
        EXPECT_ANY_THROW(FlexibleString::fromJson(nlohmann::json::parse(bad))) << bad;
}

TEST(FeedbackRecordsTest, RequestsNeedOnlyAnIdAndATitle)
{
    // Missing optional fields take defaults: empty body and author, status open, zero votes, not
    // voted, no date. The numeric id becomes text.
    const FeedbackRequest minimal =
        FeedbackRequest::fromJson(nlohmann::json::parse(R"({"id":42,"title":"Dark mode"})"));
    EXPECT_EQ(minimal, (FeedbackRequest{QStringLiteral("42"),
                                        QStringLiteral("Dark mode"),
                                        {},
                                        FeedbackStatus::open,
                                        0,
                                        false,
                                        {},
                                        std::nullopt}));
    // The unknown key "extra" must be ignored, so a server that adds fields does not break
    // reading.
    const FeedbackRequest full = FeedbackRequest::fromJson(nlohmann::json::parse(
        R"({"id":"r1","title":"T","body":"B","status":"in-progress","votes":4,"votedByMe":true,"author":"ada",
            "createdAt":"2026-03-20T10:00:00.000Z","extra":1})"));
    EXPECT_EQ(full, (FeedbackRequest{QStringLiteral("r1"), QStringLiteral("T"), QStringLiteral("B"),
                                     FeedbackStatus::inProgress, 4, true, QStringLiteral("ada"),
                                     QDateTime(QDate(2026, 3, 20), QTime(10, 0), QTimeZone::utc())}));
    // Optional fields with a wrong type or an unknown value fall back one by one instead of
    // refusing the record. Votes of -3 become 0, and the status "wontfix" becomes open.
    const FeedbackRequest odd = FeedbackRequest::fromJson(nlohmann::json::parse(
        R"({"id":"r2","title":"T","body":5,"status":"wontfix","votes":-3,"votedByMe":"yes","author":null,
            "createdAt":true})"));
    EXPECT_EQ(odd, (FeedbackRequest{QStringLiteral("r2"),
                                    QStringLiteral("T"),
                                    {},
                                    FeedbackStatus::open,
                                    0,
                                    false,
                                    {},
                                    std::nullopt}));
    // Id and title are the strict part: missing, null or wrongly typed, they make the read throw.
    // So does a top-level array.
    for (const char *bad : {R"({"title":"T"})", R"({"id":"x"})", R"({"id":null,"title":"T"})",
                            R"({"id":"x","title":7})", R"([])"})
        EXPECT_ANY_THROW(FeedbackRequest::fromJson(nlohmann::json::parse(bad))) << bad;

    const FeedbackMineItem item = FeedbackMineItem::fromJson(
        nlohmann::json::parse(R"({"id":7,"kind":"bug","title":"Crash","status":"done"})"));
    EXPECT_EQ(item, (FeedbackMineItem{QStringLiteral("7"), FeedbackKind::bug, QStringLiteral("Crash"),
                                      FeedbackStatus::done, std::nullopt}));
    // An unknown kind reads as a request, so a kind added on the server does not cost the user the
    // whole list.
    EXPECT_EQ(
        FeedbackMineItem::fromJson(nlohmann::json::parse(R"({"id":"m","kind":"praise","title":"x"})")).kind,
        FeedbackKind::request);
    // Own items need a title as well; an id alone throws.
    EXPECT_ANY_THROW(FeedbackMineItem::fromJson(nlohmann::json::parse(R"({"id":"m"})")));

    // A vote reply is read as it stands: -1 stays -1, whereas a listed request raises a negative
    // count to 0.
    EXPECT_EQ(FeedbackVote::fromJson(nlohmann::json::parse(R"({"votes":-1,"votedByMe":false})")),
              (FeedbackVote{-1, false}));
    // Both vote fields are required and are not converted, so a missing votedByMe or a count sent
    // as the text "1" throws.
    EXPECT_ANY_THROW(FeedbackVote::fromJson(nlohmann::json::parse(R"({"votes":1})")));
    EXPECT_ANY_THROW(FeedbackVote::fromJson(nlohmann::json::parse(R"({"votes":"1","votedByMe":true})")));
}

TEST(FeedbackRecordsTest, CreatedAtIsMillisecondsOrAnInternetDateTime)
{
    // Numbers and numeric texts are milliseconds since the epoch, so 1500, "1500" and 1.5e3 name
    // the same instant. With an offset, 12:00+02:00 is 10:00 UTC, the same 1774000800000 as the
    // two cases above it. A date without a time, padded digits, "inf" and a number too large for a
    // timestamp give no value.
    const std::pair<const char *, std::optional<QDateTime>> cases[] = {
        {R"({"createdAt":1500})", utc(1500)},
        {R"({"createdAt":"1500"})", utc(1500)},
        {R"({"createdAt":1.5e3})", utc(1500)},
        {R"({"createdAt":"2026-03-20T10:00:00Z"})", utc(1774000800000)},
        {R"({"createdAt":"2026-03-20T10:00:00.000Z"})", utc(1774000800000)},
        {R"({"createdAt":"2026-03-20T12:00:00+02:00"})", utc(1774000800000)},
        {R"({"createdAt":"2026-03-20"})", std::nullopt},
        {R"({"createdAt":" 1500"})", std::nullopt},
        {R"({"createdAt":"1500 "})", std::nullopt},
        {R"({"createdAt":"soon"})", std::nullopt},
        {R"({"createdAt":"inf"})", std::nullopt},
        {R"({"createdAt":1e300})", std::nullopt},
        {R"({"createdAt":null})", std::nullopt},
        {R"({"createdAt":[1]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    // An unusable or missing time is an empty optional, never an exception, which is what lets a
    // record with a bad date still load.
    for (const auto &[json, instant] : cases)
        EXPECT_EQ(feedbackInstant(nlohmann::json::parse(json), "createdAt"), instant) << json;
}
