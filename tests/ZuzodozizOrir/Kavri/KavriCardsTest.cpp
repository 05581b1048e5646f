/*
 * Checks the path of a card out to the board and of a decision back. A message and its approval
 * reference become compact JSON only when they agree and the card still waits, and that JSON is
 * cut into packets carrying their offsets. A decision packet is parsed into ids and a kind,
 * compared with the card JSON, and turned into an action from the reference. The tests start from
 * one agreeing message and reference and change single fields, so a refusal can be traced to its
 * cause.
 */
#include "ZuzodozizOrir/Kavri/KavriCards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace ZuzodozizOrir;

namespace {

// 2026-01-05T09:30:00Z and a little, in milliseconds.
constexpr double fiveJanuary = 1767605400000.0 + 250;

// Builds the baseline approval card. Its card id, request id, options and tool must stay equal to
// those in approvalReference(), because liveCard() compares the two sides and most cases here
// depend on that agreement.
Message approvalMessage()
{
    Message message;
    message.id = u"card-1"_qs;
    message.kind = Message::Kind::options;
    // The extra 250 ms are there to be dropped: the JSON times below are written in whole seconds,
    // as 09:30:00Z.
    message.at = fiveJanuary;
    OptionCard card;
    card.title = u"Run a command"_qs;
    card.subtitle = u"ls -la"_qs;
    card.options = {u"Allow"_qs, u"Always allow"_qs, u"Deny"_qs};
    card.requestId = u"req-9"_qs;
    card.tool = u"shell"_qs;
    card.purpose = u"List the folder"_qs;
    message.card = card;
    return message;
}

// The reference half of the baseline pair. It targets a bot directly, so the card's botId comes
// from the target and no speaker is needed.
ApprovalReference approvalReference()
{
    ApprovalReference reference;
    reference.context.target = {ComposerTarget::Kind::bot, u"bot-a"_qs, u"thread-a"_qs};
    reference.cardId = u"card-1"_qs;
    reference.requestId = u"req-9"_qs;
    reference.options = {u"Allow"_qs, u"Always allow"_qs, u"Deny"_qs};
    reference.tool = u"shell"_qs;
    return reference;
}

// Turns the approval message into a question by clearing the tool and the purpose. It must be
// paired with questionReference(), which clears the tool on the other side; the card and request
// ids stay those of the baseline.
Message questionMessage(const QString &title, const QString &subtitle)
{
    Message message = approvalMessage();
    message.card->title = title;
    message.card->subtitle = subtitle;
    message.card->tool.reset();
    message.card->purpose.reset();
    return message;
}

// The options come from the reference, so they are passed in here while the message keeps its own
// Allow and Deny list.
ApprovalReference questionReference(QList<QString> options)
{
    ApprovalReference reference = approvalReference();
    reference.tool.reset();
    reference.options = std::move(options);
    return reference;
}

// Builds the card with no action phase and no outcome, the plain waiting state. A missing card
// becomes "(none)", which cannot be mistaken for a card since the JSON starts with a brace.
std::string cardText(const Message &message, const ApprovalReference &reference)
{
    const std::optional<QByteArray> card =
        KavriCards::liveCard(message, reference, std::nullopt, std::nullopt);
    return card ? card->toStdString() : std::string("(none)");
}

// Prefixes the bytes with their length in one byte, as decision packets expect: "req-9" becomes 05
// followed by its five characters. One byte can hold lengths up to 255, far above the ids used
// here.
QByteArray field(const QByteArray &bytes)
{
    return char(bytes.size()) + bytes;
}

} // namespace

TEST(KavriCards, AnApprovalCardIsCompactSortedJsonWithItsTwoChoices)
{
    // The whole text is compared, so key order and the absence of spaces are part of the contract.
    // The reference also offers "Always allow", yet only allow and deny become choices, so the
    // board cannot give a standing permission.
    EXPECT_EQ(
        cardText(approvalMessage(), approvalReference()),
        R"({"botId":"bot-a","cardId":"card-1","choices":[{"decision":"allow","id":"allow","label":"Allow"},)"
        R"({"decision":"deny","id":"deny","label":"Deny"}],"createdAt":"2026-01-05T09:30:00Z",)"
        R"("kind":"approval-request","purpose":"List the folder","requestId":"req-9","schemaVersion":"0.1",)"
        R"("subtitle":"ls -la","threadId":"thread-a","title":"Run a command","tool":"shell",)"
        R"("updatedAt":"2026-01-05T09:30:00Z"})");
}

TEST(KavriCards, OnlyACardThatStillWaitsForThisHostIsShown)
{
    using Phase = std::optional<ApprovalActionPhase>;
    using Outcome = std::optional<ApprovalOutcome>;
    struct Case {
        const char *what;
        // Alters the baseline pair in place before liveCard() sees it; cases that vary only the
        // phase or the outcome leave it untouched.
        std::function<void(Message &, ApprovalReference &)> change;
        Phase phase;
        Outcome outcome;
        bool shown;
    };
    // A pending or failed answer keeps the card, even when the outcome is rejected, because the
    // request is still open. A settled phase or an unavailable outcome removes it.
    const Case cases[] = {
        {"waiting", [](Message &, ApprovalReference &) {}, std::nullopt, std::nullopt, true},
        {"pending answer", [](Message &, ApprovalReference &) {}, ApprovalActionPhase::pending, std::nullopt,
         true},
        {"failed answer", [](Message &, ApprovalReference &) {}, ApprovalActionPhase::failed,
         ApprovalOutcome::rejected, true},
        {"settled answer", [](Message &, ApprovalReference &) {}, ApprovalActionPhase::settled, std::nullopt,
         false},
        {"unavailable", [](Message &, ApprovalReference &) {}, std::nullopt, ApprovalOutcome::unavailable,
         false},
        {"answered", [](Message &m, ApprovalReference &) { m.card->answered = u"Allow"_qs; }, {}, {}, false},
        {"dismissed", [](Message &m, ApprovalReference &) { m.card->dismissed = true; }, {}, {}, false},
        {"not dismissed", [](Message &m, ApprovalReference &) { m.card->dismissed = false; }, {}, {}, true},
        {"no request id", [](Message &m, ApprovalReference &) { m.card->requestId.reset(); }, {}, {}, false},
        {"no card", [](Message &m, ApprovalReference &) { m.card.reset(); }, {}, {}, false},
        {"other card", [](Message &, ApprovalReference &r) { r.cardId = u"card-2"_qs; }, {}, {}, false},
        {"other request", [](Message &, ApprovalReference &r) { r.requestId = u"req-8"_qs; }, {}, {}, false},
        {"room, no speaker",
         [](Message &, ApprovalReference &r) { r.context.target.kind = ComposerTarget::Kind::room; },
         {},
         {},
         false},
        {"thread id with a tab",
         [](Message &, ApprovalReference &r) { r.context.target.threadId = u"a\tb"_qs; },
         {},
         {},
         false},
        {"time not finite",
         [](Message &m, ApprovalReference &) { m.at = std::numeric_limits<double>::infinity(); },
         {},
         {},
         false},
        {"no deny option",
         [](Message &, ApprovalReference &r) {
             // An approval needs a way to refuse: with Deny taken out of the reference there is no
             // card, rather than one with a single choice.
             r.options = {u"Allow"_qs, u"Always allow"_qs};
         },
         {},
         {},
         false},
        {"tool only control characters",
         [](Message &, ApprovalReference &r) { r.tool = u"\u0001\u200b"_qs; },
         {},
         {},
         false},
    };
    for (const Case &c : cases) {
        // Both halves are built afresh in each round, so a change made by one case cannot leak
        // into the next.
        Message message = approvalMessage();
        ApprovalReference reference = approvalReference();
        c.change(message, reference);
        EXPECT_EQ(KavriCards::liveCard(message, reference, c.phase, c.outcome).has_value(), c.shown)
            << c.what;
    }

    // A room does not name the bot itself, so the speaker id fills botId. The same target without
    // a speaker is refused in the table above.
    ApprovalReference room = approvalReference();
    room.context.target.kind = ComposerTarget::Kind::room;
    room.speakerId = u"bot-b"_qs;
    EXPECT_NE(cardText(approvalMessage(), room).find(R"("botId":"bot-b")"), std::string::npos);
}

TEST(KavriCards, TextsAreCutByBytesBeforeTrimmingAndControlsBecomeSpaces)
{
    const QString letters(200, u'x');
    struct Case {
        QString title;
        std::string expected; // the "title" member, or nothing when the key is left out
    };
    // The limit is 120 bytes of UTF-8. Ten spaces and 200 letters are cut to ten spaces and 110
    // letters, then trimmed to 110; trimming first would have left 120. The accented letter takes
    // two bytes, so 61 of them (122 bytes) are cut to 60 without splitting one. A title made only
    // of control characters and a zero-width space ends up blank, and its key is left out.
    const Case cases[] = {
        {letters, R"("title":")" + std::string(120, 'x') + '"'},
        {QString(10, u' ') + letters, R"("title":")" + std::string(110, 'x') + '"'},
        {u"two\nlines"_qs, R"("title":"two lines")"},
        {u"\u00e9"_qs.repeated(61), R"("title":")" + QString(u"\u00e9"_qs.repeated(60)).toStdString() + '"'},
        {u"\u0007\u200b\n"_qs, ""},
    };
    for (const Case &c : cases) {
        Message message = approvalMessage();
        message.card->title = c.title;
        const std::string card = cardText(message, approvalReference());
        // An empty expectation means that the key itself must be absent, so the search is for the
        // key and not for an empty value.
        if (c.expected.empty())
            EXPECT_EQ(card.find(R"("title")"), std::string::npos) << card;
        else
            EXPECT_NE(card.find(c.expected), std::string::npos) << card;
    }

    // Without a purpose, the subtitle says why; without either, the title; with none of them, the tool.
    Message message = approvalMessage();
    // The changes build up on the same message, each removing one more source, so the order of
    // these steps matters.
    message.card->purpose.reset();
    EXPECT_NE(cardText(message, approvalReference()).find(R"("purpose":"ls -la")"), std::string::npos);
    message.card->subtitle.clear();
    EXPECT_NE(cardText(message, approvalReference()).find(R"("purpose":"Run a command")"), std::string::npos);
    // The title is not empty here but is blank once cleaned, and that counts as missing when the
    // purpose is chosen.
    message.card->title = u"\u0001"_qs;
    EXPECT_NE(cardText(message, approvalReference()).find(R"("purpose":"shell")"), std::string::npos);
}

TEST(KavriCards, AQuestionCardHasAPromptAndOneToFourOptions)
{
    // Option ids are numbered by position from 1. The second label is only spaces, so it is
    // replaced by "Option 2" and keeps its place; dropping it would shift the numbers of later
    // options. With no subtitle the prompt is the title alone.
    EXPECT_EQ(
        cardText(questionMessage(u"Which one?"_qs, QString()), questionReference({u"Red"_qs, u"   "_qs})),
        R"({"botId":"bot-a","cardId":"card-1","createdAt":"2026-01-05T09:30:00Z","kind":"question",)"
        R"("options":[{"id":"option-1","label":"Red"},{"id":"option-2","label":"Option 2"}],)"
        R"("prompt":"Which one?","requestId":"req-9","schemaVersion":"0.1","threadId":"thread-a",)"
        R"("updatedAt":"2026-01-05T09:30:00Z"})");
    EXPECT_NE(cardText(questionMessage(u"Pick"_qs, u"a colour"_qs), questionReference({u"Red"_qs}))
                  .find(R"("prompt":"Pick · a colour")"),
              std::string::npos);
    // No options and five options both refuse the whole card; a longer list is not shortened to
    // four.
    EXPECT_EQ(cardText(questionMessage(u"Pick"_qs, QString()), questionReference({})), "(none)");
    EXPECT_EQ(cardText(questionMessage(u"Pick"_qs, QString()),
                       questionReference({u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs})),
              "(none)");
    EXPECT_EQ(cardText(questionMessage(u" "_qs, QString()), questionReference({u"Red"_qs})), "(none)");
}

TEST(KavriCards, CardPacketsCarryTheTotalTheOffsetAndAChunkOfAtMostTheWriteLessFive)
{
    // 1536 bytes is the largest card accepted; the last check of this test shows that one byte
    // more is refused.
    const QByteArray json(1536, 'j');
    const std::optional<QList<QByteArray>> packets = KavriCards::frames(json, 185);
    ASSERT_TRUE(packets);
    // A write of 185 would leave 180 bytes after the header, but a chunk stops at 175. Eight
    // chunks of 175 make 1400, and the ninth carries the remaining 136.
    ASSERT_EQ(packets->size(), 9);
    QByteArray joined;
    for (qsizetype i = 0; i < packets->size(); ++i) {
        const QByteArray &packet = packets->at(i);
        const int offset = int(i) * 175;
        // The five header bytes are the code 0x50, the total and the offset, both low byte first.
        // The total 1536 is 0x0600, sent as 00 06; the third packet starts at 350, which is
        // 0x015E, sent as 5E 01.
        EXPECT_EQ(packet.first(5), QByteArray::fromHex("500006") + char(offset & 0xFF) + char(offset >> 8));
        EXPECT_EQ(packet.size() - 5, i < 8 ? 175 : 136);
        joined += packet.mid(5);
    }
    EXPECT_EQ(joined, json);
    QList<qsizetype> sizes;
    // Held in a local: a range over the value of a temporary optional would outlive it.
    const std::optional<QList<QByteArray>> small = KavriCards::frames(QByteArray(40, 'j'), 23);
    ASSERT_TRUE(small);
    for (const QByteArray &packet : *small)
        sizes << packet.size();
    // A write of 23 leaves 18 bytes for the card, so 40 bytes split into 18, 18 and 4, each with
    // five header bytes added.
    EXPECT_EQ(sizes, (QList<qsizetype>{23, 23, 9})) << "a small write: chunks of the write less five";
    // A write of 5 holds the header and nothing else, so no card could ever be sent through it.
    EXPECT_FALSE(KavriCards::frames(json, 5));
    EXPECT_FALSE(KavriCards::frames({}, 185));
    EXPECT_FALSE(KavriCards::frames(QByteArray(1537, 'j'), 185));
}

TEST(KavriCards, RemovalPacketsAndTheIdentifierRule)
{
    // With no id the packet is the code byte alone. An empty id is a different thing and is
    // refused below, so it cannot turn into this shorter form by accident.
    EXPECT_EQ(KavriCards::removeMessage(std::nullopt), QByteArray(1, char(0x51)));
    const std::pair<QString, bool> ids[] = {
        {QString(48, u'a'), true},   {QString(49, u'a'), false},     {u"a\tb"_qs, false},
        {u"a\u007fb"_qs, false},     {QString(20, u'\u00e9'), true}, {QString(), false},
        {u"space is fine"_qs, true},
    };
    // An id may be up to 48 bytes long and may hold spaces and accented letters, but not a tab or
    // the delete character. A refused id gives no packet instead of a shortened id, which could
    // name another card.
    for (const auto &[id, valid] : ids) {
        const std::optional<QByteArray> packet = KavriCards::removeMessage(id);
        EXPECT_EQ(packet.has_value(), valid) << id.toStdString();
        if (packet) {
            EXPECT_EQ(*packet, char(0x51) + id.toUtf8());
        }
    }
}

TEST(KavriCards, ADecisionIsThreeIdsAndOneKindByte)
{
    // The order is card id, request id, choice id, each with its length in front; the code byte 7
    // goes before them and the kind, 'a' or 'd', after them.
    const QByteArray ids = field("card-1") + field("req-9") + field("allow");
    EXPECT_EQ(
        KavriCards::decision(char(7) + ids + 'a'),
        (KavriCards::Decision{u"card-1"_qs, u"req-9"_qs, u"allow"_qs, KavriCards::DecisionKind::allow}));
    EXPECT_EQ(KavriCards::decision(char(7) + ids + 'd')->kind, KavriCards::DecisionKind::deny);
    // The packet must end exactly at the kind byte, so both missing and surplus bytes refuse it.
    // In "length past the end" the prefix claims nine bytes while three follow, which must be
    // caught before reading.
    const std::pair<const char *, QByteArray> refused[] = {
        {"a fourth field", char(7) + ids + field("x") + 'a'},
        {"no kind byte", char(7) + ids},
        {"kind A", char(7) + ids + 'A'},
        {"two kind bytes", char(7) + ids + "aa"},
        {"invalid UTF-8", char(7) + field("\xc3\x28") + field("req-9") + field("allow") + 'a'},
        {"empty id", char(7) + QByteArray(1, '\0') + field("req-9") + field("allow") + 'a'},
        {"id of 49 bytes", char(7) + field(QByteArray(49, 'c')) + field("req-9") + field("allow") + 'a'},
        {"length past the end", char(7) + field("card-1") + char(9) + "req"},
        {"other code", char(8) + ids + 'a'},
        {"empty", QByteArray()},
    };
    for (const auto &[what, packet] : refused)
        EXPECT_FALSE(KavriCards::decision(packet)) << what;
}

TEST(KavriCards, ADecisionMatchesOnlyAnOpenApprovalCardWithThatChoice)
{
    // The value is taken without a check, which relies on the baseline pair always giving a card.
    const QByteArray card = *KavriCards::liveCard(approvalMessage(), approvalReference(), {}, {});
    const KavriCards::Decision allow{u"card-1"_qs, u"req-9"_qs, u"allow"_qs, KavriCards::DecisionKind::allow};
    EXPECT_TRUE(KavriCards::matches(allow, card));
    KavriCards::Decision deny = allow;
    deny.choiceId = u"deny"_qs;
    deny.kind = KavriCards::DecisionKind::deny;
    EXPECT_TRUE(KavriCards::matches(deny, card));

    KavriCards::Decision crossed = allow;
    crossed.kind = KavriCards::DecisionKind::deny;
    EXPECT_FALSE(KavriCards::matches(crossed, card)) << "the choice's own decision differs";
    KavriCards::Decision otherRequest = allow;
    otherRequest.requestId = u"req-8"_qs;
    EXPECT_FALSE(KavriCards::matches(otherRequest, card));
    // Position 1 is just after the opening brace and the inserted text ends with a comma, so the
    // result is still valid JSON. The match therefore fails because of the answer and not because
    // of a parse error.
    QByteArray answered = card;
    answered.insert(1, R"("answered":"Allow",)");
    EXPECT_FALSE(KavriCards::matches(allow, answered));
    // The option's label is "allow", but its id is option-1 and the card is a question, so a label
    // cannot stand in for an approval choice.
    const QByteArray question =
        *KavriCards::liveCard(questionMessage(u"Pick"_qs, {}), questionReference({u"allow"_qs}), {}, {});
    EXPECT_FALSE(KavriCards::matches(allow, question));
    EXPECT_FALSE(KavriCards::matches(allow, "not json"));
}

TEST(KavriCards, ADecisionBecomesAllowOrDenyOfTheReferenceOnly)
{
    // No card JSON is involved here: action() checks the decision against the reference by itself,
    // including ids, choice and kind.
    const ApprovalReference reference = approvalReference();
    const KavriCards::Decision allow{u"card-1"_qs, u"req-9"_qs, u"allow"_qs, KavriCards::DecisionKind::allow};
    const KavriCards::Decision deny{u"card-1"_qs, u"req-9"_qs, u"deny"_qs, KavriCards::DecisionKind::deny};
    EXPECT_EQ(KavriCards::action(allow, reference), ApprovalAction::allow());
    EXPECT_EQ(KavriCards::action(deny, reference), ApprovalAction::deny());

    KavriCards::Decision wrongChoice = deny;
    wrongChoice.choiceId = u"allow"_qs;
    EXPECT_FALSE(KavriCards::action(wrongChoice, reference));
    KavriCards::Decision otherCard = allow;
    otherCard.cardId = u"card-2"_qs;
    EXPECT_FALSE(KavriCards::action(otherCard, reference));
    // The same deny was accepted above; without a Deny option in the reference there is nothing it
    // could select.
    ApprovalReference noDeny = reference;
    noDeny.options = {u"Allow"_qs};
    EXPECT_FALSE(KavriCards::action(deny, noDeny));
    EXPECT_FALSE(KavriCards::action(allow, questionReference({u"allow"_qs})))
        << "a question is never approved";
}
