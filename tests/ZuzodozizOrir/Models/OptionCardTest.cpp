/*
 * Pins how an option card is read from JSON, written back and asked about its state. Fixture rows
 * drive the reading: each one goes through OptionCard::fromJson alone and again inside a message,
 * so a row settles both what the card keeps and whether the message around it survives. A
 * malformed purpose or dismissed value is dropped and leaves its trace in seedInvalid, which is
 * written out and counts in equality. The later tests set fields by hand, step by step on the same
 * object, so the order of their statements matters.
 */
#include "../FixtureRows.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/OptionCard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Lets fixture rows name optional fields as text. A name without a branch here records a failure
// as well as returning false; with the false alone, a misspelt entry in a row's "absent" list
// would pass unnoticed.
bool isPresent(const OptionCard &c, const std::string &field)
{
    if (field == "answered")
        return c.answered.has_value();
    if (field == "dismissed")
        return c.dismissed.has_value();
    if (field == "requestId")
        return c.requestId.has_value();
    if (field == "tool")
        return c.tool.has_value();
    if (field == "held")
        return c.held.has_value();
    if (field == "allowKey")
        return c.allowKey.has_value();
    if (field == "why")
        return c.why.has_value();
    if (field == "purpose")
        return c.purpose.has_value();
    if (field == "seedAnswer")
        return c.seedAnswer.has_value();
    ADD_FAILURE() << "unknown field in fixture: " << field;
    return false;
}

TEST(OptionCard, FixtureRowsOfMissingNullAndMalformedValues)
{
    for (const auto &row : FixtureRows::rows(QStringLiteral("Models/option-card-rows.json"))) {
        SCOPED_TRACE(row.name);
        const json message = {
            {"id", "m"}, {"at", 1}, {"role", "bot"}, {"kind", "options"}, {"card", row.input}};
        // A row's expect value is either the text "refused" or an object with a flag and lists of
        // field names. Comparing an object with a string is simply false in nlohmann::json, so
        // object rows go on to the checks below.
        if (row.expect == "refused") {
            EXPECT_THROW(OptionCard::fromJson(row.input), DecodingError);
            // A refused card costs the message that carries it.
            EXPECT_THROW(Message::fromJson(message), DecodingError);
            continue;
        }
        const OptionCard card = OptionCard::fromJson(row.input);
        // The flag is read with at(), which throws when the key is missing, so a row that accepts
        // its card has to state the flag.
        EXPECT_EQ(card.seedInvalid, row.expect.at("flag").get<bool>());
        for (const auto &field : FixtureRows::names(row.expect, "absent"))
            EXPECT_FALSE(isPresent(card, field)) << field;
        for (const auto &field : FixtureRows::names(row.expect, "present"))
            EXPECT_TRUE(isPresent(card, field)) << field;
        // The card flag is the card's, not the message's.
        const Message carried = Message::fromJson(message);
        EXPECT_EQ(carried.card, card);
        EXPECT_FALSE(carried.seedContextInvalid);
        // Round trip: never a null, flag always written.
        const json encoded = card.toJson();
        EXPECT_EQ(encoded.at("seedInvalid"), card.seedInvalid);
        for (const auto &item : encoded.items())
            EXPECT_FALSE(item.value().is_null()) << item.key();
        // Where a value was dropped, it is no longer in the encoded JSON, so equality holds only
        // if the reader takes the written seedInvalid flag over.
        EXPECT_EQ(OptionCard::fromJson(encoded), card);
    }
}

TEST(OptionCard, DroppedPurposeIsNotWrittenBack)
{
    const OptionCard card =
        OptionCard::fromJson(json::parse(R"({"title":"t","subtitle":"s","options":[],"purpose":7})"));
    EXPECT_EQ(card.toJson(), json::parse(R"({"title":"t","subtitle":"s","options":[],"seedInvalid":true})"));
}

TEST(OptionCard, PendingAndPermission)
{
    OptionCard card;
    EXPECT_FALSE(card.isPending());
    EXPECT_FALSE(card.isPermission());
    card.requestId = QStringLiteral("r");
    EXPECT_TRUE(card.isPending());
    // An explicit false counts the same as no value: only a true dismissal ends the wait.
    card.dismissed = false;
    EXPECT_TRUE(card.isPending());
    card.dismissed = true;
    EXPECT_FALSE(card.isPending());
    // Clears the dismissal first, so that the answer alone must account for the card no longer
    // being pending.
    card.dismissed.reset();
    card.answered = QString(QLatin1String(""));
    EXPECT_FALSE(card.isPending()); // even an empty answer is an answer
    card.tool = QStringLiteral("shell");
    // The card is already answered here, so being a permission does not depend on being pending.
    EXPECT_TRUE(card.isPermission());

    // Dismissal given as text is dropped: the card is pending again.
    const OptionCard dropped = OptionCard::fromJson(
        json::parse(R"({"title":"t","subtitle":"s","options":[],"requestId":"r","dismissed":"yes"})"));
    EXPECT_TRUE(dropped.isPending());
    EXPECT_TRUE(dropped.seedInvalid);

    // The copy differs in the flag alone, which proves that equality compares it.
    OptionCard flagged = card;
    flagged.seedInvalid = true;
    EXPECT_NE(flagged, card);
}

TEST(ApprovalWhy, OutcomeLabelAndDate)
{
    ApprovalWhy why;
    why.at = 1723000000000;
    const std::pair<const char *, const char *> labels[] = {{"done", "Completed"},
                                                            {"failed", "Failed"},
                                                            {"partial", "Partial"},
                                                            {"Done", "Unknown outcome"},
                                                            {"", "Unknown outcome"}};
    // Outcome words match by exact case: "done" gives "Completed", while "Done" falls through to
    // "Unknown outcome".
    for (const auto &[outcome, label] : labels) {
        why.outcome = QString::fromLatin1(outcome);
        EXPECT_EQ(why.outcomeLabel(), QString::fromLatin1(label)) << outcome;
    }
    EXPECT_EQ(why.date().toMSecsSinceEpoch(), 1723000000000);
}

} // namespace
