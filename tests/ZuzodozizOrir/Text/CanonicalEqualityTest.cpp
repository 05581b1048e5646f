// Plain record equality treats canonically equivalent text as equal, at any depth, and hashing agrees.
#include "ZuzodozizOrir/Cards/CardV0.h"
#include "ZuzodozizOrir/Frames/NotificationFrame.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QSet>
#include <gtest/gtest.h>

#include <functional>

using namespace ZuzodozizOrir;

namespace {

// The two spellings take 4 and 5 UTF-16 units, so a plain QString comparison calls them unequal.
// Records pass these tests only by comparing canonical forms.
const QString composed = QStringLiteral("Caf\u00E9");    // "é" as one character
const QString decomposed = QStringLiteral("Cafe\u0301"); // "e" and a combining acute accent
// Lacks the accent altogether, which catches a comparison that merely strips combining marks.
const QString different = QStringLiteral("Cafe");

// Builds the same record three times, with the text composed, decomposed and different.
template <typename T> void expectCanonical(const std::function<T(const QString &)> &make)
{
    const T a = make(composed);
    const T b = make(decomposed);
    const T c = make(different);
    EXPECT_TRUE(a == b);
    // Two seeds are tried so that the agreement can't depend on one seed value. The hash of c is
    // not compared, because unequal records are allowed to collide.
    EXPECT_EQ(qHash(a, 0), qHash(b, 0));
    EXPECT_EQ(qHash(a, 17), qHash(b, 17));
    EXPECT_FALSE(a == c);
    // The set relies on qHash and == together: a and b collapse into one entry and c stays apart,
    // giving 2. A size of 3 would mean that equal records were stored twice.
    EXPECT_EQ(QSet<T>({a, b, c}).size(), 2);
}

// Small builders: each record with one text field set, the rest default.
template <typename T, typename Set> T with(Set set)
{
    // T must give each of its fields a default value. A scalar left uninitialised would be
    // indeterminate, and records that should be equal could differ at random.
    T record;
    set(record);
    return record;
}

// Places the text either in the question's own prompt or in the threadId, and gives the other
// field a fixed value. Only one field then varies between the three records being compared.
CardV0 question(const QString &text, bool inPrompt)
{
    QuestionCardV0 card;
    card.cardId = "c1";
    card.botId = "b1";
    card.threadId = inPrompt ? QString("t1") : text;
    card.createdAt = card.updatedAt = "2024-08-07T03:06:40Z";
    card.requestId = "r1";
    card.prompt = inPrompt ? text : QString("Which?");
    card.options = {{"o1", "One"}};
    return CardV0{card};
}

TEST(CanonicalEquality, TextFieldsCompareAndHashByCanonicalForm)
{
    using Check = std::function<void()>;
    // Each entry hides its record type behind a std::function, so checks for different types fit
    // in one table. The inner lambdas may capture t by reference because with() runs them before
    // it returns.
    const std::pair<const char *, Check> cases[] = {
        {"Message.text",
         [] {
             // The text is optional, so the comparison has to look inside the optional instead of
             // comparing its raw string.
             expectCanonical<Message>(
                 [](const QString &t) { return with<Message>([&](Message &m) { m.text = t; }); });
         }},
        {"Message.from.name",
         [] {
             expectCanonical<Message>([](const QString &t) {
                 return with<Message>([&](Message &m) { m.from = Sender{"b1", t, "blue"}; });
             });
         }},
        {"Message.card.options",
         [] {
             // The text sits three levels down, in a list in a card in a message. "Yes" comes
             // first and never changes, so the result hangs on the second element.
             expectCanonical<Message>([](const QString &t) {
                 return with<Message>([&](Message &m) {
                     m.card = with<OptionCard>([&](OptionCard &c) { c.options = {"Yes", t}; });
                 });
             });
         }},
        {"OptionCard.seedAnswer.error",
         [] {
             // The error is the only receipt field that varies; message id, attempt and status
             // stay the same.
             expectCanonical<OptionCard>([](const QString &t) {
                 return with<OptionCard>([&](OptionCard &c) {
                     c.seedAnswer = SeedAnswerReceipt{"m1", 1, SeedAnswerStatus::started, t};
                 });
             });
         }},
        {"SeedAnswerReceipt.messageId",
         [] {
             expectCanonical<SeedAnswerReceipt>([](const QString &t) {
                 return with<SeedAnswerReceipt>([&](SeedAnswerReceipt &r) { r.messageId = t; });
             });
         }},
        {"Bot.name",
         [] {
             expectCanonical<Bot>([](const QString &t) { return with<Bot>([&](Bot &b) { b.name = t; }); });
         }},
        {"Bot.tasks.title",
         [] {
             expectCanonical<Bot>([](const QString &t) {
                 return with<Bot>(
                     [&](Bot &b) { b.tasks = QList{with<BotTask>([&](BotTask &task) { task.title = t; })}; });
             });
         }},
        {"Bot.messages.text",
         [] {
             // Goes through the bot's list into another record type, so Bot equality has to use
             // Message equality for its elements, and likewise for the hash.
             expectCanonical<Bot>([](const QString &t) {
                 return with<Bot>(
                     [&](Bot &b) { b.messages = QList{with<Message>([&](Message &m) { m.text = t; })}; });
             });
         }},
        {"Room.name",
         [] {
             expectCanonical<Room>([](const QString &t) { return with<Room>([&](Room &r) { r.name = t; }); });
         }},
        {"Room.memberIds",
         [] {
             expectCanonical<Room>([](const QString &t) {
                 // The first member is the same in all three rooms, so a comparison that stopped
                 // after one element would fail here.
                 return with<Room>([&](Room &r) { r.memberIds = {"a", t}; });
             });
         }},
        {"Room.defaultResponder.botId",
         [] {
             expectCanonical<Room>([](const QString &t) {
                 return with<Room>([&](Room &r) { r.defaultResponder = GroupResponder{"bot", t}; });
             });
         }},
        {"NotificationFrame.body",
         [] {
             // Filled by position, with the body last. The neighbouring fields are given as
             // strings too, so reordering the struct could still compile while testing another
             // field.
             expectCanonical<NotificationFrame>([](const QString &t) {
                 return NotificationFrame{"approval", "b1", "Ann", "t1", "Title", t};
             });
         }},
        {"CardV0 prompt",
         [] { expectCanonical<CardV0>([](const QString &t) { return question(t, true); }); }},
        {"CardV0 envelope threadId",
         [] { expectCanonical<CardV0>([](const QString &t) { return question(t, false); }); }},
    };
    for (const auto &[field, check] : cases) {
        // Failures are all reported from inside expectCanonical, so the trace is what tells which
        // field broke. The expectations there don't abort, so the remaining fields still run.
        SCOPED_TRACE(field);
        check();
    }
}

Room room(const QString &id)
{
    return with<Room>([&](Room &r) { r.id = id; });
}

TEST(CanonicalEquality, SingletonDecompositionsAndExactFieldsStillCount)
{
    // U+212A KELVIN SIGN is canonically "K"; U+00C5 and U+212B are both "A" with a ring above.
    EXPECT_TRUE(room(QStringLiteral("\u212A")) == room("K"));
    // Equal rooms must hash alike for these characters too: U+212A normalises to the plain letter
    // "K", with no combining mark involved.
    EXPECT_EQ(qHash(room(QStringLiteral("\u212A")), 3), qHash(room("K"), 3));
    EXPECT_TRUE(room(QStringLiteral("\u00C5")) == room(QStringLiteral("\u212B")));
    // Canonical, not compatible: the "ﬁ" ligature is not "fi", and case still matters.
    EXPECT_FALSE(room(QStringLiteral("\uFB01")) == room("fi"));
    EXPECT_FALSE(room("cafe") == room("Cafe"));

    // Every field still takes part, text or not.
    const Message message = with<Message>([](Message &m) { m.text = composed; });
    // Each copy below changes a single thing, so an equality that skipped that field would wrongly
    // report a match.
    Message flagged = message;
    flagged.seedContextInvalid = true;
    EXPECT_FALSE(message == flagged);
    Message absent = message;
    absent.text.reset();
    // A missing text is different from a present one.
    EXPECT_FALSE(message == absent);
    // Holds only while a default Bot's hidden is something other than false, so an explicit false
    // remains distinguishable from the default.
    EXPECT_FALSE(with<Bot>([](Bot &b) { b.hidden = false; }) == Bot());

    QuestionCardV0 asked;
    asked.cardId = "c1";
    RunningTaskCardV0 running;
    running.cardId = "c1";
    // Both cards share a cardId and leave the rest at defaults, so the kind of card must count in
    // the comparison.
    EXPECT_FALSE(CardV0{asked} == CardV0{running});
    // Stricter than hashing requires, since unequal values may collide. It pins that these two
    // kinds hash apart with seed 0, so a change to the hash function can affect it.
    EXPECT_NE(qHash(CardV0{asked}, 0), qHash(CardV0{running}, 0));
}

} // namespace
