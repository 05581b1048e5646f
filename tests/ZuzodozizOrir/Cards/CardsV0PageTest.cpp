/*
 * Covers reading a page of cards and the timestamp helpers. The page reader is lenient about
 * single cards, dropping those it can't read or that belong to another thread, but it throws when
 * the envelope is wrong: a CardV0Error for an unexpected version string, a DecodingError for a
 * missing or mistyped field. Test cards are copies of one valid fixture card with their ids
 * replaced.
 */
#include "../FixtureRows.h"

#include "ZuzodozizOrir/Cards/CardV0Error.h"
#include "ZuzodozizOrir/Cards/CardV0Timestamp.h"
#include "ZuzodozizOrir/Cards/CardsV0Page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Returns its own copy of the valid finished card, so a test can break one field without touching
// another card.
json card(const char *cardId, const char *threadId)
{
    json value = FixtureRows::load(QStringLiteral("Cards/card-refusals.json")).at("bases").at("finished");
    value["cardId"] = cardId;
    value["threadId"] = threadId;
    return value;
}

TEST(CardsV0Page, KeepsAcceptedCardsOfItsThreadInOrder)
{
    json broken = card("bad", "t1");
    broken["result"] = "ok";
    // Three of the five entries must go: the one with the unknown result, the one from thread t2
    // and the null. The extra nextCursor field doesn't get the page refused.
    const json page = {{"schemaVersion", "0.1"},
                       {"threadId", "t1"},
                       {"cards", json::array({broken, card("other", "t2"), card("mine", "t1"), nullptr,
                                              card("also", "t1")})},
                       {"nextCursor", "ignored"}};
    const CardsV0Page decoded = CardsV0Page::fromJson(page);
    EXPECT_EQ(decoded.threadId, u"t1");
    ASSERT_EQ(decoded.cards.size(), 2);
    EXPECT_EQ(decoded.cards[0].cardId(), u"mine");
    EXPECT_EQ(decoded.cards[1].cardId(), u"also");

    // Thread ids compare by canonical equivalence.
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    // The page spells its id with e followed by U+0301, the card with the single character U+00E9.
    // Comparing code units would find them different and drop the card.
    const json unicodePage = {{"schemaVersion", "0.1"},
                              {"threadId", decomposed.toStdString()},
                              {"cards", json::array({card("c", "caf\u00e9")})}};
    EXPECT_EQ(CardsV0Page::fromJson(unicodePage).cards.size(), 1);
}

TEST(CardsV0Page, EnvelopeFailures)
{
    struct Case {
        const char *text;
        const char *cardText; // CardV0Error text, or nullptr for a plain decoding error
    } cases[] = {
        {R"({"schemaVersion": "0.2", "threadId": "t", "cards": []})", "page schemaVersion 0.2"},
        {R"({"schemaVersion": "", "threadId": "t", "cards": []})", "page schemaVersion "},
        {R"({"threadId": "t", "cards": []})", nullptr},
        {R"({"schemaVersion": 0.1, "threadId": "t", "cards": []})", nullptr},
        {R"({"schemaVersion": "0.1", "cards": []})", nullptr},
        {R"({"schemaVersion": "0.1", "threadId": "t"})", nullptr},
        {R"({"schemaVersion": "0.1", "threadId": "t", "cards": {}})", nullptr},
        {R"({"schemaVersion": "0.1", "threadId": "t", "cards": null})", nullptr},
        {R"([])", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            CardsV0Page::fromJson(json::parse(c.text));
            ADD_FAILURE() << "accepted";
        } catch (const CardV0Error &error) {
            // A CardV0Error on a nullptr row ends the whole test here, before the null text is
            // used for the comparison.
            ASSERT_NE(c.cardText, nullptr) << error.text().toStdString();
            EXPECT_EQ(error.text(), QString::fromLatin1(c.cardText));
        } catch (const DecodingError &error) {
            EXPECT_EQ(c.cardText, nullptr) << error.message().toStdString();
        }
    }
    const CardsV0Page empty =
        CardsV0Page::fromJson(json::parse(R"({"schemaVersion":"0.1","threadId":"","cards":[]})"));
    // An empty string is refused as schemaVersion but accepted as threadId, and an empty list is
    // simply a page without cards.
    EXPECT_TRUE(empty.cards.isEmpty());
    EXPECT_TRUE(empty.threadId.isEmpty());
}

TEST(CardV0Timestamp, WritesReadsAndJudges)
{
    const QDateTime whole = QDateTime::fromMSecsSinceEpoch(1723000000000, Qt::UTC);
    EXPECT_EQ(CardV0Timestamp::string(whole), u"2024-08-07T03:06:40.000Z");
    // The same instant held at an offset of one hour is still written in UTC with Z.
    EXPECT_EQ(CardV0Timestamp::string(whole.toOffsetFromUtc(3600)), u"2024-08-07T03:06:40.000Z");
    EXPECT_TRUE(CardV0Timestamp::isValid(CardV0Timestamp::string(whole)));
    EXPECT_EQ(CardV0Timestamp::date(u"2024-08-07T03:06:40Z"), whole);
    // 05:06:40 at +02:00 is 03:06:40 in UTC, so this is the same instant as above.
    EXPECT_EQ(CardV0Timestamp::date(u"2024-08-07T05:06:40.000+02:00"), whole);
    EXPECT_FALSE(CardV0Timestamp::date(u"").has_value());
    // One or two fraction digits pass as well as the three that string() writes, with either Z or
    // a signed offset. Text with no zone is refused, since it names no definite instant.
    EXPECT_TRUE(CardV0Timestamp::isValid(u"2024-08-07T03:06:40.1Z"));
    EXPECT_TRUE(CardV0Timestamp::isValid(u"2024-08-07T03:06:40.12-01:30"));
    EXPECT_FALSE(CardV0Timestamp::isValid(u"2024-08-07T03:06:40"));
}

} // namespace
