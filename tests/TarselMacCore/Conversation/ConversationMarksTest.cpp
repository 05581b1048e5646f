// Read marks and the welcome question over a live session on a fake server client: which conversation
// is marked read and when, and how an answer to a new teammate's welcome question goes out.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include "TarselMacCore/Conversation/ReadMarks.h"
#include "TarselMacCore/Conversation/WelcomeQuestion.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using nlohmann::json;
using StoreFixtures::bot;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Message;
using Phase = WelcomeQuestion::State::Phase;

using MarksTransport = WithConversationMarks<FakeSessionTransport>;

struct Session {
    ManualSleeper sleeper;
    std::shared_ptr<MarksTransport> transport = std::make_shared<MarksTransport>();
    std::unique_ptr<LiveSessionModel> live;

    explicit Session(Fleet fleet)
    {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [this](const ZerezuvAccount &) { return transport->contracts(); };
        collaborators.sleep = sleeper.sleeper();
        collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        transport->rosterReplies.push_back(std::move(fleet));
        live->connect(ZerezuvAccount{"http://127.0.0.1:3000", "better-auth.session_token", "s", "u1"});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !transport->streams.empty(); }));
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void frame(const json &value)
    {
        transport->streams.back()->frame(value);
        settle();
    }
    void botUnread(const char *id, const char *threadId, bool unread)
    {
        frame({{"kind", "bot"}, {"bot", bot(id, threadId, {{"unread", unread}}).toJson()}});
    }
};

TEST(ReadMarks, theConversationInFrontIsMarkedReadOnceWhileItIsUnread)
{
    Session s(Fleet{{bot("b1", "t1", {{"unread", true}}), bot("b2", "t2", {{"unread", true}})},
                    {room("g1", "tg", {{"unread", true}})}});
    ReadMarks marks(s.live.get());
    s.transport->marksGate = Gate{};

    // Nothing is in front: nothing is marked, whatever is unread.
    marks.setShown(std::nullopt);
    s.settle();
    EXPECT_TRUE(s.transport->marksCalls.isEmpty());

    marks.setShown(u"t1"_qs);
    s.settle();
    EXPECT_EQ(s.transport->marksCalls, QStringList{u"read bot b1"_qs});
    // Other changes while the mark is on its way send no second one.
    s.botUnread("b2", "t2", true);
    marks.setShown(u"t1"_qs);
    s.settle();
    EXPECT_EQ(s.transport->marksCalls.size(), 1);

    // The server clears the mark and says so on the stream; a reply that came meanwhile is marked again.
    s.botUnread("b1", "t1", true);
    s.transport->marksGate->open();
    s.settle();
    EXPECT_EQ(s.transport->marksCalls, (QStringList{u"read bot b1"_qs, u"read bot b1"_qs}));
    s.botUnread("b1", "t1", false);
    EXPECT_EQ(s.transport->marksCalls.size(), 2);

    // A new reply while the conversation is in front is read at once; rooms are marked as rooms.
    s.transport->marksGate.reset();
    s.botUnread("b1", "t1", true);
    EXPECT_EQ(s.transport->marksCalls.last(), u"read bot b1"_qs);
    EXPECT_EQ(s.transport->marksCalls.size(), 3);
    marks.setShown(u"tg"_qs);
    s.settle();
    EXPECT_EQ(s.transport->marksCalls.last(), u"read room g1"_qs);
    // A read conversation and a thread nobody has send nothing.
    const qsizetype before = s.transport->marksCalls.size();
    s.botUnread("b1", "t1", false);
    marks.setShown(u"t1"_qs);
    marks.setShown(u"nobody"_qs);
    s.settle();
    EXPECT_EQ(s.transport->marksCalls.size(), before);
}

TEST(ReadMarks, aFailedMarkWaitsUntilTheConversationIsShownAgain)
{
    Session s(Fleet{{bot("b1", "t1", {{"unread", true}})}, {}});
    ReadMarks marks(s.live.get());
    s.transport->marksFailures.push_back(std::make_exception_ptr(TarselTransportError::server(500)));
    marks.setShown(u"t1"_qs);
    s.settle();
    EXPECT_EQ(s.transport->marksCalls.size(), 1);
    // The fleet changes, the thread stays in front: no retry in a loop.
    s.botUnread("b1", "t1", true);
    EXPECT_EQ(s.transport->marksCalls.size(), 1);
    // Shown anew (the user came back to it): one more try, which succeeds.
    marks.setShown(std::nullopt);
    marks.setShown(u"t1"_qs);
    s.settle();
    EXPECT_EQ(s.transport->marksCalls.size(), 2);
}

TEST(ReadMarkTarget, theOwnerOfAThreadWithSomethingUnread)
{
    const Fleet fleet{{bot("b1", "shared", {{"unread", true}}), bot("b2", "t2")},
                      {room("g1", "shared", {{"unread", true}}), room("g2", "tg2", {{"unread", true}})}};
    using Kind = ReadMarkTarget::Kind;
    EXPECT_EQ(ReadMarkTarget::unreadOwner(fleet, u"shared"_qs), (ReadMarkTarget{Kind::teammate, u"b1"_qs}));
    EXPECT_EQ(ReadMarkTarget::unreadOwner(fleet, u"tg2"_qs), (ReadMarkTarget{Kind::room, u"g2"_qs}));
    EXPECT_EQ(ReadMarkTarget::unreadOwner(fleet, u"t2"_qs), std::nullopt) << "read";
    EXPECT_EQ(ReadMarkTarget::unreadOwner(fleet, QString()), std::nullopt);
}

// A new teammate's conversation as the server starts it: the greeting, then the welcome question.
Fleet newTeammate()
{
    auto scout = bot("b1", "t1", {{"name", "Scout"}});
    scout.messages = QList<Message>{
        StoreFixtures::message("g1", "bot", "text", 1, {{"text", "Hey \u2014 I'm Scout. Nice to meet you."}}),
        StoreFixtures::message("w1", "bot", "options", 2,
                               {{"parentId", "g1"}, {"card", StoreFixtures::seedCardJson()}}),
    };
    return Fleet{{scout}, {}};
}

TEST(WelcomeQuestion, theWaitingCardIsTheRecognisedUnansweredOne)
{
    QList<Message> thread = newTeammate().bots.first().messages.value();
    ASSERT_TRUE(WelcomeQuestion::waitingCardIn(thread));
    EXPECT_EQ(WelcomeQuestion::waitingCardIn(thread)->id, u"w1"_qs);

    QList<Message> answered = thread;
    answered[1].card->answered = u"Life admin"_qs;
    answered[1].card->seedAnswer =
        ZuzodozizOrir::SeedAnswerReceipt{u"u1"_qs, 0, ZuzodozizOrir::SeedAnswerStatus::recorded, {}};
    EXPECT_EQ(WelcomeQuestion::waitingCardIn(answered), std::nullopt);
    QList<Message> dismissed = thread;
    dismissed[1].card->dismissed = true;
    EXPECT_EQ(WelcomeQuestion::waitingCardIn(dismissed), std::nullopt);
    // A card of another purpose, or one whose texts differ from the welcome question's, is not it.
    QList<Message> other = thread;
    other[1].card->purpose = u"survey"_qs;
    EXPECT_EQ(WelcomeQuestion::waitingCardIn(other), std::nullopt);
    QList<Message> reworded = thread;
    reworded[1].card->title = u"What do you mostly want help with ?"_qs;
    EXPECT_EQ(WelcomeQuestion::waitingCardIn(reworded), std::nullopt);
    EXPECT_EQ(WelcomeQuestion::waitingCardIn({}), std::nullopt);
    // The user wrote to the teammate without answering: the conversation has begun, the card folds away.
    // A reply of the teammate alone does not do that.
    QList<Message> replied = thread;
    replied << StoreFixtures::message("r1", "bot", "text", 3, {{"text", "Anything else?"}});
    EXPECT_TRUE(WelcomeQuestion::waitingCardIn(replied));
    QList<Message> talkedOn = replied;
    talkedOn << StoreFixtures::message("u1", "user", "text", 4, {{"text", "Can you book a table?"}});
    EXPECT_EQ(WelcomeQuestion::waitingCardIn(talkedOn), std::nullopt);
}

TEST(WelcomeQuestion, anAnswerGoesOutOnceAndTheTeammateTakesItUp)
{
    Session s(newTeammate());
    WelcomeQuestion question(s.live.get());
    const ZuzodozizOrir::Bot scout = s.live->fleet().bots.first();
    const std::optional<Message> card = question.waitingCard(scout);
    ASSERT_TRUE(card);
    s.transport->cards.insert(card->id, *card);

    s.transport->marksGate = Gate{};
    auto answering = question.answer(scout, *card, u"Work & projects"_qs);
    EXPECT_EQ(question.state(u"w1"_qs).phase, Phase::sending);
    EXPECT_EQ(question.state(u"w1"_qs).chosen, u"Work & projects"_qs);
    // A second press while it is on its way sends nothing.
    auto again = question.answer(scout, *card, u"Life admin"_qs);
    s.transport->marksGate->open();
    TestSupport::runTask(std::move(answering));
    TestSupport::runTask(std::move(again));
    EXPECT_EQ(s.transport->marksCalls,
              (QStringList{u"answer b1 w1 t1 Work & projects"_qs, u"start b1 w1 t1 0"_qs}));
    EXPECT_EQ(question.state(u"w1"_qs).phase, Phase::idle);
    // Confirmed: the card no longer waits, even before its answered copy arrives on the stream.
    EXPECT_EQ(question.waitingCard(scout), std::nullopt);
    auto third = question.answer(scout, *card, u"Life admin"_qs);
    TestSupport::runTask(std::move(third));
    EXPECT_EQ(s.transport->marksCalls.size(), 2);
}

TEST(WelcomeQuestion, failuresSayWhatHappenedAndLeaveTheCardToAnswer)
{
    Session s(newTeammate());
    WelcomeQuestion question(s.live.get());
    const ZuzodozizOrir::Bot scout = s.live->fleet().bots.first();
    const Message card = *question.waitingCard(scout);
    s.transport->cards.insert(card.id, card);

    const struct {
        std::exception_ptr failure;
        QString sentence;
    } cases[] = {
        {std::make_exception_ptr(
             TarselTransportError::server(409, u"This welcome question was already answered."_qs)),
         u"The request was not accepted. This welcome question was already answered."_qs},
        {std::make_exception_ptr(TarselTransportError::server(400)), u"The request was not accepted."_qs},
        {std::make_exception_ptr(TarselTransportError::unreadable()),
         u"Tarsel could not confirm your answer. Check the conversation before answering again."_qs},
        {std::make_exception_ptr(TarselTransportError::server(503)),
         u"The server could not save your answer. Try again."_qs},
    };
    for (const auto &c : cases) {
        s.transport->marksFailures.push_back(c.failure);
        auto answering = question.answer(scout, card, u"Life admin"_qs);
        TestSupport::runTask(std::move(answering));
        EXPECT_EQ(question.state(card.id).phase, Phase::failed);
        EXPECT_EQ(question.state(card.id).message, c.sentence);
        EXPECT_TRUE(question.waitingCard(scout)) << "still there to answer";
    }
    // A reply about another version of the card is no confirmation.
    s.transport->cards[card.id].card->options[0] = u"Work"_qs;
    auto mismatched = question.answer(scout, card, u"Life admin"_qs);
    TestSupport::runTask(std::move(mismatched));
    EXPECT_EQ(question.state(card.id).message,
              u"Tarsel could not confirm your answer. Check the conversation before answering again."_qs);
    EXPECT_FALSE(s.transport->marksCalls.join(u'|').contains(u"start"_qs)) << "nothing starts unconfirmed";

    // Blank answers never go out.
    const qsizetype calls = s.transport->marksCalls.size();
    auto blank = question.answer(scout, card, u" \u00A0 "_qs);
    TestSupport::runTask(std::move(blank));
    EXPECT_EQ(s.transport->marksCalls.size(), calls);
}

} // namespace
