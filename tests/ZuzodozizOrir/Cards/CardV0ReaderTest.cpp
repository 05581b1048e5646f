/*
 * Checks how JSON becomes a CardV0 and how bad input is refused. Fixture rows feed the same input
 * to fromJson, which throws, and to parse, which returns an optional, so the two must agree on
 * each row. The later tests take a valid base object from the same fixture file, change a field or
 * two and read the typed payload back. The rest covers lookups on an approval card built by hand,
 * raw text, lists, and a card nested in another record.
 */
#include "../FixtureRows.h"

#include "ZuzodozizOrir/Cards/CardV0.h"
#include "ZuzodozizOrir/Cards/CardV0Error.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

TEST(CardV0Reader, EveryRefusalInItsOrderOfChecks)
{
    for (const auto &row : FixtureRows::rows(QStringLiteral("Cards/card-refusals.json"))) {
        SCOPED_TRACE(row.name);
        // A null expectation marks input that must be accepted by both entry points; otherwise the
        // row holds the exact error text.
        if (row.expect.is_null()) {
            EXPECT_NO_THROW(CardV0::fromJson(row.input));
            EXPECT_TRUE(CardV0::parse(row.input).has_value());
            continue;
        }
        const QString expected = QString::fromStdString(row.expect.get<std::string>());
        try {
            CardV0::fromJson(row.input);
            ADD_FAILURE() << "accepted";
        } catch (const CardV0Error &error) {
            EXPECT_EQ(error.text(), expected);
            EXPECT_EQ(error, CardV0Error(expected));
        }
        EXPECT_FALSE(CardV0::parse(row.input).has_value());
    }
}

json fixtureCard(const char *base)
{
    return FixtureRows::load(QStringLiteral("Cards/card-refusals.json")).at("bases").at(base);
}

TEST(CardV0Reader, BuildsEachKindFromItsFields)
{
    json running = fixtureCard("running");
    // 2.0 must read as the integer 2. 9007199254740993 is 2^53 + 1, which a double can't hold, so
    // a reader that went through double would give 9007199254740992 here.
    running["progress"] = json::parse(R"({"done": 2.0, "total": 9007199254740993})");
    // An empty title is kept as an empty string, whereas an empty cardId gets the card refused in
    // the last test.
    running["title"] = "";
    const CardV0 runningCard = CardV0::fromJson(running);
    const auto &task = std::get<RunningTaskCardV0>(runningCard.payload);
    EXPECT_EQ(task.progress, (RunningTaskCardV0::Progress{2, 9007199254740993LL}));
    EXPECT_EQ(task.title, QString(QLatin1String("")));
    EXPECT_FALSE(task.step.has_value());
    EXPECT_EQ(runningCard.cardId(), u"c1");
    EXPECT_EQ(runningCard.updatedAt(), u"2024-08-07T03:06:41Z"); // kept exactly as received
    EXPECT_FALSE(runningCard.isAwaitingPerson());
    EXPECT_FALSE(runningCard.isAnswered());

    // Waiting for approval is still a running card's state and doesn't make it await a person; the
    // open approval and the question below do.
    running["state"] = "waiting-approval";
    EXPECT_FALSE(CardV0::fromJson(running).isAwaitingPerson());

    json approval = fixtureCard("approval");
    const CardV0 open = CardV0::fromJson(approval);
    EXPECT_TRUE(open.isAwaitingPerson());
    EXPECT_FALSE(open.isAnswered());
    EXPECT_EQ(open.updatedAt(), u"2024-08-07T05:06:40+02:00");
    // Adding the answered object flips both predicates: awaiting goes from true to false, answered
    // from false to true.
    approval["answered"] = json::parse(
        R"({"decision": "deny", "choiceId": "d", "answeredAt": "2024-08-07T03:06:40Z", "deviceKind": "watch"})");
    const CardV0 answered = CardV0::fromJson(approval);
    EXPECT_FALSE(answered.isAwaitingPerson());
    EXPECT_TRUE(answered.isAnswered());
    const auto &request = std::get<ApprovalRequestCardV0>(answered.payload);
    EXPECT_EQ(request.answered->deviceKind, CardDeviceKindV0::watch);
    EXPECT_EQ(request.choices.size(), 2);
    EXPECT_EQ(request.purpose, QString(QLatin1String("")));

    const CardV0 question = CardV0::fromJson(fixtureCard("question"));
    EXPECT_TRUE(question.isAwaitingPerson());
    const CardV0 finished = CardV0::fromJson(fixtureCard("finished"));
    EXPECT_EQ(std::get<FinishedTaskCardV0>(finished.payload).result, FinishedTaskCardV0::Result::done);
    EXPECT_FALSE(finished.isAwaitingPerson());
    EXPECT_FALSE(finished.isAnswered());
    EXPECT_NE(question, finished);
    EXPECT_EQ(finished, CardV0::fromJson(fixtureCard("finished")));
}

TEST(CardV0Reader, DecisionAndChoiceLookups)
{
    ApprovalRequestCardV0 card;
    // Both choices share the id "a", so the lookup by id must return the first one, allow, while
    // the lookup by decision still reaches the second and its label "No".
    card.choices = {{QStringLiteral("a"), QStringLiteral("Yes"), CardDecisionV0::allow},
                    {QStringLiteral("a"), QStringLiteral("No"), CardDecisionV0::deny}};
    EXPECT_EQ(card.decision(u"a"), CardDecisionV0::allow);
    // Ids match exactly, with no case folding and no trimming.
    EXPECT_EQ(card.decision(u"A"), std::nullopt);
    EXPECT_EQ(card.decision(u" a"), std::nullopt);
    EXPECT_EQ(card.choice(CardDecisionV0::deny)->label, u"No");
    card.choices.removeLast();
    EXPECT_EQ(card.choice(CardDecisionV0::deny), std::nullopt);
}

TEST(CardV0Reader, TextAndListEntryPoints)
{
    const json valid = fixtureCard("finished");
    const QByteArray text = Json::serialize(valid);
    EXPECT_TRUE(CardV0::parse(QByteArrayView(text)).has_value());
    // Malformed text and well-formed JSON that isn't an object both give an empty optional, not an
    // exception.
    EXPECT_FALSE(CardV0::parse(QByteArrayView("{not json")).has_value());
    EXPECT_FALSE(CardV0::parse(QByteArrayView("[]")).has_value());
    EXPECT_FALSE(CardV0::parse(QByteArrayView("42")).has_value());

    json broken = valid;
    broken["cardId"] = "";
    json second = valid;
    second["cardId"] = "c9";
    // One unreadable element doesn't spoil the list: the card with the empty id and the number 3
    // are dropped, and c4 and c9 keep their order.
    const QList<CardV0> cards = CardV0::parseList(json::array({valid, broken, 3, second}));
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].cardId(), u"c4");
    EXPECT_EQ(cards[1].cardId(), u"c9");
    EXPECT_TRUE(CardV0::parseList(valid).isEmpty()); // an object is not a list

    // Held by another record and read with the JSON readers, a refused card is a DecodingError with a path.
    const json frame = {{"card", broken}};
    try {
        Json::required<CardV0>(frame, "card");
        FAIL() << "accepted";
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.message(), u"card: cardId is empty");
    }
}

} // namespace
