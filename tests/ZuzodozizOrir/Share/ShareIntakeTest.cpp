// The share inbox: which shares it keeps, with which sentence it refuses the others, and how an item
// becomes a conversation's draft through the composer.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Composer/ComposerCoordinator.h"
#include "ZuzodozizOrir/Share/ShareIntake.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

using Kind = ShareRejection::Kind;

// One repeated byte, used to hit the size limits exactly. The default fill is ASCII, so the run is
// valid, non-blank UTF-8 and only its length can get it refused.
QByteArray bytes(qsizetype size, char fill = 'a')
{
    return QByteArray(size, fill);
}

// Each row compares the whole selection: kind, chosen bytes, decoded text and the size given with
// a refusal. The first candidate that passes wins, whatever stands before it; a too-large result
// appears only when none passes.
TEST(ShareCandidateSelector, TakesTheFirstValidNonBlankTextWithinTheLimit)
{
    // Three ways to break UTF-8: a lead byte followed by a plain "(", a two-byte spelling of "/",
    // and an encoded surrogate half.
    const QByteArray invalid("\xC3\x28", 2), overlong("\xC0\xAF", 2), surrogate("\xED\xA0\x80", 3);
    // Six bytes but five characters, because the no-break space takes two (C2 A0). Blankness
    // therefore has to be judged on the decoded text and not on ASCII space bytes.
    const QByteArray blank(" \n\t\xC2\xA0\n", 6);
    const struct {
        const char *name;
        QList<QByteArray> candidates;
        // A row that expects {} wants the default selection. An empty list and a list of only
        // blank or invalid candidates both end there, so a caller can't tell the two apart.
        ShareCandidateSelection expected;
    } rows[] = {
        {"none", {}, {}},
        {"skips invalid, blank and too large",
         {invalid, blank, bytes(9000), "short"},
         {ShareCandidateSelection::Kind::accepted, "short", "short", 0}},
        {"only blank or invalid", {invalid, overlong, surrogate, blank}, {}},
        {"blank and too large",
         {blank, bytes(9000)},
         {ShareCandidateSelection::Kind::tooLarge, {}, {}, 9000}},
        {"largest of the too large",
         {bytes(8300), bytes(9000), bytes(8500)},
         {ShareCandidateSelection::Kind::tooLarge, {}, {}, 9000}},
        {"exactly the limit",
         {bytes(8192)},
         {ShareCandidateSelection::Kind::accepted, bytes(8192), bytes(8192), 0}},
        {"one byte over", {bytes(8193)}, {ShareCandidateSelection::Kind::tooLarge, {}, {}, 8193}},
        // The surrounding blanks count towards the size and stay in the text.
        {"untrimmed", {"  hi \n"}, {ShareCandidateSelection::Kind::accepted, "  hi \n", "  hi \n", 0}},
        {"byte order mark kept",
         {"\xEF\xBB\xBFhi"},
         {ShareCandidateSelection::Kind::accepted, "\xEF\xBB\xBFhi", QStringLiteral("\uFEFFhi"), 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // With the limit at 8192, the row of 8300, 9000 and 8500 refuses all three and reports
        // 9000, which is neither the first nor the last of them.
        EXPECT_EQ(ShareCandidateSelector::firstAcceptable(row.candidates, 8192), row.expected);
    }
    // A limit below 1 counts as 1.
    EXPECT_EQ(ShareCandidateSelector::firstAcceptable({"ab", "c"}, 0).text, QStringLiteral("c"));
}

// Gives each test a bound intake over a state with two bots, and a log of its signals. The tests
// act through share() or receive(), then look at the returned variant, the items and the log.
class ShareIntakeTest : public ::testing::Test {
public:
    void SetUp() override
    {
        state.bots = {bot("alpha", "ta"), bot("beta", "tb")};
        // Both signals write to one list, so a test can check their order and number as well as
        // whether they fired.
        QObject::connect(&intake, &ShareIntake::itemsChanged, [this] { calls.append("items"); });
        QObject::connect(&intake, &ShareIntake::noticeChanged, [this] { calls.append("notice"); });
        // An unbound intake refuses every share as not paired, so this has to come before any
        // share(). Binding a new session also emits both signals, which is why the log is cleared
        // afterwards.
        intake.bind(session);
        calls.clear();
    }

    // Shares one candidate declared as text and not as a link. Pass an id to provoke a duplicate
    // or to address the item later; otherwise each call gets a fresh one.
    std::variant<SharedText, ShareRejection> share(const QByteArray &text, QUuid id = QUuid::createUuid())
    {
        return intake.receive({true, false, {text}}, at, id);
    }

    CompanionState state;
    QUuid session = QUuid::createUuid();
    // A fixed time lets a test compare a whole SharedText, its time included.
    QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // The callback hands out the live state by reference, so a test can change the roster without
    // building a new intake.
    ShareIntake intake{[this]() -> const CompanionState & { return state; }, ShareLimits::capacity,
                       ShareLimits::maximumBytes};
    QStringList calls;
    // Uses `session`, so it must stay declared after it: members are initialised in declaration
    // order. The target carries the ids of the first bot in `state`.
    ComposerContext alpha{session, {ComposerTarget::Kind::bot, "alpha", "ta"}};
};

// One accepted share waits while the refusals are produced, so the final checks show that a
// refusal neither adds an item, removes one nor emits a signal.
TEST_F(ShareIntakeTest, RefusalsCarryTheirSentenceAndChangeNothing)
{
    // Never bound. The fixture's own intake was bound in SetUp and can't show this refusal.
    ShareIntake unbound([this]() -> const CompanionState & { return state; }, 8, 8192);
    // Unpaired comes first, even for a share that is also unsupported.
    EXPECT_EQ(std::get<ShareRejection>(unbound.receive({false, false, {}}, at, QUuid::createUuid())).kind,
              Kind::notPaired);

    const QUuid kept = QUuid::createUuid();
    ASSERT_TRUE(std::holds_alternative<SharedText>(share("first", kept)));
    calls.clear();
    // The calls run while this array is being initialised, top to bottom, hence after the log was
    // cleared and before the loop starts. The duplicate row sends a different text under the kept
    // id: the id alone decides.
    const struct {
        const char *name;
        std::variant<SharedText, ShareRejection> result;
        ShareRejection expected;
        const char *reason;
    } rows[] = {
        {"declares nothing",
         intake.receive({false, false, {"text"}}, at, QUuid::createUuid()),
         {Kind::unsupported},
         "Tarsel only accepts shared text."},
        {"duplicate",
         share("again", kept),
         {Kind::alreadyStaged},
         "That share is already waiting to be sent."},
        {"not UTF-8", share(QByteArray("\xFF\xFE", 2)), {Kind::empty}, "There was no text in that share."},
        {"blank", share(" \n "), {Kind::empty}, "There was no text in that share."},
        {"8193 bytes",
         share(bytes(8193)),
         {Kind::tooLarge, 8193},
         "That share is too long to send as a message. Copy the part you want into a conversation instead."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Stops the test here, because std::get would throw on the other alternative.
        ASSERT_TRUE(std::holds_alternative<ShareRejection>(row.result));
        EXPECT_EQ(std::get<ShareRejection>(row.result), row.expected);
        // The sentence is taken from the expected value, which the check above has just compared
        // with the actual one.
        EXPECT_EQ(row.expected.reason(), QString::fromUtf8(row.reason));
    }
    EXPECT_EQ(intake.items().size(), 1);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(ShareRejection{Kind::targetUnavailable}.reason(),
              QStringLiteral("That conversation isn't available yet. Try again in a moment."));
}

TEST_F(ShareIntakeTest, AFullInboxRefusesUntilOneIsDiscarded)
{
    QList<QUuid> ids;
    // Eight shares fill the fixture's inbox, so the one after the loop is the first to find no
    // room.
    for (int i = 0; i < 8; ++i) {
        ids.append(QUuid::createUuid());
        ASSERT_TRUE(std::holds_alternative<SharedText>(share("text", ids.last())));
    }
    const auto refused = share("ninth");
    ASSERT_TRUE(std::holds_alternative<ShareRejection>(refused));
    EXPECT_EQ(std::get<ShareRejection>(refused).kind, Kind::capacityFull);
    // receive() only returns the refusal. It becomes a visible notice when the caller hands it to
    // report().
    intake.report(std::get<ShareRejection>(refused));
    EXPECT_EQ(intake.notice(),
              QStringLiteral("The shared inbox is full. This new share wasn\u2019t kept. Send or "
                             "discard one, then share it again."));
    intake.discard(ids.first());
    // This takes the freed slot, so the inbox holds eight again. The next check thus also shows
    // that a known id is refused as already staged before the capacity counts.
    EXPECT_TRUE(std::holds_alternative<SharedText>(share("ninth")));
    // A discarded id stays blocked until another pairing.
    EXPECT_EQ(std::get<ShareRejection>(share("back", ids.first())).kind, Kind::alreadyStaged);
    // Unlike a full inbox, an unpaired refusal leaves no notice to show.
    intake.report({Kind::notPaired});
    EXPECT_FALSE(intake.notice());

    // A capacity of 0 works as 1: the first share is kept and the second finds the inbox full.
    ShareIntake tiny([this]() -> const CompanionState & { return state; }, 0, 8192);
    tiny.bind(session);
    EXPECT_TRUE(
        std::holds_alternative<SharedText>(tiny.receive({true, false, {"a"}}, at, QUuid::createUuid())));
    EXPECT_EQ(std::get<ShareRejection>(tiny.receive({true, false, {"b"}}, at, QUuid::createUuid())).kind,
              Kind::capacityFull);
}

// Follows one item from receive() through route() to its blocked id, a second one through the
// append case, and then a change of pairing. route() gets the current draft from the caller and
// returns the joined text; it touches no composer.
TEST_F(ShareIntakeTest, RoutingPrefillsOrAppendsAndBlocksTheId)
{
    const QUuid id = QUuid::createUuid();
    // A link-only share whose first candidate is the link's text.
    const auto received = intake.receive({false, true, {"https://example.test/a"}}, at, id);
    ASSERT_TRUE(std::holds_alternative<SharedText>(received));
    const SharedText item = std::get<SharedText>(received);
    EXPECT_EQ(item, (SharedText{id, "https://example.test/a", at}));
    // An accepted share emits both signals, items first, even though no refusal had been reported
    // before it.
    EXPECT_EQ(calls, (QStringList{"items", "notice"}));

    // Another session, or a conversation that is gone: nothing changes.
    EXPECT_FALSE(intake.route(id, {QUuid::createUuid(), alpha.target}, {}));
    EXPECT_FALSE(intake.route(id, {session, {ComposerTarget::Kind::bot, "gone", "tg"}}, {}));
    EXPECT_EQ(intake.items().size(), 1);

    // A draft of only blanks counts as empty: its space and newline are dropped, and the result is
    // the shared text alone, marked as prefilled.
    EXPECT_EQ(intake.route(id, alpha, " \n"),
              (ShareRoute{ShareRoute::Kind::prefilled, item, "https://example.test/a"}));
    EXPECT_TRUE(intake.items().isEmpty());
    // A successful route takes the item out of the inbox, so the same id can't be routed twice,
    // nor can it be shared again.
    EXPECT_FALSE(intake.route(id, alpha, {}));
    EXPECT_EQ(std::get<ShareRejection>(share("x", id)).kind, Kind::alreadyStaged);

    const QUuid second = QUuid::createUuid();
    ASSERT_TRUE(std::holds_alternative<SharedText>(share("more", second)));
    // A draft with content keeps its own spaces, and an empty line separates it from the share: "
    // draft ", two newlines, "more".
    EXPECT_EQ(intake.route(second, alpha, " draft ")->joined, QStringLiteral(" draft \n\nmore"));
    EXPECT_FALSE(intake.route(second, alpha, " draft "));

    // Another pairing forgets the inbox and the blocked ids, announcing once.
    calls.clear();
    // Binding the session that is already bound emits nothing; only a different session resets the
    // inbox.
    intake.bind(session);
    EXPECT_TRUE(calls.isEmpty());
    intake.bind(QUuid::createUuid());
    EXPECT_EQ(calls, (QStringList{"items", "notice"}));
    EXPECT_TRUE(std::holds_alternative<SharedText>(share("x", id)));
}

// Runs the intake against a real composer. The item may leave the inbox only once the composer has
// taken the text, so the tests check the draft after a success and the inbox after a refusal.
TEST_F(ShareIntakeTest, DeliverFillsTheComposerDraftOnlyWhenItTakes)
{
    ComposerCoordinator composer([this]() -> const CompanionState & { return state; }, 4,
                                 std::chrono::seconds(30), ComposerCoordinator::systemTimer());
    // A transport is needed for the composer to own the conversation; nothing is sent here.
    struct NoSend final : ComposerTransport {
        QCoro::Task<ComposerAcknowledgment> sendOrdinary(QString, ComposerTarget,
                                                         CancellationToken) const override
        {
            ADD_FAILURE() << "a share must not send";
            co_return ComposerAcknowledgment{};
        }
    };
    // The composer needs the same session that `alpha` carries, and it must be bound before
    // enter(). The lease from enter() is then passed to every edit and delivery that should
    // succeed.
    composer.bind(session, std::make_shared<NoSend>());
    const ComposerViewLease lease = composer.enter(alpha);

    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    // The results of both calls are dropped here; the count of two after the refused delivery
    // shows that both were kept.
    share("shared words", first);
    share("more", second);
    // No lease, or another screen's: refused, the item waits.
    EXPECT_FALSE(intake.deliver(first, alpha, composer, std::nullopt));
    EXPECT_EQ(intake.items().size(), 2);

    ASSERT_TRUE(intake.deliver(first, alpha, composer, lease));
    EXPECT_EQ(composer.draft(alpha).text, QStringLiteral("shared words"));
    // Typing between the two deliveries shows that the second one joins the composer's current
    // draft, not the text delivered first.
    composer.edit(QStringLiteral("shared words, and mine"), alpha, lease);
    ASSERT_TRUE(intake.deliver(second, alpha, composer, lease));
    EXPECT_EQ(composer.draft(alpha).text, QStringLiteral("shared words, and mine\n\nmore"));
    EXPECT_TRUE(intake.items().isEmpty());

    // The composer refuses the edit (the conversation vanished): the item keeps waiting.
    const QUuid third = QUuid::createUuid();
    share("third", third);
    // `alpha` points at the first bot, so its conversation disappears from the state that both
    // objects read. The lease is the one that worked above, yet it no longer suffices.
    state.bots.removeFirst();
    EXPECT_FALSE(intake.deliver(third, alpha, composer, lease));
    EXPECT_EQ(intake.items().size(), 1);
}

} // namespace
