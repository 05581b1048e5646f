/*
 * Drives one approval card on its own, with no conversation around it, and checks which buttons it
 * offers and what it hands over when one is clicked. A click only records an entry in the fake
 * answers. The card locks later, when a test stores an answer state for its teammate and message
 * and then calls refresh(). The first test follows the edit path from reading to a locked
 * revision, and the second covers plain options and which stored answers count as this card's.
 */
#include "ConversationViewFakes.h"

#include "TarselMac/Conversation/ApprovalViews.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace ConversationViewFakes;
using namespace TarselMac;
using namespace TarselMacCore;

ZuzodozizOrir::Message request(const char *id, const char *requestId, const char *subtitle)
{
    return ZuzodozizOrir::Message::fromJson(approvalRequestJson(id, requestId, subtitle));
}

// One card of Pilot's, over answers the test records and sets.
struct Card {
    // Declared before the card because the card is built from its links; members are destroyed in
    // reverse order, so the card goes first while the answers still exist.
    Answers answers;
    ZuzodozizOrir::Bot pilot = StoreFixtures::bot("b1", "t1", {{"name", "Pilot"}});
    ZuzodozizOrir::Message message;
    std::unique_ptr<LiveApprovalCard> card;

    // The card is built from the member `message`, since `shown` has already been moved from by
    // then. This relies on `message` being declared before `card`.
    explicit Card(ZuzodozizOrir::Message shown)
        : message(std::move(shown))
        , card(std::make_unique<LiveApprovalCard>(answers.links(), pilot, message))
    {
        card->resize(700, 300);
        card->show();
        settle();
    }
    QPushButton *button(const QString &name) const { return card->findChild<QPushButton *>(name); }
    QPlainTextEdit *field() const { return card->findChild<QPlainTextEdit *>(u"approval-edit-field"_qs); }
};

TEST(LiveApprovalCard, stagesOfTheCardOnScreen)
{
    Card c(request("c1", "r1", "rm -rf build"));
    EXPECT_EQ(visibleButtons(c.card.get()), (QStringList{u"Allow"_qs, u"Deny"_qs, u"Edit…"_qs}));
    EXPECT_TRUE(c.button(u"approval-option-Allow"_qs)->property("prominent").toBool());
    EXPECT_FALSE(c.button(u"approval-option-Deny"_qs)->property("prominent").toBool()) << "Deny is bordered";
    EXPECT_EQ(labelText(c.card.get(), u"approval-subtitle"_qs), u"rm -rf build"_qs);
    EXPECT_EQ(labelText(c.card.get(), u"approval-tool"_qs), u"run_command"_qs);

    c.button(u"approval-edit-toggle"_qs)->click();
    // The pointer is used again after the submit and the refresh below, so the card has to keep
    // this same field widget through all its stages.
    QPlainTextEdit *field = c.field();
    ASSERT_TRUE(field->isVisibleTo(c.card.get()));
    EXPECT_EQ(field->toPlainText(), u"rm -rf build"_qs);
    EXPECT_FALSE(c.card->findChild<QLabel *>(u"approval-subtitle"_qs)->isVisibleTo(c.card.get()));
    EXPECT_EQ(labelText(c.card.get(), u"approval-edit-hint"_qs),
              u"Change the text to ask for something different. Deny still refuses outright."_qs);
    EXPECT_EQ(visibleButtons(c.card.get()), (QStringList{u"Allow"_qs, u"Deny"_qs, u"Undo edit"_qs}));

    // Once the text differs from the request, Allow disappears and the submit button takes its
    // place, while Deny stays. With "rm -rf build" changed to "rm -rf build/tmp", there is no
    // button left that would allow the old command.
    field->setPlainText(u"rm -rf build/tmp"_qs);
    EXPECT_EQ(visibleButtons(c.card.get()),
              (QStringList{u"Deny"_qs, u"Ask for this instead"_qs, u"Undo edit"_qs}));
    EXPECT_TRUE(labelText(c.card.get(), u"approval-edit-hint"_qs)
                    .contains(u"Pilot is asked to request exactly this"_qs));

    // Asking instead hands the session a denial with the edit (what the session sends of it is the
    // session's own test); once the answer is on its way the card locks in that stage.
    c.button(u"approval-edit-submit"_qs)->click();
    ASSERT_EQ(c.answers.sent.size(), 1);
    const Answers::Sent &sent = c.answers.sent[0];
    EXPECT_EQ(sent.botId, u"b1"_qs);
    EXPECT_EQ(sent.cardId, u"c1"_qs);
    EXPECT_FALSE(sent.option) << "a revision, not one of the options";
    ASSERT_TRUE(sent.revision);
    // The revision carries the original text first and the edited text second.
    EXPECT_EQ(*sent.revision, (ApprovalRevision{u"rm -rf build"_qs, u"rm -rf build/tmp"_qs}));
    ASSERT_TRUE(sent.revision->message());
    EXPECT_TRUE(sent.revision->message()->endsWith(u"\nrm -rf build/tmp"_qs));
    EXPECT_EQ(visibleButtons(c.card.get()),
              (QStringList{u"Deny"_qs, u"Ask for this instead"_qs, u"Undo edit"_qs}))
        << "nothing locks before the answer state says so";

    // Storing the state does not redraw the card here; the refresh that follows makes it read the
    // state.
    c.answers.setState(c.pilot, c.message, ApprovalResponseState{ApprovalResponseState::Kind::sending, {}});
    c.card->refresh();
    EXPECT_EQ(
        visibleButtons(c.card.get()),
        (QStringList{u"Deny (locked)"_qs, u"Ask for this instead (locked)"_qs, u"Undo edit (locked)"_qs}));
    EXPECT_TRUE(field->isReadOnly());
}

TEST(LiveApprovalCard, anOptionIsHandedOnAndAnyAnswerLocksEveryButton)
{
    // The answer of another request, or of the same request in another thread, locks nothing.
    Card c(request("c1", "r1", "ls"));
    // Both stored answers miss this card by one part of the match: the first has its thread t1 but
    // request r2, the second its request r1 but thread t9.
    c.answers.setState(c.pilot, request("c2", "r2", "ls"), ApprovalResponseState{});
    ZuzodozizOrir::Bot elsewhere = c.pilot;
    elsewhere.threadId = u"t9"_qs;
    c.answers.setState(elsewhere, c.message, ApprovalResponseState{});
    c.card->refresh();
    EXPECT_EQ(visibleButtons(c.card.get()), (QStringList{u"Allow"_qs, u"Deny"_qs, u"Edit…"_qs}));

    c.button(u"approval-option-Deny"_qs)->click();
    ASSERT_EQ(c.answers.sent.size(), 1);
    EXPECT_EQ(c.answers.sent[0].option, u"Deny"_qs);
    EXPECT_EQ(c.answers.sent[0].cardId, u"c1"_qs);
    EXPECT_FALSE(c.answers.sent[0].revision);

    // Each state replaces the one before on the same card. Even a retryable failure keeps the
    // buttons locked, so a second, different answer cannot be given from the card.
    for (const auto kind : {ApprovalResponseState::Kind::answered, ApprovalResponseState::Kind::retryable,
                            ApprovalResponseState::Kind::unavailable}) {
        c.answers.setState(c.pilot, c.message, ApprovalResponseState{kind, u"text"_qs});
        c.card->refresh();
        EXPECT_EQ(visibleButtons(c.card.get()),
                  (QStringList{u"Allow (locked)"_qs, u"Deny (locked)"_qs, u"Edit… (locked)"_qs}))
            << int(kind);
    }
}

} // namespace
