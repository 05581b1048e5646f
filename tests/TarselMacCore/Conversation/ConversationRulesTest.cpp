/*
 * Checks the decisions behind the conversation pane without building a view: what to show for a
 * selected thread, which words and marks tell the state of a send, an approval answer or a stop,
 * and when the transcript follows its end. The cases build fleets, messages and cards from the
 * store fixtures, pass them to functions that answer from their arguments, and compare whole
 * result values, so a changed word, indicator or flag fails a case. The tests share no state and
 * may run in any order. Tables carry a name or text that is printed when a row fails.
 */
#include "TarselMacCore/Conversation/ConversationRules.h"
#include "TarselMacCore/Conversation/TranscriptFollowing.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::message;
using StoreFixtures::room;
using Kind = ConversationChoice::Kind;
using ZuzodozizOrir::Fleet;

// Teammates are searched before rooms, and the thread id is the only key. With no match the answer
// depends on the fleet: empty when some teammate is visible, firstAgent when there is none. A
// hidden teammate does not count as visible there, yet its thread still matches.
TEST(ConversationChoice, chosenByThreadIdAlone)
{
    // Teammate b2 and room g1 both carry the thread "shared", so a lookup that tried rooms first
    // would answer g1 and fail the second row.
    const Fleet fleet{{bot("b1", "t1"), bot("b2", "shared")}, {room("g1", "shared"), room("g2", "tg2")}};
    // The one teammate is hidden, which makes this fleet count as having no agent, while its room
    // still has a thread that can be selected.
    const Fleet hiddenOnly{{bot("h", "th", {{"hidden", true}})}, {room("g1", "tg1")}};
    struct Case {
        const char *name;
        Fleet fleet;
        std::optional<QString> selected;
        Kind kind;
        QString id;
    } cases[] = {
        {"teammate", fleet, u"t1"_qs, Kind::teammate, u"b1"_qs},
        {"a teammate wins over a room with its thread", fleet, u"shared"_qs, Kind::teammate, u"b2"_qs},
        {"room", fleet, u"tg2"_qs, Kind::room, u"g2"_qs},
        {"unknown thread reads as none", fleet, u"gone"_qs, Kind::empty, {}},
        {"nothing selected", fleet, std::nullopt, Kind::empty, {}},
        {"a teammate's id is not its thread", fleet, u"b1"_qs, Kind::empty, {}},
        {"no teammate at all", Fleet{}, std::nullopt, Kind::firstAgent, {}},
        {"only hidden teammates", hiddenOnly, u"nowhere"_qs, Kind::firstAgent, {}},
        {"a hidden teammate can still be shown", hiddenOnly, u"th"_qs, Kind::teammate, u"h"_qs},
        {"a room while no teammate is visible", hiddenOnly, u"tg1"_qs, Kind::room, u"g1"_qs},
    };
    for (const Case &c : cases) {
        const auto choice = ConversationChoice::choose(c.fleet, c.selected);
        EXPECT_EQ(choice.kind, c.kind) << c.name;
        // The id sits in a different member for a room than for a teammate. For the empty and
        // firstAgent kinds the bot member is read, and its id must then be empty, so no stale
        // teammate may be left in the result.
        EXPECT_EQ(choice.kind == Kind::room ? choice.room.id : choice.bot.id, c.id) << c.name;
    }
    // The choice hands back the thread it was made for, here through the teammate that won it.
    // Without a match the thread id is empty, so a caller has to expect that.
    EXPECT_EQ(ConversationChoice::choose(fleet, u"shared"_qs).threadId(), u"shared"_qs);
    EXPECT_TRUE(ConversationChoice::choose(Fleet{}, {}).threadId().isEmpty());
}

// Each line is an indicator, a text and a fullHeight flag. The short progress and success lines
// for a pending send leave the flag off, and the lines that carry a sentence or an unrecognised
// state turn it on.
TEST(ConversationRules, statusLinesOfSendsAndAnswers)
{
    using I = StatusIndicator;
    // The ellipsis is the single character …, not three dots; the comparison is exact, so swapping
    // them fails here.
    EXPECT_EQ(ConversationRules::pendingSendLine(SendStatus::sending()),
              (StatusLine{I::spinner, u"Sending…"_qs, false}));
    EXPECT_EQ(ConversationRules::pendingSendLine(SendStatus::receipt(u"accepted"_qs)),
              (StatusLine{I::success, u"Accepted"_qs, false}));
    // Only the exact word is the known receipt state; any other is shown as it is, as is a failure's
    // sentence.
    EXPECT_EQ(ConversationRules::pendingSendLine(SendStatus::receipt(u"Accepted"_qs)),
              (StatusLine{I::warning, u"Accepted"_qs, true}));
    // A receipt whose word is "unknown" is not the same as SendStatus::unknown() further down: the
    // first is shown as a warning with the server's word, the second as a question with a full
    // sentence.
    EXPECT_EQ(ConversationRules::pendingSendLine(SendStatus::receipt(u"unknown"_qs)),
              (StatusLine{I::warning, u"unknown"_qs, true}));
    EXPECT_EQ(ConversationRules::pendingSendLine(SendStatus::rejected(u"Could not reach the server."_qs)),
              (StatusLine{I::warning, u"Could not reach the server."_qs, true}));
    // A send whose request left without an answer coming back is not called a failure.
    EXPECT_EQ(
        ConversationRules::pendingSendLine(SendStatus::unknown()),
        (StatusLine{I::question,
                    u"Not known to have arrived. Check the conversation before sending it again."_qs, true}));

    // Room sends have wordings of their own. Acceptance is not the end for a room: the line says
    // the transcript is still awaited, and the untracked form takes the full height.
    EXPECT_EQ(ConversationRules::roomSendLine(RoomSendStatus::sending()).text, u"Sending room message…"_qs);
    EXPECT_EQ(ConversationRules::roomSendLine(RoomSendStatus::accepted()).text,
              u"Accepted — waiting for the room transcript"_qs);
    EXPECT_TRUE(ConversationRules::roomSendLine(RoomSendStatus::acceptedUntracked()).fullHeight);
    // As with a direct send, an unknown outcome gets the question mark, while a refusal gets the
    // failure mark and not the warning a refused direct send has.
    EXPECT_EQ(ConversationRules::roomSendLine(RoomSendStatus::unknown()).indicator, I::question);
    EXPECT_EQ(ConversationRules::roomSendLine(RoomSendStatus::rejected(u"No room for you."_qs)),
              (StatusLine{I::failure, u"No room for you."_qs, true}));

    using A = ApprovalResponseState::Kind;
    // The answered state translates three exact words: "allowed-once" to "allowed once",
    // "rejected" to "denied" and "answered" to "sent". Another spelling such as "Allowed-Once"
    // passes through unchanged. Do not confuse the word "rejected" inside an answered state with
    // the state A::rejected, which shows its own sentence. The unavailable state ignores the text
    // it is given.
    struct Case {
        ApprovalResponseState state;
        QString text;
        bool retry;
    } cases[] = {
        {{A::sending, {}}, u"Sending answer…"_qs, false},
        {{A::answered, u"allowed-once"_qs}, u"Answer recorded: allowed once."_qs, false},
        {{A::answered, u"rejected"_qs}, u"Answer recorded: denied."_qs, false},
        {{A::answered, u"answered"_qs}, u"Answer recorded: sent."_qs, false},
        {{A::answered, u"Allowed-Once"_qs}, u"Answer recorded: Allowed-Once."_qs, false},
        {{A::retryable, u"Sign in again before retrying this answer."_qs},
         u"Sign in again before retrying this answer."_qs,
         true},
        {{A::rejected, u"Refused."_qs}, u"Refused."_qs, false},
        {{A::unknown, u"Maybe."_qs}, u"Maybe."_qs, false},
        {{A::unavailable, u"ignored"_qs},
         u"This request is no longer open. The action was not run."_qs,
         false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConversationRules::approvalNoticeLine(c.state).text, c.text);
        // Only the retryable state offers a retry. Offering it for unknown could answer a request
        // twice, since the first answer may have arrived.
        EXPECT_EQ(ConversationRules::offersApprovalRetry(c.state), c.retry) << c.text.toStdString();
    }
    // Refused and no longer open share the exclamation mark.
    EXPECT_EQ(ConversationRules::approvalNoticeLine({A::unavailable, {}}).indicator,
              ConversationRules::approvalNoticeLine({A::rejected, u"x"_qs}).indicator);
}

// The stop button depends on two inputs, the teammate's busy flag and the operation in flight; the
// recovery row depends on the recovery and on that same operation.
TEST(ConversationRules, stopButtonAndRecoveryRow)
{
    auto pilot = bot("p", "tp");
    pilot.name = u"Pilot"_qs;
    auto busy = pilot;
    busy.busy = true;
    const StopReplyState none;
    // A stop in flight has an operation and no recovery yet. A retried cleanup, built below, has
    // both, because the recovery row has to stay on screen while the retry runs.
    const StopReplyState stopping{StopReplyOperation::stop, std::nullopt};
    const StopReplyRecovery withReceipt{u"tp"_qs, QString(64, u'a'), u"Cleanup pending."_qs};
    const StopReplyState retrying{StopReplyOperation::cleanup, withReceipt};

    EXPECT_FALSE(ConversationRules::showsStopButton(pilot, none));
    EXPECT_TRUE(ConversationRules::showsStopButton(busy, none));
    EXPECT_TRUE(ConversationRules::showsStopButton(pilot, stopping)) << "stays while its stop is in flight";
    EXPECT_FALSE(ConversationRules::showsStopButton(pilot, retrying)) << "a cleanup retry is not a stop";

    EXPECT_EQ(ConversationRules::stopButtonLook(busy, none),
              (ConversationRules::StopButtonLook{false, true, u"Stop Pilot"_qs, u"Stop Pilot (Esc)"_qs}));
    // While stopping, the title changes but the tooltip with the Esc key stays the same. The
    // teammate here is no longer busy, so the look comes from the operation alone.
    EXPECT_EQ(ConversationRules::stopButtonLook(pilot, stopping),
              (ConversationRules::StopButtonLook{true, false, u"Stopping Pilot"_qs, u"Stop Pilot (Esc)"_qs}));
    // A busy teammate would normally enable the button; a running cleanup blocks it, so two
    // operations on one thread are not started together.
    EXPECT_FALSE(ConversationRules::stopButtonLook(busy, retrying).enabled);

    // With a receipt, the row offers the retry. It is enabled while no operation runs, and during
    // the cleanup it stays visible under "Retrying…" but cannot be pressed again.
    EXPECT_EQ(ConversationRules::stopRecoveryLook(withReceipt, StopReplyState{std::nullopt, withReceipt}),
              (ConversationRules::StopRecoveryLook{true, u"Retry cleanup"_qs, true}));
    EXPECT_EQ(ConversationRules::stopRecoveryLook(withReceipt, retrying),
              (ConversationRules::StopRecoveryLook{true, u"Retrying…"_qs, false}));
    // Without a receipt there is nothing to hand to a cleanup, so the retry is left out and just
    // the message remains.
    const StopReplyRecovery noReceipt{u"tp"_qs, std::nullopt, u"Not confirmed."_qs};
    EXPECT_FALSE(ConversationRules::stopRecoveryLook(noReceipt, {}).showsRetry);
}

// The status word comes first, then the title after a middle dot.
TEST(ConversationRules, headerStatusLine)
{
    auto b = bot("b", "t", {{"title", "Researcher"}, {"busy", true}});
    EXPECT_EQ(ConversationRules::teammateStatusLine(b), u"Working… · Researcher"_qs);
    b.busy = false;
    b.title = QString();
    // Title and model are both emptied, so the line must shrink to the bare word with no separator
    // left hanging.
    b.modelSelection.model = QString();
    EXPECT_EQ(ConversationRules::teammateStatusLine(b), u"Ready"_qs);
    EXPECT_EQ(ConversationRules::composerPlaceholder(u"Pilot"_qs), u"Message Pilot…"_qs);
}

// Near the end means a gap of at most 112 between the two numbers: 1000 - 888 = 112 passes, 1000 -
// 887.9 = 112.1 does not. A negative gap, as in 100 - 400, counts as at the end.
TEST(TranscriptFollowing, nearTheEndAndRevealTargets)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(TranscriptFollowing::isNearEnd(1000, 888));
    EXPECT_FALSE(TranscriptFollowing::isNearEnd(1000, 887.9));
    EXPECT_TRUE(TranscriptFollowing::isNearEnd(100, 400)) << "content shorter than the view";
    // Infinite or NaN geometry must answer false. A NaN makes ordinary comparisons false, so a
    // test written the other way round, as "not further than", would wrongly answer true.
    EXPECT_FALSE(TranscriptFollowing::isNearEnd(inf, 400));
    EXPECT_FALSE(TranscriptFollowing::isNearEnd(1000, nan));

    const QList<ZuzodozizOrir::Message> messages{message("m1", "user", "text", 1),
                                                 message("m2", "bot", "text", 2)};
    // Fixes the open thread to t1 and the loaded messages to m1 and m2, so that the cases below
    // differ in the request alone.
    const auto target = [&](std::optional<RevealRequest> request) {
        return TranscriptFollowing::revealTarget(request, u"t1"_qs, messages);
    };
    // A target is returned when the request names the open thread and a loaded message. No
    // request, another thread, no message id, or an id not in the list such as m9 each give
    // nullopt, so the view is not asked to scroll to a row it lacks.
    EXPECT_EQ(target(RevealRequest{u"t1"_qs, u"m2"_qs}), u"m2"_qs);
    EXPECT_EQ(target(std::nullopt), std::nullopt);
    EXPECT_EQ(target(RevealRequest{u"t2"_qs, u"m2"_qs}), std::nullopt);
    EXPECT_EQ(target(RevealRequest{u"t1"_qs, std::nullopt}), std::nullopt);
    EXPECT_EQ(target(RevealRequest{u"t1"_qs, u"m9"_qs}), std::nullopt);
}

} // namespace

namespace {

TEST(ConversationRules, dropsKeepLocalFilesAndChipsShowTheirKind)
{
    using TarselMacCore::ComposerAttachment;
    namespace Rules = TarselMacCore::ConversationRules;
    // Only file URLs survive, in the order they were dropped, and as plain paths: the blank in "a
    // b.txt" is not percent-encoded. When nothing local was dropped the list is empty.
    EXPECT_EQ(Rules::droppedFilePaths(
                  {QUrl(u"https://example.com/a.pdf"_qs), QUrl::fromLocalFile(u"/tmp/a b.txt"_qs),
                   QUrl(u"mailto:x@example.com"_qs), QUrl::fromLocalFile(u"/tmp/c.png"_qs)}),
              (QStringList{u"/tmp/a b.txt"_qs, u"/tmp/c.png"_qs}));
    EXPECT_TRUE(Rules::droppedFilePaths({QUrl(u"https://example.com/"_qs)}).isEmpty());
    // The symbol follows the kind set by the factory function, not the file name: "/b" has no
    // extension and still counts as a photo.
    EXPECT_EQ(Rules::attachmentSymbol(ComposerAttachment::paste(u"1"_qs, u"x"_qs)), u"text.alignleft"_qs);
    EXPECT_EQ(Rules::attachmentSymbol(ComposerAttachment::file(u"2"_qs, u"/a"_qs, u"a"_qs, 1)), u"doc"_qs);
    EXPECT_EQ(Rules::attachmentSymbol(ComposerAttachment::image(u"3"_qs, u"/b"_qs, u"b"_qs, 1)), u"photo"_qs);
}

} // namespace

// An answered notice and its card are matched by request id, and the notice stays until that card
// carries an answer.
TEST(ConversationRules, aRecordedAnswerGivesWayOnceTheCardShowsIt)
{
    const ApprovalResponseNotice recorded{
        u"r1"_qs, u"t1"_qs, u"Run it?"_qs, {ApprovalResponseState::Kind::answered, u"allowed-once"_qs}};
    const auto waiting = StoreFixtures::approval("c1", 1, "r1");
    auto answered = waiting;
    answered.card->answered = u"Allow"_qs;
    // This card is answered but belongs to request r0. It is there to catch a check that stops at
    // the first answered card it finds and ignores the id.
    auto otherAnswered = StoreFixtures::approval("c0", 0, "r0");
    otherAnswered.card->answered = u"Deny"_qs;

    // The server has not shown the answer on the card yet: the row says it was recorded.
    EXPECT_TRUE(ConversationRules::showsApprovalNotice(recorded, {otherAnswered, waiting}));
    // With no cards loaded, nothing confirms the answer yet, so the notice stays.
    EXPECT_TRUE(ConversationRules::showsApprovalNotice(recorded, {}));
    // The card carries it: the row leaves.
    EXPECT_FALSE(ConversationRules::showsApprovalNotice(recorded, {otherAnswered, answered}));
    // An answer on its way or one that failed stays whatever the card says.
    for (const ApprovalResponseState &state :
         {ApprovalResponseState{ApprovalResponseState::Kind::sending, {}},
          ApprovalResponseState{ApprovalResponseState::Kind::retryable, u"Sign in again."_qs},
          ApprovalResponseState{ApprovalResponseState::Kind::unknown, u"Check the conversation."_qs},
          ApprovalResponseState{ApprovalResponseState::Kind::unavailable, {}}}) {
        // Only the state is replaced, so request and thread still match the answered card; the
        // notice can stay only because of its state.
        ApprovalResponseNotice notice = recorded;
        notice.state = state;
        EXPECT_TRUE(ConversationRules::showsApprovalNotice(notice, {answered})) << int(state.kind);
    }
}
