/*
 * Drives PrototypeModel through its public calls and reads the result back, without an event loop
 * or real time. makeModel() supplies the sample fleet with a fixed clock and hand-fired tickers;
 * two tests also construct a model from their own data to reach fleets the sample does not offer.
 * The selection is the shared state: it decides which thread selectedMessages(),
 * pendingCardMessage(), sendDraft() and answerPendingCard() work on, so it has to be set before
 * them.
 */
#include "TarselMacCore/Demo/PrototypeModel.h"

#include "FakeTicker.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMacCore;
using ZuzodozizOrir::Message;

namespace {

// The ticker factory installed here captures the address of `tickers`, so callers declare their
// FakeTickers before the model and it outlives the model. The clock returns the same value each
// time, which lets tests compare time stamps exactly.
std::unique_ptr<PrototypeModel> makeModel(FakeTickers &tickers)
{
    auto model = PrototypeModel::fixture();
    tickers.install(*model);
    return model;
}

QStringList ids(const QList<Message> &messages)
{
    QStringList result;
    for (const auto &message : messages)
        result << message.id;
    return result;
}

} // namespace

TEST(PrototypeModel, FreshModelOpensTodayWithScoutSelected)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    EXPECT_EQ(model->destination(), ViewDestination::today);
    EXPECT_EQ(model->selection(), ConversationSelection::bot("bot-scout"));
    EXPECT_EQ(model->selectedThreadId(), "thread-scout");
    EXPECT_EQ(model->selectedMessages().size(), 6);
    ASSERT_TRUE(model->pendingCardMessage());
    EXPECT_EQ(model->pendingCardMessage()->id, "m-approve");
    // value() returns an empty list for a missing key too, so this shows only that there are no
    // messages; the contains() check on the ledger thread shows that a thread without messages
    // still has an entry.
    EXPECT_TRUE(model->transcripts().value("thread-quill").isEmpty());
    EXPECT_TRUE(model->transcripts().contains("thread-ledger"));
    EXPECT_TRUE(model->contextPanelVisible());
    EXPECT_EQ(model->appearance(), Appearance::system);
    EXPECT_EQ(model->includedBlockCount(), 3);
}

TEST(PrototypeModel, RoomSelectionShowsTheTwoRoomMessages)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setSelection(ConversationSelection::room("room-1"));
    EXPECT_EQ(model->selectedThreadId(), "thread-room");
    const auto messages = model->selectedMessages();
    ASSERT_EQ(ids(messages), QStringList({"r-1", "r-2"}));
    EXPECT_EQ(messages[0].role, Message::Role::user);
    EXPECT_EQ(messages[1].role, Message::Role::bot);
    EXPECT_EQ(messages[1].text, "I will pick this up after the changelog is committed.");
    EXPECT_FALSE(model->pendingCardMessage());
}

TEST(PrototypeModel, UnknownSelectionHasNoThreadAndKeepsTheDraft)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    // The selection is accepted although no teammate has this id. The thread lookup then yields
    // nothing, and sendDraft() refuses without clearing the draft, so the typed text is not lost.
    model->setSelection(ConversationSelection::bot("nobody"));
    model->setDraft("hello");
    EXPECT_FALSE(model->selectedThreadId());
    EXPECT_TRUE(model->selectedMessages().isEmpty());
    EXPECT_FALSE(model->pendingCardMessage());
    EXPECT_FALSE(model->sendDraft());
    EXPECT_EQ(model->draft(), "hello");
    EXPECT_TRUE(model->sends().isEmpty());
}

TEST(PrototypeModel, EmptyModelSelectsNothing)
{
    // Without teammates the selection falls back to a room with a null id, and
    // startNewConversation() has no teammate to copy.
    PrototypeModel model({}, {}, FixtureFleet::standard());
    EXPECT_EQ(model.selection(), ConversationSelection::room(QString()));
    EXPECT_FALSE(model.selectedThreadId());
    EXPECT_FALSE(model.startNewConversation());
}

TEST(PrototypeModel, SendsAreTrimmedAndNumberedAcrossConversations)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    // A draft of white space alone is refused and left as typed. It uses up no number either: the
    // next send is still local-1.
    model->setDraft(" \n\t ");
    EXPECT_FALSE(model->sendDraft());
    EXPECT_EQ(model->draft(), " \n\t ");

    model->setDraft("  first\n");
    const auto first = model->sendDraft();
    ASSERT_TRUE(first);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*first, (LocalSend{"local-1", "first", 1}));
    EXPECT_TRUE(model->draft().isEmpty());
    const auto scout = model->selectedMessages();
    EXPECT_EQ(scout.last().id, "local-1");
    EXPECT_EQ(scout.last().role, Message::Role::user);
    EXPECT_EQ(scout.last().text, "first");
    EXPECT_EQ(scout.last().at, 1725000000000.0);

    model->setSelection(ConversationSelection::room("room-1"));
    model->setDraft("second");
    // One counter serves the whole model: the room gets 2 and Quill 3, though each is the first
    // send in its thread.
    EXPECT_EQ(model->sendDraft(), (LocalSend{"local-2", "second", 2}));
    model->setSelection(ConversationSelection::bot("bot-quill"));
    model->setDraft("third");
    EXPECT_EQ(model->sendDraft(), (LocalSend{"local-3", "third", 3}));
    EXPECT_EQ(ids(model->selectedMessages()), QStringList({"local-3"}));
    EXPECT_EQ(model->sends().size(), 3);
}

TEST(PrototypeModel, NewConversationsAreLocalPinnedCopiesInFront)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setDraft("left over");
    QSignalSpy fleetSpy(model.get(), &PrototypeModel::fleetChanged);
    EXPECT_EQ(model->startNewConversation(), "local-demo-thread-1");
    EXPECT_EQ(fleetSpy.count(), 1);
    const auto &first = model->fleet().bots.first();
    EXPECT_EQ(first.id, "local-demo-conversation-1");
    EXPECT_EQ(first.name, "New conversation");
    EXPECT_EQ(first.title, "New conversation");
    EXPECT_EQ(first.description, "Local sample conversation");
    EXPECT_EQ(first.pinned, true);
    EXPECT_EQ(first.busy, false);
    EXPECT_EQ(first.color, "blue"); // the template's
    EXPECT_EQ(first.createdAt, 1725000000000.0);
    EXPECT_EQ(model->selection(), ConversationSelection::bot("local-demo-conversation-1"));
    EXPECT_EQ(model->destination(), ViewDestination::conversations);
    EXPECT_TRUE(model->draft().isEmpty());
    EXPECT_TRUE(model->selectedMessages().isEmpty());
    EXPECT_TRUE(model->transcripts().contains("local-demo-thread-1"));

    // The first copy carries no number in its name, the second does. Three sample teammates plus
    // two copies make five, and with both copies in front Scout has moved from index 0 to 2.
    EXPECT_EQ(model->startNewConversation(), "local-demo-thread-2");
    EXPECT_EQ(model->fleet().bots.first().name, "New conversation 2");
    EXPECT_EQ(model->fleet().bots.size(), 5);
    EXPECT_EQ(model->fleet().bots[2].id, "bot-scout");
}

TEST(PrototypeModel, NewConversationNeedsATeammateThatIsNotLocal)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->startNewConversation();
    ZuzodozizOrir::Fleet onlyLocal;
    // This fleet holds just the local copy. A copy is not accepted as the template for another, so
    // the call returns nothing and the fleet stays as passed in.
    onlyLocal.bots = {model->fleet().bots.first()};
    PrototypeModel local(onlyLocal, {}, FixtureFleet::standard());
    EXPECT_FALSE(local.startNewConversation());
    EXPECT_EQ(local.fleet(), onlyLocal);
}

TEST(PrototypeModel, AnsweringOrDismissingTheCardEndsItsWait)
{
    // A set option stands for an answer, an empty one for a dismissal. Answering fills answered
    // and leaves dismissed unset; dismissing does the opposite. Either way the card's message
    // stays in the thread, so the count remains 6.
    for (const std::optional<QString> &option :
         {std::optional<QString>("Always allow"), std::optional<QString>()}) {
        FakeTickers tickers;
        auto model = makeModel(tickers);
        model->answerPendingCard(option);
        const auto messages = model->selectedMessages();
        ASSERT_EQ(messages.size(), 6);
        const auto &card = messages.last().card;
        ASSERT_TRUE(card);
        EXPECT_EQ(card->answered, option);
        EXPECT_EQ(card->dismissed, option ? std::nullopt : std::optional<bool>(true));
        EXPECT_FALSE(model->pendingCardMessage());
        EXPECT_FALSE(model->streaming());
    }
}

TEST(PrototypeModel, AnsweringWithoutAPendingCardChangesNothing)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setSelection(ConversationSelection::room("room-1"));
    const auto before = model->transcripts();
    model->answerPendingCard(QStringLiteral("Deny"));
    EXPECT_EQ(model->transcripts(), before);
}

TEST(PrototypeModel, PlanAndMemoryOperations)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    const auto plan = model->plan();
    model->toggleBlock(1);
    EXPECT_EQ(model->includedBlockCount(), 2);
    model->toggleBlock(1);
    EXPECT_EQ(model->plan(), plan);
    // The spy starts after the two valid toggles, so it counts just the calls with index 9. The
    // plan has blocks 0 to 2, so those calls must not emit planChanged.
    QSignalSpy planSpy(model.get(), &PrototypeModel::planChanged);
    model->toggleBlock(9);
    model->setBlockTime(9, "10:00");
    EXPECT_EQ(planSpy.count(), 0);
    model->setBlockTime(2, "15:15");
    EXPECT_EQ(model->plan()[2].start, "15:15");

    // The remaining memories keep the ids 1 and 2; a removal does not renumber them.
    model->forgetMemory(0);
    ASSERT_EQ(model->memories().size(), 2);
    EXPECT_EQ(model->memories()[0].id, 1);
    EXPECT_EQ(model->memories()[1].id, 2);
    model->resetMemories();
    EXPECT_EQ(model->memories(), FixtureFleet::standard().memories);
}
