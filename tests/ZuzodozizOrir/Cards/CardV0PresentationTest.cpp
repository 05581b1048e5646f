// Task status lines and "Answered on …" labels of versioned cards.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Cards/CardV0Presentation.h"
#include "ZuzodozizOrir/Cards/CardsV0Setting.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;
using nlohmann::json;

namespace {

using Tone = TaskCardLine::Tone;

// Input with nothing to show, whether absent, empty or blank, gives no value. The length limit is
// 160 characters including the ellipsis: 161 letters become 159 plus the ellipsis. The last row
// has 80 accented letters of two units each and 81 plain ones, which is 161 characters in 241
// units, and keeps 80 + 79 + 1 = 160. Counting units would cut it much earlier, and might split a
// letter from its accent.
TEST(CardV0Presentation, Cleaning)
{
    const struct {
        const char *name;
        std::optional<QString> input;
        std::optional<QString> expected;
    } rows[] = {
        {"absent", std::nullopt, std::nullopt},
        {"breaks become one space, ends trimmed", QStringLiteral("  Fix\n\nthe build  "),
         QStringLiteral("Fix the build")},
        // The spaces beside a break stay; only the break itself becomes a space.
        {"spaces beside a break", QStringLiteral("a  \n  b"), QStringLiteral("a     b")},
        {"CR LF is one break", QStringLiteral("a\r\nb"), QStringLiteral("a b")},
        {"other breaks", QStringLiteral("a\u0085b\u2028c\u2029d\u000Be\u000Cf\rg"),
         QStringLiteral("a b c d e f g")},
        {"only blanks and breaks", QStringLiteral(" \n \r\n\t"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"exactly 160", QString(160, 'x'), QString(160, 'x')},
        {"161 is cut", QString(161, 'x'), QString(159, 'x') + QChar(0x2026)},
        {"characters, not units",
         QString(80, QChar(0x0065)).replace("e", QStringLiteral("e\u0301")) + QString(81, 'y'),
         QString(80, QChar(0x0065)).replace("e", QStringLiteral("e\u0301")) + QString(79, 'y') +
             QChar(0x2026)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Compares optionals, so an empty string would not pass where no value is expected.
        EXPECT_EQ(CardV0Presentation::clean(row.input), row.expected);
    }
}

// Only running and finished tasks give a line; approvals and questions give none. Progress is
// capped at the total, so 7 of 5 reads "5 of 5" with a fraction of 1.0. A total of 0 drops both
// text and fraction, since 0/0 has no meaning, while 0 of 4 is real progress and stays at 0.0. A
// title that is missing or blank becomes "Task".
TEST(CardV0Presentation, TaskLinesByKindAndState)
{
    const struct {
        const char *name;
        json card;
        // The values stand in this order: card id, tone, title, status word, detail, progress
        // text, progress fraction, symbol name. Two neighbouring optionals hold text, so swapping
        // them compiles without complaint.
        std::optional<TaskCardLine> expected;
    } rows[] = {
        {"running",
         cardJson("running-task", "c1", "t1", "2024-08-07T10:00:00Z",
                  {{"title", "  Fix\n\nthe build  "},
                   {"step", "Compiling"},
                   {"progress", {{"done", 2}, {"total", 3}}}}),
         TaskCardLine{"c1", Tone::working, "Fix the build", "Working", QStringLiteral("Compiling"),
                      QStringLiteral("2 of 3"), 2.0 / 3.0, "gearshape.2"}},
        {"blank title",
         cardJson("running-task", "c1", "t1", "2024-08-07T10:00:00Z",
                  {{"title", " \n "}, {"state", "waiting-approval"}}),
         TaskCardLine{"c1", Tone::waiting, "Task", "Waiting on you", std::nullopt, std::nullopt, std::nullopt,
                      "hand.raised"}},
        {"done beyond total",
         cardJson("running-task", "c1", "t1", "2024-08-07T10:00:00Z",
                  {{"state", "done"}, {"progress", {{"done", 7}, {"total", 5}}}}),
         TaskCardLine{"c1", Tone::done, "Task", "Done", std::nullopt, QStringLiteral("5 of 5"), 1.0,
                      "checkmark.circle"}},
        {"nothing done",
         cardJson("running-task", "c1", "t1", "2024-08-07T10:00:00Z",
                  {{"state", "failed"}, {"progress", {{"done", 0}, {"total", 4}}}}),
         TaskCardLine{"c1", Tone::failed, "Task", "Failed", std::nullopt, QStringLiteral("0 of 4"), 0.0,
                      "exclamationmark.triangle"}},
        {"total zero",
         cardJson("running-task", "c1", "t1", "2024-08-07T10:00:00Z",
                  {{"progress", {{"done", 0}, {"total", 0}}}}),
         TaskCardLine{"c1", Tone::working, "Task", "Working", std::nullopt, std::nullopt, std::nullopt,
                      "gearshape.2"}},
        {"finished with summary",
         cardJson("finished-task", "c2", "t1", "2024-08-07T10:00:00Z", {{"summary", "All green\n"}}),
         TaskCardLine{"c2", Tone::done, "Task", "Done", QStringLiteral("All green"), std::nullopt,
                      std::nullopt, "checkmark.circle"}},
        {"finished failed",
         cardJson("finished-task", "c2", "t1", "2024-08-07T10:00:00Z", {{"result", "failed"}}),
         TaskCardLine{"c2", Tone::failed, "Task", "Failed", std::nullopt, std::nullopt, std::nullopt,
                      "exclamationmark.triangle"}},
        {"approval", cardJson("approval-request", "c3", "t1", "2024-08-07T10:00:00Z"), std::nullopt},
        {"question", cardJson("question", "c4", "t1", "2024-08-07T10:00:00Z"), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Goes through the decoder, so a row also fails when its JSON can no longer be read as a
        // card.
        EXPECT_EQ(CardV0Presentation::taskLine(CardV0::fromJson(row.card)), row.expected);
    }
}

TEST(CardV0Presentation, AccessibilityLabelPutsProgressBeforeDetail)
{
    // Detail comes before progress text in the initializer but after it in the label, so the order
    // here says nothing about the spoken order.
    TaskCardLine line{
        "c",       Tone::working, "Task", "Working", QStringLiteral("Compiling"), QStringLiteral("2 of 3"),
        2.0 / 3.0, "gearshape.2"};
    EXPECT_EQ(line.accessibilityLabel(), u"Task, Working, 2 of 3, Compiling");
    // A part without a value takes its separator with it, leaving no doubled or trailing comma.
    line.progressText.reset();
    EXPECT_EQ(line.accessibilityLabel(), u"Task, Working, Compiling");
    line.detail.reset();
    EXPECT_EQ(line.accessibilityLabel(), u"Task, Working");
    // The key is spelled out because it names a stored setting: after a rename, a value saved
    // under the old key would no longer be found.
    EXPECT_EQ(CardsV0Setting::storageKey(), u"cards-v0-enabled");
}

TEST(CardV0Presentation, ThreadTaskLineIsTheLatestTask)
{
    CompanionState state;
    EXPECT_FALSE(state.taskLine("t1").has_value());
    // The approval at 11:00 is the newest card but not a task, so it is passed over, and the run
    // at 10:00 beats the finish at 09:00.
    state.cardsV0.insert("t1", {card("running-task", "run", "t1", "2024-08-07T10:00:00Z"),
                                card("finished-task", "fin", "t1", "2024-08-07T09:00:00Z"),
                                card("approval-request", "ask", "t1", "2024-08-07T11:00:00Z")});
    EXPECT_EQ(state.taskLine("t1")->cardId, u"run");

    // 12:00 at +02:00 is 10:00 UTC, so the two cards tie and their order in the list decides.
    state.cardsV0.insert("t1", {card("running-task", "run", "t1", "2024-08-07T10:00:00Z"),
                                card("finished-task", "fin", "t1", "2024-08-07T12:00:00+02:00")});
    EXPECT_EQ(state.taskLine("t1")->cardId, u"fin"); // the same instant: stored later wins

    // The time is spoiled after the card has been built, so the test does not depend on whether
    // the decoder would accept such text. std::get throws if the payload is not a running task.
    CardV0 unreadable = card("running-task", "u1", "t1", "2024-08-07T10:00:00Z");
    std::get<RunningTaskCardV0>(unreadable.payload).updatedAt = "soon";
    CardV0 unreadable2 = unreadable;
    std::get<RunningTaskCardV0>(unreadable2.payload).cardId = "u2";
    // With no readable time on either card they count as equal, and the tie rule picks the one
    // stored later.
    state.cardsV0.insert("t1", {unreadable, unreadable2});
    EXPECT_EQ(state.taskLine("t1")->cardId, u"u2");
    // Even a time at the epoch is enough for a readable card stored later to win over an
    // unreadable one.
    state.cardsV0.insert("t1", {unreadable, card("finished-task", "fin", "t1", "1970-01-01T00:00:00Z")});
    EXPECT_EQ(state.taskLine("t1")->cardId, u"fin");
}

TEST(CardV0Presentation, AnsweredOn)
{
    // Pairs of the stored device kind and the words shown for it. The article belongs to the
    // label, as in "the web", so the prefix can stay the same for all of them.
    const char *devices[][2] = {{"web", "the web"},       {"ios", "iPhone"},
                                {"watch", "Apple Watch"}, {"android", "Android"},
                                {"wear", "Wear OS"},      {"hardware", "a hardware button"}};
    // Carries no card of its own, so only its id links it to a stored card: message "m1" belongs
    // to card "msg:m1".
    const Message plain = message("m1", "bot", "text", 1);
    for (const auto &[kind, label] : devices) {
        SCOPED_TRACE(kind);
        // A new state for each kind, so an answer left from the previous round cannot be found by
        // mistake.
        CompanionState state;
        state.cardsV0.insert(
            "t1", {card("approval-request", "msg:m1", "t1", "2024-08-07T10:00:00Z", answeredBy(kind))});
        EXPECT_EQ(state.answeredOn("t1", plain), QStringLiteral("Answered on ") + QString::fromLatin1(label));
    }

    CompanionState state;
    // Questions record their answer with an option id, unlike the approvals above, yet the label
    // must come out of deviceKind in the same way.
    const json questionAnswer = {
        {"answered", {{"optionId", "o1"}, {"answeredAt", "2024-08-07T10:00:00Z"}, {"deviceKind", "watch"}}}};
    // The card for m1 stands last, behind a task and an unanswered question, so the lookup has to
    // match the id and not settle for the first card in the thread.
    state.cardsV0.insert("t1", {card("running-task", "msg:m2", "t1", "2024-08-07T10:00:00Z"),
                                card("question", "msg:m3", "t1", "2024-08-07T10:00:00Z"),
                                card("question", "msg:m1", "t1", "2024-08-07T10:00:00Z", questionAnswer)});
    EXPECT_EQ(state.answeredOn("t1", plain), u"Answered on Apple Watch"_qs);
    // The same message asked about under another thread finds nothing, because cards are looked up
    // within their thread.
    EXPECT_FALSE(state.answeredOn("t2", plain).has_value());
    EXPECT_FALSE(state.answeredOn("t1", message("m2", "bot", "text", 1)).has_value()); // a task
    EXPECT_FALSE(state.answeredOn("t1", message("m3", "bot", "text", 1)).has_value()); // unanswered
    EXPECT_FALSE(state.answeredOn("t1", message("m4", "bot", "text", 1)).has_value()); // no card

    // A transcript card that names its request must name the same one.
    EXPECT_EQ(state.answeredOn("t1", approval("m1", 1, "q1")), u"Answered on Apple Watch"_qs);
    // The message id still matches "msg:m1" here; the differing request alone suppresses the
    // label.
    EXPECT_FALSE(state.answeredOn("t1", approval("m1", 1, "other")).has_value());
    // This card has a title and options but names no request, so there is nothing to contradict
    // and the match by message id is enough.
    const Message noRequest = message("m1", "bot", "options", 1,
                                      {{"card", {{"title", "t"}, {"subtitle", ""}, {"options", {"a"}}}}});
    EXPECT_EQ(state.answeredOn("t1", noRequest), u"Answered on Apple Watch"_qs);
}

} // namespace
