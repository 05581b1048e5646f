/*
 * Checks how open approval requests become alerts, withdrawals and a badge. Bot and message pairs
 * are first reduced to cards, and a planner then turns the cards open in one pass into a plan of
 * what to post, what to withdraw and what the badge shows. The planner remembers the ids it has
 * seen and delivered between passes, so the order of update calls matters, and several tests build
 * a new planner per case to start without that memory. reset withdraws what was delivered and
 * clears both sets.
 */
#include "TarselMacCore/Approvals/ApprovalAlertPlanner.h"

#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

namespace {

using TarselMacCore::ApprovalAlert;
using TarselMacCore::ApprovalAlertCard;
using TarselMacCore::ApprovalAlertPlan;
using TarselMacCore::ApprovalAlertPlanner;
using Ids = QList<QString>;

// The defaults describe a card that may be posted, on thread t1. Rows that leave out the thread
// therefore mean t1, which matters where t1 is the visible one.
ApprovalAlertCard card(const QString &id, const QString &thread = u"t1"_qs, bool notifications = true,
                       const QString &title = u"Run tests"_qs)
{
    return ApprovalAlertCard{id, u"Ada"_qs, thread, title, notifications};
}

// Keeps the order of the plan, so comparing with a list also checks the order of posting.
QStringList postedIds(const ApprovalAlertPlan &plan)
{
    QStringList ids;
    for (const ApprovalAlert &alert : plan.post)
        ids << alert.id;
    return ids;
}

TEST(ApprovalAlertCard, onlyRequestsThatStillWaitBecomeCards)
{
    using StoreFixtures::approval;
    using StoreFixtures::bot;
    // The type is local to this test, so ApprovalAlertCard::from has to be generic over its
    // element type.
    struct Pair {
        ZuzodozizOrir::Bot bot;
        ZuzodozizOrir::Message message;
    };
    auto ada = bot("b1", "t1");
    ada.name = u"Ada"_qs;
    ada.notifications = true;
    const QList<Pair> pairs = {
        {ada, approval("open", 1, "r1")},
        {ada, approval("answered", 2, "r2",
                       {{"card",
                         {{"title", "x"},
                          {"subtitle", ""},
                          {"options", {"Allow"}},
                          {"requestId", "r2"},
                          {"answered", "Allow"}}}})},
        {ada, approval("dismissed", 3, "r3",
                       {{"card",
                         {{"title", "x"},
                          {"subtitle", ""},
                          {"options", {"Allow"}},
                          {"requestId", "r3"},
                          {"dismissed", true}}}})},
        {ada, approval("undismissed", 4, "r4",
                       {{"card",
                         {{"title", "y"},
                          {"subtitle", ""},
                          {"options", {"Allow"}},
                          {"requestId", "r4"},
                          {"dismissed", false}}}})},
        {ada,
         approval("plain", 5, "r5", {{"card", {{"title", "x"}, {"subtitle", ""}, {"options", {"Allow"}}}}})},
        {ada, StoreFixtures::message("text", "bot", "text", 6)},
    };
    // Two of the six pairs remain. Answered, dismissed, without a requestId and plain text are
    // dropped, while "dismissed": false still counts as waiting.
    const QList<ApprovalAlertCard> cards = ApprovalAlertCard::from(pairs);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0], (ApprovalAlertCard{u"open"_qs, u"Ada"_qs, u"t1"_qs, u"Run it?"_qs, true}));
    EXPECT_EQ(cards[1].id, u"undismissed"_qs);
    EXPECT_EQ(cards[1].title, u"y"_qs);
}

// Follows ids through their whole life. Card a is seen in pass 0 and so is not posted in later
// passes; it leaves in pass 5, is forgotten, and is posted when it returns in pass 8. Card m is
// muted when first seen and stays unposted even after its notifications are turned on.
TEST(ApprovalAlertPlanner, eachCardIsConsideredOnceWhileItStaysOpen)
{
    // The first three members are the arguments of update and the last three the expected plan. A
    // badge without a value means that no card is open.
    struct Step {
        QList<ApprovalAlertCard> open;
        bool active;
        std::optional<QString> visible;
        QStringList posted;
        Ids withdrawn;
        std::optional<QString> badge;
    };
    // One planner through a sequence of passes; each row is one pass.
    const std::vector<Step> steps = {
        // Active on the card's thread: seen, not posted, still counted.
        {{card(u"a"_qs, u"t1"_qs)}, true, u"t1"_qs, {}, {}, u"1"_qs},
        // Leaving the thread or going to the background does not post it later.
        {{card(u"a"_qs, u"t1"_qs)}, false, std::nullopt, {}, {}, u"1"_qs},
        // Inactive: a card of the visible thread is posted; a muted teammate's is counted, never posted.
        {{card(u"a"_qs), card(u"b"_qs, u"t1"_qs), card(u"m"_qs, u"t2"_qs, false)},
         false,
         u"t1"_qs,
         {u"b"_qs},
         {},
         u"3"_qs},
        // Turning the teammate's notifications on while its card stays open changes nothing.
        {{card(u"a"_qs), card(u"b"_qs, u"t1"_qs), card(u"m"_qs, u"t2"_qs, true)},
         false,
         std::nullopt,
         {},
         {},
         u"3"_qs},
        // Active with no visible thread: every new card is posted; the same id twice yields one alert.
        {{card(u"a"_qs), card(u"b"_qs), card(u"m"_qs, u"t2"_qs), card(u"z"_qs, u"t3"_qs),
          card(u"c"_qs, u"t3"_qs), card(u"z"_qs, u"t3"_qs)},
         true,
         std::nullopt,
         {u"z"_qs, u"c"_qs},
         {},
         u"6"_qs},
        // Answered cards leave: posted ones are withdrawn in ascending order, unposted ones are not.
        {{card(u"m"_qs, u"t2"_qs)}, false, std::nullopt, {}, {u"b"_qs, u"c"_qs, u"z"_qs}, u"1"_qs},
        // An id that left and returns is new again.
        {{card(u"m"_qs, u"t2"_qs), card(u"b"_qs)}, false, std::nullopt, {u"b"_qs}, {}, u"2"_qs},
        {{}, false, std::nullopt, {}, {u"b"_qs}, std::nullopt},
        {{card(u"a"_qs)}, false, std::nullopt, {u"a"_qs}, {}, u"1"_qs},
    };
    // Made outside the loop, because each pass depends on what the earlier ones left in seen and
    // delivered.
    ApprovalAlertPlanner planner;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        const ApprovalAlertPlan plan = planner.update(s.open, s.active, s.visible);
        // Posts keep the order of the open cards, z before c in pass 4, while withdrawals are
        // sorted: b, c, z in pass 5.
        EXPECT_EQ(postedIds(plan), s.posted) << "pass " << i;
        EXPECT_EQ(plan.withdraw, s.withdrawn) << "pass " << i;
        // The badge counts entries, not distinct ids: pass 4 lists six cards with z twice and
        // expects 6.
        EXPECT_EQ(plan.badge, s.badge) << "pass " << i;
        // Only ids of cards open in this pass are remembered.
        for (const QString &id : planner.seen + planner.delivered)
            EXPECT_TRUE(std::any_of(s.open.begin(), s.open.end(), [&](const auto &c) { return c.id == id; }))
                << "pass " << i << " keeps " << id.toStdString();
    }
}

TEST(ApprovalAlertPlanner, alertTextsAndBodyCuts)
{
    // Three emoji of two UTF-16 units and two joiners make 8 units that must count as one
    // character and must not be split by a cut.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs; // one user-perceived character
    // 178 letters, one accented e of two code points and one family make 180 characters, though
    // QString::size() is 188. That is the longest body left whole.
    const QString of180 = QString(178, u'x') + u"e\u0301"_qs + family;
    const QString of181 = QString(179, u'y') + family + u'z';
    struct Case {
        QString title;
        QString body;
    };
    // Spaces are trimmed before the length is measured. 181 characters are cut to 179 plus an
    // ellipsis, 180 again: in the last row 178 letters and one family stay, and the second family
    // goes with the exclamation mark. A title that is blank after trimming gets the fixed
    // sentence.
    const std::vector<Case> cases = {
        {u"  Delete build/\n"_qs, u"Delete build/"_qs},
        {u" \n\t\u3000 "_qs, u"Open Tarsel to review the request."_qs},
        {u""_qs, u"Open Tarsel to review the request."_qs},
        {of180, of180},
        {u"\n"_qs + of181 + u"  "_qs, QString(179, u'y') + u'\u2026'},
        {QString(178, u'w') + family + family, QString(178, u'w') + family + family},
        {QString(178, u'w') + family + family + u'!', QString(178, u'w') + family + u'\u2026'},
    };
    for (const Case &c : cases) {
        // The id is the same in each case, so a shared planner would post for the first case
        // alone.
        ApprovalAlertPlanner planner;
        const ApprovalAlertPlan plan =
            planner.update({ApprovalAlertCard{u"id"_qs, u"Ada Byron"_qs, u"t"_qs, c.title, true}}, false, {});
        ASSERT_EQ(plan.post.size(), 1);
        EXPECT_EQ(plan.post[0],
                  (ApprovalAlert{u"id"_qs, u"t"_qs, u"Ada Byron needs your approval"_qs, c.body}))
            << c.title.size();
    }
}

// Counts of zero and below give no badge, 1 to 99 give the number, and from 100 on it stays at
// 99+.
TEST(ApprovalAlertPlanner, badgeCounts)
{
    const std::vector<std::pair<qsizetype, std::optional<QString>>> cases = {
        {-1, std::nullopt}, {0, std::nullopt}, {1, u"1"_qs},     {7, u"7"_qs},
        {99, u"99"_qs},     {100, u"99+"_qs},  {1000, u"99+"_qs}};
    for (const auto &[count, badge] : cases)
        EXPECT_EQ(ApprovalAlertPlanner::badge(count), badge) << count;

    // The plan counts every open card, muted and suppressed ones too.
    QList<ApprovalAlertCard> open;
    // Half of these cards are muted, and the pass below is active on their thread, so nothing is
    // posted and yet all 100 are counted.
    for (int i = 0; i < 100; ++i)
        open.append(card(QString::number(i), u"t1"_qs, i % 2 == 0));
    ApprovalAlertPlanner planner;
    const ApprovalAlertPlan plan = planner.update(open, true, u"t1"_qs);
    EXPECT_TRUE(plan.post.isEmpty());
    EXPECT_EQ(plan.badge, u"99+"_qs);
}

TEST(ApprovalAlertPlanner, resetWithdrawsEverythingDeliveredAndForgets)
{
    ApprovalAlertPlanner planner;
    // The cards are posted as m3, m1, m2 but withdrawn as m1, m2, m3. The muted one was seen
    // without being posted, so reset does not withdraw it.
    const QList<ApprovalAlertCard> open = {card(u"m3"_qs), card(u"m1"_qs), card(u"quiet"_qs, u"t1"_qs, false),
                                           card(u"m2"_qs)};
    ASSERT_EQ(postedIds(planner.update(open, false, {})), (QStringList{u"m3"_qs, u"m1"_qs, u"m2"_qs}));

    EXPECT_EQ(planner.reset(), (ApprovalAlertPlan{{}, {u"m1"_qs, u"m2"_qs, u"m3"_qs}, std::nullopt}));
    EXPECT_TRUE(planner.seen.isEmpty());
    EXPECT_TRUE(planner.delivered.isEmpty());
    // With nothing delivered any more, a second reset asks for nothing.
    EXPECT_EQ(planner.reset(), ApprovalAlertPlan{});

    // The same cards are new again, under the same rules.
    const ApprovalAlertPlan again = planner.update(open, true, u"t1"_qs);
    EXPECT_TRUE(again.post.isEmpty());
    // The count comes from the cards of this pass, so the reset before it does not lower it.
    EXPECT_EQ(again.badge, u"4"_qs);
}

} // namespace
