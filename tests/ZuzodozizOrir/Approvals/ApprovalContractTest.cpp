// The approval rule book: which message is the live request, what a label means, and whether the
// computer's replies confirm an answer.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Approvals/ApprovalContract.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <variant>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

// One fixed id for the whole file, so contexts and keys built in different helpers compare equal.
const QUuid session = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

// A conversation with the teammate b1, matching thread t1 of `baseState`.
ComposerContext botContext()
{
    return {session, {ComposerTarget::Kind::bot, "b1", "t1"}};
}

// The room g1 on its own thread rt; `baseState` puts a separate request there.
ComposerContext roomContext()
{
    return {session, {ComposerTarget::Kind::room, "g1", "rt"}};
}

// A teammate b1 on thread t1 with a pending permission card c1 (parent p0) on its active branch, and a
// room g1 where b1 is a member.
CompanionState baseState()
{
    CompanionState state;
    state.bots = {bot("b1", "t1", {{"activeLeafId", "c1"}}), bot("b2", "t2")};
    // The busy bot is the sender of the room's card. An open card in a room is live only while its
    // sender is the busy one, so the base case needs this.
    state.rooms = {room("g1", "rt", {{"memberIds", {"b1", "b2"}}, {"busyBotId", "b1"}})};
    state.messages["t1"] = {message("p0", "user", "text", 1, {{"text", "go"}}),
                            approval("c1", 2, "r1",
                                     {{"parentId", "p0"},
                                      {"from", {{"botId", "b1"}, {"name", "B"}, {"color", "blue"}}},
                                      {"card",
                                       {{"title", "Run it?"},
                                        {"subtitle", ""},
                                        {"options", {"Allow", "Deny", "Always allow"}},
                                        {"requestId", "r1"},
                                        {"tool", "shell"},
                                        {"allowKey", "shell:ls"}}}})};
    // Has the same card id as the card in t1 but another request id, so the table can look up "c1"
    // in either conversation.
    state.messages["rt"] = {
        approval("c1", 2, "r9", {{"from", {{"botId", "b1"}, {"name", "B"}, {"color", "b"}}}})};
    return state;
}

// Returns the last message of the thread, for editing in place. After a row has appended a message
// this is no longer the card.
Message &card(CompanionState &state, const QString &thread = "t1")
{
    return state.messages[thread].last();
}

TEST(ApprovalContractMessage, FindsOnlyTheLiveRequest)
{
    const struct {
        const char *name;
        ComposerContext context;
        // Applied to a fresh base state, so each row describes one departure from a live request.
        std::function<void(CompanionState &)> change;
        // Expected when the request must still be open; `anyFound` is for the lookup that also
        // takes answered and dismissed cards. A card that is not a valid request at all fails
        // both.
        bool pendingFound;
        bool anyFound;
    } rows[] = {
        {"open card on the active branch", botContext(), [](CompanionState &) {}, true, true},
        {"card id twice", botContext(),
         [](CompanionState &s) { s.messages["t1"].append(s.messages["t1"].last()); }, false, false},
        {"answered", botContext(), [](CompanionState &s) { card(s).card->answered = "Allow"; }, false, true},
        {"dismissed", botContext(), [](CompanionState &s) { card(s).card->dismissed = true; }, false, true},
        {"dismissed false", botContext(), [](CompanionState &s) { card(s).card->dismissed = false; }, true,
         true},
        {"branch switched away", botContext(),
         [](CompanionState &s) {
             // A sibling of the card under p0. Walking up from x1 gives x1, p0 and does not pass
             // c1, so the card is off the active branch.
             s.messages["t1"].append(message("x1", "user", "text", 3, {{"parentId", "p0"}}));
             s.bots[0].activeLeafId = "x1";
         },
         false, false},
        {"leaf below the card", botContext(),
         [](CompanionState &s) {
             // A child of the card: the walk from x1 goes through c1, so the request is still live
             // although it is not the leaf.
             s.messages["t1"].append(message("x1", "user", "text", 3, {{"parentId", "c1"}}));
             s.bots[0].activeLeafId = "x1";
         },
         true, true},
        {"branch loops", botContext(),
         [](CompanionState &s) {
             // Makes the chain c1, p0, c1 and so on. The card is refused even though it is itself
             // the active leaf, and the lookup must still come to an end.
             s.messages["t1"][0].parentId = "c1";
             s.bots[0].activeLeafId = "c1";
         },
         false, false},
        {"chain breaks before the card", botContext(),
         [](CompanionState &s) {
             // The parent of x2 does not exist, so the walk stops before it can reach the card.
             s.messages["t1"].append(message("x2", "user", "text", 3, {{"parentId", "missing"}}));
             s.bots[0].activeLeafId = "x2";
         },
         false, false},
        {"no active leaf", botContext(),
         [](CompanionState &s) {
             // Without an active leaf there is no branch to check against, so even a parent that
             // does not exist does not rule the card out.
             s.bots[0].activeLeafId.reset();
             card(s).parentId = "elsewhere";
         },
         true, true},
        {"infinite time", botContext(),
         [](CompanionState &s) { card(s).at = std::numeric_limits<double>::infinity(); }, false, false},
        {"NaN time", botContext(), [](CompanionState &s) { card(s).at = std::nan(""); }, false, false},
        {"request id of 4097 units", botContext(),
         [](CompanionState &s) { card(s).card->requestId = QString(4097, u'r'); }, false, false},
        {"request id of 4096 units", botContext(),
         [](CompanionState &s) { card(s).card->requestId = QString(4096, u'r'); }, true, true},
        {"request id of blanks", botContext(),
         [](CompanionState &s) { card(s).card->requestId = QString::fromUtf8(" \u3000\t"); }, false, false},
        {"no request id", botContext(), [](CompanionState &s) { card(s).card->requestId.reset(); }, false,
         false},
        {"blank tool", botContext(), [](CompanionState &s) { card(s).card->tool = " "; }, false, false},
        {"welcome purpose", botContext(), [](CompanionState &s) { card(s).card->purpose = "onboarding-v1"; },
         false, false},
        {"repaired message", botContext(), [](CompanionState &s) { card(s).seedContextInvalid = true; },
         false, false},
        {"user message", botContext(), [](CompanionState &s) { card(s).role = Message::Role::user; }, false,
         false},
        {"other sender", botContext(), [](CompanionState &s) { card(s).from->botId = "b2"; }, false, false},
        {"hidden teammate", botContext(), [](CompanionState &s) { s.bots[0].hidden = true; }, false, false},
        {"room: busy sender", roomContext(), [](CompanionState &) {}, true, true},
        {"room: sender not a member", roomContext(), [](CompanionState &s) { s.rooms[0].memberIds = {"b2"}; },
         false, false},
        {"room: unknown bot", roomContext(),
         [](CompanionState &s) {
             // Takes b1 out of the known bots while the room still lists it as a member, so
             // membership alone does not make a sender valid.
             s.bots.removeFirst();
             s.rooms[0].busyBotId = "b2";
         },
         false, false},
        {"room: pending while another bot is busy", roomContext(),
         [](CompanionState &s) { s.rooms[0].busyBotId = "b2"; }, false, false},
        {"room: answered while idle", roomContext(),
         [](CompanionState &s) {
             // An answered card stays findable after the room goes idle. An open one does not, as
             // the "open while idle" row shows.
             s.rooms[0].busyBotId.reset();
             card(s, "rt").card->answered = "Allow";
         },
         false, true},
        {"room: open while idle", roomContext(), [](CompanionState &s) { s.rooms[0].busyBotId.reset(); },
         false, false},
        {"room: no sender", roomContext(), [](CompanionState &s) { card(s, "rt").from.reset(); }, false,
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CompanionState state = baseState();
        row.change(state);
        // The last argument asks for an open request; the next line repeats the lookup without
        // that demand on the same state.
        EXPECT_EQ(ApprovalContract::message(row.context, "c1", state, true).has_value(), row.pendingFound);
        EXPECT_EQ(ApprovalContract::message(row.context, "c1", state, false).has_value(), row.anyFound);
    }
}

TEST(ApprovalContractReference, CapturesTheCardAndRefusesAnyChangedField)
{
    const CompanionState state = baseState();
    // A copy of the card as a screen would hold it, so that it and the state can be changed
    // independently below.
    const Message shown = state.messages["t1"].last();
    const auto reference = ApprovalContract::reference(botContext(), shown, state);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->cardId, "c1");
    EXPECT_EQ(reference->requestId, "r1");
    EXPECT_EQ(reference->options, (QList<QString>{"Allow", "Deny", "Always allow"}));
    EXPECT_EQ(reference->tool, "shell");
    EXPECT_EQ(reference->allowKey, "shell:ls");
    EXPECT_EQ(reference->speakerId, "b1");
    // The key names session, thread and request but not the card or its content; changes of
    // content are caught by the signature.
    EXPECT_EQ(reference->key(), (ApprovalActionKey{session, "t1", "r1"}));
    EXPECT_FALSE(reference->signature.isEmpty());

    const struct {
        const char *name;
        // Works on any message, so the same edit can be made to the copy on screen and to the one
        // in the state.
        std::function<void(Message &)> edit;
    } edits[] = {
        {"title", [](Message &m) { m.card->title = "Run this?"; }},
        {"subtitle", [](Message &m) { m.card->subtitle = "ls"; }},
        {"held", [](Message &m) { m.card->held = "waiting"; }},
        {"tool", [](Message &m) { m.card->tool = "shell2"; }},
        {"allow key", [](Message &m) { m.card->allowKey = "shell:rm"; }},
        {"request id", [](Message &m) { m.card->requestId = "r2"; }},
        {"parent", [](Message &m) { m.parentId.reset(); }},
        {"sender", [](Message &m) { m.from.reset(); }},
        {"an option", [](Message &m) { m.card->options[1] = "Refuse"; }},
        {"option order", [](Message &m) { m.card->options.swapItemsAt(0, 1); }},
        {"an option's case", [](Message &m) { m.card->options[0] = "allow"; }},
        {"an added option", [](Message &m) { m.card->options.append(""); }},
        // A missing value and an empty one are different signatures.
        {"held empty", [](Message &m) { m.card->held = ""; }},
    };
    for (const auto &row : edits) {
        SCOPED_TRACE(row.name);
        // Changed on screen only, then in the state only: either way the request is no longer the same.
        Message edited = shown;
        row.edit(edited);
        // The live card is unchanged here, so the refusal has to come from comparing it with the
        // message that was passed in.
        EXPECT_FALSE(ApprovalContract::reference(botContext(), edited, state));
        CompanionState changed = state;
        row.edit(changed.messages["t1"].last());
        // Asked only when the edited card is still a live request, so that the refusal comes from
        // the comparison and not from the lookup.
        if (ApprovalContract::message(botContext(), "c1", changed, true)) {
            EXPECT_FALSE(ApprovalContract::reference(botContext(), shown, changed));
        }
    }

    // Answered on screen while the state still has it open: the shown message counts as well, not
    // just the live one.
    Message answered = shown;
    answered.card->answered = "Deny";
    EXPECT_FALSE(ApprovalContract::reference(botContext(), answered, state));
}

// Builds a reference without any state, for rules that look only at its fields. The speaker and
// the signature stay at their defaults, and a room gets the same ids as a bot.
ApprovalReference makeReference(ComposerTarget::Kind kind, QList<QString> options,
                                std::optional<QString> tool, std::optional<QString> allowKey)
{
    ApprovalReference reference;
    reference.context = {session, {kind, "b1", "t1"}};
    reference.cardId = "c1";
    reference.requestId = "r1";
    reference.options = std::move(options);
    reference.tool = std::move(tool);
    reference.allowKey = std::move(allowKey);
    return reference;
}

using Kind = ComposerTarget::Kind;

TEST(ApprovalContractActions, LabelsMapToActionsTheCardAllows)
{
    using A = ApprovalAction;
    // The last two labels look like allow but are not: one ends in a blank, the other starts with
    // a full-width letter. Case is ignored for plain letters only.
    const ApprovalReference permission =
        makeReference(Kind::bot, {"ALLOW", "Deny", "always Allow", "allow ", "Ａllow"}, "shell", "k");
    const ApprovalReference noKey =
        makeReference(Kind::bot, {"allow", "Always allow"}, "shell", std::nullopt);
    const ApprovalReference inRoom = makeReference(Kind::room, {"Allow", "Always allow"}, "shell", "k");
    // With no tool this is a question, whatever its options say and although it has an allow key.
    const ApprovalReference question = makeReference(Kind::bot, {"allow", " Yes ", "No"}, std::nullopt, "k");
    const struct {
        const char *name;
        // A reference member: the temporary in the last row lives as long as the table, because
        // brace initialisation of an aggregate extends its lifetime.
        const ApprovalReference &reference;
        QString label;
        std::optional<A> expected;
    } rows[] = {
        {"capitals", permission, "ALLOW", A::allow()},
        {"mixed case deny", permission, "Deny", A::deny()},
        {"always allow in any case", permission, "always Allow", A::alwaysAllow()},
        {"trailing blank even when listed", permission, "allow ", std::nullopt},
        {"full-width letter is not folded", permission, "Ａllow", std::nullopt},
        {"label not on the card", permission, "Allow", std::nullopt},
        {"always allow without a key", noKey, "Always allow", std::nullopt},
        {"always allow in a room", inRoom, "Always allow", std::nullopt},
        {"room allow", inRoom, "Allow", A::allow()},
        {"question takes the label as it is", question, " Yes ", A::answer(" Yes ")},
        {"question with the word allow", question, "allow", A::answer("allow")},
        {"question label not listed", question, "Yes", std::nullopt},
        {"no options", makeReference(Kind::bot, {}, std::nullopt, std::nullopt), "", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A label must first be on the card exactly as written, and only then is it read without
        // regard to case. So "ALLOW" gives allow, while "Allow" gives nothing on a card that lists
        // just "ALLOW".
        EXPECT_EQ(ApprovalContract::action(row.label, row.reference), row.expected);
        if (row.expected) {
            // Keeps the two functions in step: an action made from a label must also pass the
            // check for the same card.
            EXPECT_TRUE(ApprovalContract::allows(*row.expected, row.reference));
        }
    }

    const struct {
        const char *name;
        ApprovalReference reference;
        bool always, allow, deny;
    } cards[] = {
        {"full permission card", makeReference(Kind::bot, {"Allow", "Deny"}, "shell", "k"), true, true, true},
        {"card lists no always allow", makeReference(Kind::bot, {"Allow"}, "shell", "k"), true, true, false},
        {"room", makeReference(Kind::room, {"Allow", "Deny"}, "shell", "k"), false, true, true},
        {"blank tool", makeReference(Kind::bot, {"Allow"}, " ", "k"), false, true, false},
        {"blank allow key", makeReference(Kind::bot, {"Allow"}, "shell", "\t"), false, true, false},
        {"no option reads allow", makeReference(Kind::bot, {"Always allow", "Deny"}, "shell", "k"), false,
         false, true},
        {"question", makeReference(Kind::bot, {"Allow", "Deny"}, std::nullopt, "k"), false, false, false},
    };
    for (const auto &row : cards) {
        SCOPED_TRACE(row.name);
        // "Always allow" depends on a tool and a key that are not blank, a bot conversation and an
        // option that reads allow. The option "Always allow" itself is not needed, as the first
        // row shows, nor is it enough without a plain allow.
        EXPECT_EQ(ApprovalContract::canAlwaysAllow(row.reference), row.always);
        EXPECT_EQ(ApprovalContract::allows(A::alwaysAllow(), row.reference), row.always);
        EXPECT_EQ(ApprovalContract::allows(A::allow(), row.reference), row.allow);
        EXPECT_EQ(ApprovalContract::allows(A::deny(), row.reference), row.deny);
    }
    // These two lines pick rows by position: 0 is the full permission card and 6 the question, so
    // keep the order when adding rows.
    EXPECT_FALSE(ApprovalContract::allows(A::answer("Allow"), cards[0].reference));
    EXPECT_TRUE(ApprovalContract::allows(A::answer("Allow"), cards[6].reference));
}

TEST(ApprovalContractReplies, AnswerReplyMustConfirmTheAction)
{
    using A = ApprovalAction;
    using O = ApprovalOutcome;
    const struct {
        const char *reply;
        A action;
        // The outcome must fit the action: "rejected" confirms a deny but not an allow, while
        // "unavailable" fits every kind of action in the table. `ok` must be the boolean true in
        // each case.
        std::optional<O> expected; // none: invalidReceipt
    } rows[] = {
        {R"({"ok":true,"outcome":"allowed-once"})", A::allow(), O::allowedOnce},
        {R"({"ok":true,"outcome":"allowed-once"})", A::alwaysAllow(), O::allowedOnce},
        {R"({"ok":true,"outcome":"allowed-once","extra":1})", A::allow(), O::allowedOnce},
        {R"({"ok":true,"outcome":"allowed-once"})", A::deny(), std::nullopt},
        {R"({"ok":true,"outcome":"rejected"})", A::deny(), O::rejected},
        {R"({"ok":true,"outcome":"rejected"})", A::allow(), std::nullopt},
        {R"({"ok":true,"outcome":"answered"})", A::answer("x"), O::answered},
        {R"({"ok":true,"outcome":"answered"})", A::allow(), std::nullopt},
        {R"({"ok":true,"outcome":"unavailable"})", A::allow(), O::unavailable},
        {R"({"ok":true,"outcome":"unavailable"})", A::deny(), O::unavailable},
        {R"({"ok":true,"outcome":"unavailable"})", A::answer("x"), O::unavailable},
        {R"({"ok":false,"outcome":"rejected"})", A::deny(), std::nullopt},
        {R"({"ok":false,"outcome":"unavailable"})", A::deny(), std::nullopt},
        {R"({"ok":true})", A::allow(), std::nullopt},
        {R"({"outcome":"allowed-once"})", A::allow(), std::nullopt},
        {R"({"ok":"true","outcome":"allowed-once"})", A::allow(), std::nullopt},
        {R"({"ok":true,"outcome":"Allowed-once"})", A::allow(), std::nullopt},
        {R"([true])", A::allow(), std::nullopt},
        {R"({"ok":true,"outcome":"allowed-once")", A::allow(), std::nullopt},
        {"", A::allow(), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reply);
        try {
            const O outcome = ApprovalContract::response(QByteArray(row.reply), row.action);
            // Also catches a reply that should have been refused: the outcome then differs from
            // the empty expectation.
            EXPECT_EQ(std::optional<O>(outcome), row.expected);
        } catch (const ApprovalError &error) {
            // Reached for malformed JSON as well as for a misfit, so both must surface as the same
            // kind of ApprovalError; another exception type would escape and fail the test.
            EXPECT_FALSE(row.expected);
            EXPECT_EQ(error.kind(), ApprovalError::Kind::invalidReceipt);
        }
    }
}

TEST(ApprovalContractReplies, GrantReceiptMustMatchTheRequest)
{
    const ApprovalReference reference = makeReference(Kind::bot, {"Allow"}, "shell", "shell:ls");
    // Starts from a reply that fits and lays the row's changes over it, so that each row states
    // just its difference.
    const auto reply = [](nlohmann::json bot, nlohmann::json grant) {
        nlohmann::json value = {
            {"bot", {{"id", "b1"}, {"threadId", "t1"}, {"alwaysAllow", {"x", "shell:ls"}}}},
            {"grant", {{"threadId", "t1"}, {"requestId", "r1"}, {"cardId", "c1"}, {"allowKey", "shell:ls"}}}};
        // `update` replaces values key by key and does not merge deeper, so a row's `alwaysAllow`
        // takes the place of the whole list. It cannot remove a key either, which is why one row
        // is written out as text.
        value["bot"].update(bot);
        value["grant"].update(grant);
        return QByteArray::fromStdString(value.dump());
    };
    using nlohmann::json;
    const struct {
        const char *name;
        QByteArray reply;
        // Refusal needs just one misfit. A grant whose key is right is still refused when the
        // bot's list lacks that key, and a list with one number in it is refused although it
        // contains the key.
        bool accepted;
    } rows[] = {
        {"matching", reply(json::object(), json::object()), true},
        {"key not in the bot's list", reply({{"alwaysAllow", {"shell:rm"}}}, json::object()), false},
        {"empty list", reply({{"alwaysAllow", json::array()}}, json::object()), false},
        {"list with a number", reply({{"alwaysAllow", {"shell:ls", 1}}}, json::object()), false},
        {"other bot", reply({{"id", "b2"}}, json::object()), false},
        {"bot on another thread", reply({{"threadId", "t2"}}, json::object()), false},
        {"grant on another thread", reply(json::object(), {{"threadId", "t2"}}), false},
        {"other card", reply(json::object(), {{"cardId", "c2"}}), false},
        {"other key granted", reply({{"alwaysAllow", {"shell:rm"}}}, {{"allowKey", "shell:rm"}}), false},
        {"request id in another normal form", reply(json::object(), {{"requestId", "r1\u0301"}}), false},
        {"missing grant key", QByteArray(R"({"bot":{"id":"b1","threadId":"t1","alwaysAllow":["shell:ls"]},
            "grant":{"threadId":"t1","requestId":"r1","cardId":"c1"}})"),
         false},
        {"not JSON", QByteArray("ok"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const ApprovalGrantReceipt receipt = ApprovalGrantReceipt::decode(row.reply, reference);
            // Fails the row if the decoder returns a receipt that it should have refused.
            EXPECT_TRUE(row.accepted);
            EXPECT_EQ(receipt, (ApprovalGrantReceipt{"b1", "t1", "r1", "c1", "shell:ls"}));
        } catch (const ApprovalError &error) {
            EXPECT_FALSE(row.accepted);
            EXPECT_EQ(error.kind(), ApprovalError::Kind::invalidReceipt);
        }
    }

    // Request ids compare code unit for code unit: a precomposed "é" is not "e" + U+0301.
    ApprovalReference accented = reference;
    // The reference holds one code unit for the accented letter and the reply below holds two, so
    // the texts look alike but differ in length.
    accented.requestId = QString::fromUtf8("r\u00e9");
    EXPECT_THROW(ApprovalGrantReceipt::decode(reply(json::object(), {{"requestId", "re\u0301"}}), accented),
                 ApprovalError);
    // Card ids are ordinary text: canonically equivalent forms match.
    accented = reference;
    // The same pair of forms as above, now in the card id, where the reply is accepted.
    accented.cardId = QString::fromUtf8("c\u00e9");
    EXPECT_NO_THROW(ApprovalGrantReceipt::decode(reply(json::object(), {{"cardId", "ce\u0301"}}), accented));
}

TEST(ApprovalContractActions, KeysCompareRequestIdsExactlyAndThreadsCanonically)
{
    const ApprovalActionKey key{session, QString::fromUtf8("t\u00e9"), QString::fromUtf8("r\u00e9")};
    EXPECT_EQ(key, (ApprovalActionKey{session, QString::fromUtf8("te\u0301"), QString::fromUtf8("r\u00e9")}));
    // Equal keys must have equal hashes, or a hash table would miss an entry stored under the
    // other form of the thread id. The hash therefore has to treat both forms alike, just as the
    // comparison does.
    EXPECT_EQ(qHash(key), qHash(ApprovalActionKey{session, QString::fromUtf8("te\u0301"), key.requestId}));
    // The same difference in normal form that the thread id tolerates makes two separate requests
    // here.
    EXPECT_NE(key, (ApprovalActionKey{session, key.threadId, QString::fromUtf8("re\u0301")}));
    // Another session makes another key, even with the same thread and request.
    EXPECT_NE(key, (ApprovalActionKey{QUuid::createUuid(), key.threadId, key.requestId}));
}

} // namespace
