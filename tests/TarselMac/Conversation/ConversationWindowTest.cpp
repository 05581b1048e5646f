// The conversation pane in a real window over a scripted session: a teammate's conversation with a reply
// growing in, its approval card, the composer with a draft and an attachment, the answer's status, a room,
// and the welcome of an account without a teammate. Grabs of each go to the screenshot folder.
#include "../AccessibleTree.h"
#include "ConversationFixture.h"
#include "WindowShots.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Conversation/SendStatusRows.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMac/Conversation/WelcomeQuestionCard.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "support/WindowStill.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::messageJson;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;

Fleet team()
{
    auto pilot =
        bot("b1", "t1", {{"name", "Pilot"}, {"title", "Researcher"}, {"color", "orange"}, {"busy", true}});
    pilot.messages = QList<ZuzodozizOrir::Message>{
        StoreFixtures::message("m1", "user", "text", 1, {{"text", "Can you tidy the projects folder?"}}),
        StoreFixtures::message(
            "m2", "bot", "text", 2,
            {{"text", "Sure. First I'll see what is there, then propose what to remove."}}),
        StoreFixtures::message("m3", "user", "text", 3, {{"text", "Keep anything from this year."}}),
    };
    auto scout = bot("b2", "t2", {{"name", "Scout"}, {"color", "green"}});
    return Fleet{{pilot, scout}, {room("g1", "tg", {{"name", "Standup"}, {"memberIds", {"b1", "b2"}}})}};
}

struct Window {
    ConnectedSession session;
    ShownConversation pane{session};
    QMainWindow &window = pane.window;
    LiveConversationView *view = pane.view;

    explicit Window(Fleet fleet, std::optional<QString> selected)
        : session(std::move(fleet), std::move(selected))
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        Session::settle();
    }
    QRect onWindow(const QWidget *widget) const
    {
        return QRect(widget->mapTo(&window, QPoint()), widget->size());
    }
};

TEST(ConversationWindow, aTeammatesConversationWithItsRowsAndComposer)
{
    Window w(team(), u"t1"_qs);
    LiveSessionModel &live = *w.session.live;

    // A reply grows in, patch by patch, and the transcript stays at its end.
    const QStringList growth{
        u"Looking"_qs, u"Looking at ~/projects now."_qs,
        u"Looking at ~/projects now. I found 14 folders; 5 have not changed since 2023."_qs};
    w.session.message("t1", messageJson("r1", "bot", "text", 10, {{"text", growth[0].toStdString()}}));
    for (const QString &text : growth) {
        w.session.patch("t1", messageJson("r1", "bot", "text", 10, {{"text", text.toStdString()}}));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return live.transcript(u"t1"_qs).last().text == text; }));
        TestSupport::deliverQueuedEvents(); // the list lays the longer text out
        EXPECT_EQ(live.transcript(u"t1"_qs).last().text, text);
        const QScrollBar *bar = w.view->transcript()->list()->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum());
    }

    // The approval card, a draft and an attachment waiting in the composer.
    w.session.message("t1", messageJson("c1", "bot", "options", 11,
                                        {{"card",
                                          {{"title", "Run a command?"},
                                           {"subtitle", "ls -la ~/projects"},
                                           {"options", {"Allow", "Deny"}},
                                           {"requestId", "r-1"},
                                           {"tool", "run_command"}}}}));
    LiveWindowState &window = *w.session.window;
    window.setDraft(u"t1"_qs, u"Also check the README while you are there."_qs);
    window.attachPaste(u"t1"_qs, u"Notes from last week:\nkeep the 2024 folders"_qs);
    Session::settle();

    LiveApprovalCard *card = w.view->approvalCard();
    ASSERT_TRUE(card);
    LiveComposer *composer = w.view->composer();
    const QRect cardRect = w.onWindow(card);
    const QRect composerRect = w.onWindow(composer);
    EXPECT_TRUE(w.window.rect().contains(cardRect));
    EXPECT_LT(cardRect.bottom(), composerRect.top());
    EXPECT_LE(card->width(), 688);
    EXPECT_LE(composer->width(), 688);
    EXPECT_NEAR(cardRect.center().x(), w.window.width() / 2, 20) << "centred across the pane";
    EXPECT_GT(composerRect.bottom(), w.window.height() - 40) << "the composer sits at the bottom";
    EXPECT_TRUE(composer->stopButton()->isVisible()) << "Pilot is working";
    EXPECT_EQ(composer->field()->toPlainText(), window.draft(u"t1"_qs));
    const QImage conversation = WindowShots::shoot(&w.window, QStringLiteral("1-teammate-conversation"));
    EXPECT_GT(WindowShots::distinctColours(conversation), 40);

    // Editing the action, then allowing the original: the card locks and the status row reports it.
    card->findChild<QPushButton *>(u"approval-edit-toggle"_qs)->click();
    WindowShots::shoot(&w.window, QStringLiteral("2-editing-the-action"));
    card->findChild<QPushButton *>(u"approval-edit-toggle"_qs)->click();
    card->findChild<QPushButton *>(u"approval-option-Allow"_qs)->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        auto *row = w.view->findChild<LiveApprovalResponseStatusRow *>();
        return row && labelText(row, u"status"_qs) == u"Answer recorded: allowed once."_qs;
    }));
    WindowShots::shoot(&w.window, QStringLiteral("3-answer-recorded"));

    // The room: its own composer spanning the pane, no rows of a teammate.
    window.setSelectedThreadId(u"tg"_qs);
    Session::settle();
    ASSERT_TRUE(w.view->roomComposer());
    EXPECT_GT(w.view->roomComposer()->width(), 688);
    EXPECT_FALSE(w.view->approvalCard());
    WindowShots::shoot(&w.window, QStringLiteral("4-room"));

    window.setSelectedThreadId(std::nullopt);
    Session::settle();
    WindowShots::shoot(&w.window, QStringLiteral("5-nothing-selected"));
}

// A conversation opened at an old message, as the palette opens a search hit: what arrives later (a
// routine's brief, a webhook's note) is announced by a button at the bottom of the messages, which the
// keyboard reaches and presses; the teammate chosen again after another one, as the sidebar chooses, opens
// at its end and not at the old message.
TEST(ConversationWindow, messagesArrivingBelowAnOldMessageAreAnnouncedAndTheTeammateReopensAtItsEnd)
{
    AccessibleControls::install();
    Fleet fleet = team();
    fleet.bots[0].busy = false;
    QList<ZuzodozizOrir::Message> earlier;
    for (int i = 0; i < 60; ++i) {
        const std::string id = "old" + std::to_string(i);
        earlier.append(
            StoreFixtures::message(id.c_str(), i % 2 ? "bot" : "user", "text", i,
                                   {{"text", (i % 2 ? "Answer " : "Question ") + std::to_string(i) +
                                                 " about the quarterly plan."}}));
    }
    fleet.bots[0].messages = earlier;
    Window w(fleet, u"t1"_qs);
    LiveWindowState &window = *w.session.window;
    window.reveal(u"t1"_qs, u"old10"_qs);
    LiveTranscriptView *transcript = w.view->transcript();
    ASSERT_TRUE(transcript);
    QScrollBar *bar = transcript->list()->verticalScrollBar();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return transcript->focusedMessageId() == u"old10"_qs && bar->value() < bar->maximum();
    }));
    const int position = bar->value();

    w.session.message("t1", messageJson("late1", "bot", "text", 100,
                                        {{"text", "Morning brief: three meetings and one review today."}}));
    w.session.message(
        "t1", messageJson("late2", "bot", "text", 101, {{"text", "The deploy webhook reported success."}}));
    Session::settle();
    QPushButton *marker = transcript->newMessagesButton();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return marker->isVisible(); }));
    EXPECT_EQ(bar->value(), position) << "the reader stays at the message they came for";
    QAccessibleInterface *jump =
        AccessibleTree::find(&w.window, QAccessible::Button, u"New messages — jump to the end"_qs);
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->object(), marker);
    EXPECT_TRUE(w.onWindow(transcript).contains(w.onWindow(marker)));
    EXPECT_TRUE(AccessibleTree::problems(&w.window).isEmpty())
        << AccessibleTree::problems(&w.window).join(u'\n').toStdString();
    WindowShots::shootLightAndDark(&w.window, QStringLiteral("8-new-messages-below"),
                                   [] { Session::settle(); });

    // From the messages, Tab reaches the button; Space goes to the end, where the keyboard stays.
    w.window.activateWindow();
    QTest::qWaitForWindowActive(&w.window);
    transcript->list()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 6 && QApplication::focusWidget() != marker; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), marker);
    QTest::keyClick(marker, Qt::Key_Space);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return bar->value() == bar->maximum() && !marker->isVisible();
    }));
    EXPECT_TRUE(transcript->isNearBottom());
    EXPECT_EQ(QApplication::focusWidget(), transcript->list());
    WindowShots::shoot(&w.window, QStringLiteral("9-at-the-end"));

    // Back at the old message, then Scout, then Pilot again: Pilot opens at its newest message.
    window.reveal(u"t1"_qs, u"old10"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return bar->value() < bar->maximum();
    }));
    window.setSelectedThreadId(u"t2"_qs);
    Session::settle();
    window.setSelectedThreadId(u"t1"_qs);
    Session::settle();
    transcript = w.view->transcript();
    ASSERT_TRUE(transcript);
    bar = transcript->list()->verticalScrollBar();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    }));
    EXPECT_EQ(transcript->focusedMessageId(), std::nullopt);
    EXPECT_FALSE(transcript->newMessagesButton()->isVisible());
}

// Sent with Return: the composer empties at once, and a message whose answer never came is shown as not
// known to have arrived, with its text and a button that puts it back, which a screen reader presses.
TEST(ConversationWindow, aMessageNotKnownToHaveArrivedIsPutBackFromItsRow)
{
    AccessibleControls::install(); // as the application does, so that its symbol buttons read as buttons
    Window w(team(), u"t2"_qs);
    LiveSessionModel &live = *w.session.live;
    LiveComposer *composer = w.view->composer();
    ASSERT_TRUE(composer);
    QPlainTextEdit *field = composer->field();
    w.session.transport->sendReplies.push_back(std::make_exception_ptr(
        ZuzodozizOrir::TransferError(QNetworkReply::RemoteHostClosedError, u"Connection closed"_qs)));
    field->setFocus();
    QTest::keyClicks(field, u"Book the room for Thursday at ten."_qs);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field->toPlainText().isEmpty()) << "the message left the composer as it was sent";
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return !live.pendingSends().isEmpty() &&
               live.pendingSends().last().state.is(SendStatus::Kind::unknown);
    }));
    Session::settle();
    auto *row = w.view->findChild<PendingSendRow *>(u"pending-send-"_qs + live.pendingSends().last().id);
    ASSERT_TRUE(row && row->isVisible());
    EXPECT_EQ(labelText(row, u"status"_qs),
              u"Not known to have arrived. Check the conversation before sending it again."_qs);
    EXPECT_EQ(labelText(row, u"unsentText"_qs), u"Book the room for Thursday at ten."_qs);
    EXPECT_TRUE(w.window.rect().contains(w.onWindow(row)));
    EXPECT_TRUE(AccessibleTree::problems(&w.window).isEmpty())
        << AccessibleTree::problems(&w.window).join(u'\n').toStdString();
    WindowShots::shootLightAndDark(&w.window, QStringLiteral("6-not-known-to-have-arrived"),
                                   [] { Session::settle(); });

    QAccessibleInterface *putBack =
        AccessibleTree::find(&w.window, QAccessible::Button, u"Put unsent message back in the composer"_qs);
    ASSERT_TRUE(putBack);
    ASSERT_TRUE(AccessibleTree::act(static_cast<QWidget *>(putBack->object()),
                                    QAccessibleActionInterface::pressAction()));
    // The press action clicks as a person does, with the button shown down for a moment.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return field->toPlainText() == u"Book the room for Thursday at ten."_qs;
    }));
    EXPECT_TRUE(live.pendingSends().isEmpty());
    WindowShots::shoot(&w.window, QStringLiteral("7-put-back"));
}

TEST(ConversationWindow, theWelcomeOfAnAccountWithoutTeammates)
{
    Window w(Fleet{}, std::nullopt);
    auto *create = w.view->findChild<QPushButton *>(u"first-agent-create"_qs);
    ASSERT_TRUE(create);
    EXPECT_TRUE(create->isVisible());
    const QImage welcome = WindowShots::shoot(&w.window, QStringLiteral("6-first-agent"));
    EXPECT_GT(WindowShots::distinctColours(welcome), 10);
}

} // namespace

namespace {

// The row of the transcript holding `messageId`, opened as a person opens it: by moving the pointer onto it.
MessageRow *openRowOf(LiveTranscriptView *transcript, const QString &messageId)
{
    TranscriptListView *list = transcript->list();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(TranscriptListModel::IdRole).toString() != messageId)
            continue;
        list->scrollTo(index);
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return list->viewport()->rect().contains(list->visualRect(index).center());
        })) << "the row never scrolls into view";
        const QPoint centre = list->visualRect(index).center();
        QTest::mouseMove(list->viewport(), centre + QPoint(1, 0));
        QTest::mouseMove(list->viewport(), centre);
        // Until this message's row is the open one: the row opened before (still under the pointer a moment
        // ago) must not end the wait.
        const auto openedHere = [&]() -> MessageRow * {
            auto *opened = qobject_cast<MessageRow *>(list->openedRow());
            return opened && opened->message().id == messageId ? opened : nullptr;
        };
        TestSupport::waitUntil([&] { return openedHere() != nullptr; });
        return openedHere();
    }
    return nullptr;
}

Fleet newTeammate()
{
    auto scout = bot("b1", "t1", {{"name", "Scout"}, {"color", "blue"}, {"unread", true}});
    scout.messages = QList<ZuzodozizOrir::Message>{
        StoreFixtures::message("g1", "bot", "text", 1, {{"text", "Hey \u2014 I'm Scout. Nice to meet you."}}),
        StoreFixtures::message("w1", "bot", "options", 2,
                               {{"parentId", "g1"}, {"card", StoreFixtures::seedCardJson()}}),
    };
    return Fleet{{scout}, {}};
}

} // namespace

TEST(ConversationWindow, aNewTeammateAsksItsWelcomeQuestionAndSignsItsReplies)
{
    Window w(newTeammate(), u"t1"_qs);
    LiveSessionModel &live = *w.session.live;
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));

    // In front of the user, the unread conversation is marked read on the server.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return w.session.transport->marksCalls.contains(u"read bot b1"_qs); }));

    // The question waits under the transcript with one button per answer.
    WelcomeQuestionCard *question = w.view->welcomeQuestionCard();
    ASSERT_TRUE(question);
    EXPECT_FALSE(w.view->approvalCard());
    w.session.transport->cards.insert(u"w1"_qs, question->card());
    QStringList answers;
    for (QPushButton *button : question->optionButtons())
        answers.append(button->accessibleName());
    EXPECT_EQ(answers, (QStringList{u"Work & projects"_qs, u"Writing & research"_qs, u"Life admin"_qs,
                                    u"A bit of everything"_qs}));
    EXPECT_EQ(question->optionButtons().first()->text(), u"Work && projects"_qs) << "no mnemonic";
    EXPECT_EQ(labelText(question, u"welcome-title"_qs), u"What do you mostly want help with?"_qs);
    EXPECT_LT(w.onWindow(question).bottom(), w.onWindow(w.view->composer()).top());
    // The greeting is signed with the teammate's name.
    MessageRow *greeting = openRowOf(w.view->transcript(), u"g1"_qs);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(labelText(greeting, u"messageSender"_qs), u"Scout"_qs);
    WindowShots::shoot(&w.window, QStringLiteral("7-welcome-question"));

    // Answering: the answer goes out, then the teammate is asked to take it up.
    QTest::mouseClick(question->optionButtons().first(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return w.session.transport->marksCalls.contains(u"start b1 w1 t1 0"_qs); }));
    EXPECT_TRUE(w.session.transport->marksCalls.contains(u"answer b1 w1 t1 Work & projects"_qs));
    // The server's answered card and the answer message come on the stream: the card leaves its place
    // and the transcript shows the question with its answer.
    const ZuzodozizOrir::Message answered = w.session.transport->cards.value(u"w1"_qs);
    w.session.patch("t1", answered.toJson());
    w.session.message(
        "t1", messageJson("u-answer", "user", "text", 3, {{"text", "Work & projects"}, {"parentId", "w1"}}));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return !w.view->welcomeQuestionCard();
    }));
    MessageRow *questionRow = openRowOf(w.view->transcript(), u"w1"_qs);
    ASSERT_TRUE(questionRow);
    EXPECT_EQ(labelText(questionRow, u"messageText"_qs),
              u"What do you mostly want help with? \u2014 Work & projects"_qs);
    WindowShots::shoot(&w.window, QStringLiteral("8-welcome-answered"));

    // A reply with a short code block: the block shows whole, with no scroll bar over its lines.
    w.session.message(
        "t1", messageJson("r1", "bot", "text", 4,
                          {{"text", "Here is what I ran:\n\n```sh\nls -la ~/projects\necho ok\n```"}}));
    MessageRow *reply = openRowOf(w.view->transcript(), u"r1"_qs);
    ASSERT_TRUE(reply);
    auto *code = reply->findChild<QPlainTextEdit *>(u"codeText"_qs);
    ASSERT_TRUE(code);
    EXPECT_FALSE(code->horizontalScrollBar()->isVisible());
    EXPECT_EQ(code->verticalScrollBar()->maximum(), 0) << "every line in view";
    EXPECT_GE(code->viewport()->height(), 2 * code->fontMetrics().lineSpacing());

    // A request with the reason the teammate gave for it; once answered and shown answered on its card,
    // nothing stays pinned above the composer.
    w.session.message("t1", messageJson("c1", "bot", "options", 5,
                                        {{"text", "Scout needs your permission to run a command."},
                                         {"card",
                                          {{"title", "Scout wants to run a command"},
                                           {"subtitle", "du -sh ~/projects/*"},
                                           {"options", {"Allow", "Deny"}},
                                           {"requestId", "r-2"},
                                           {"tool", "run_command"},
                                           {"held", "To see which folders take the most room."}}}}));
    LiveApprovalCard *card = w.view->approvalCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(labelText(card, u"approval-reason"_qs), u"To see which folders take the most room."_qs);
    EXPECT_TRUE(card->findChild<QLabel *>(u"approval-reason"_qs)->isVisible());
    WindowShots::shoot(&w.window, QStringLiteral("9-approval-with-reason"));
    QTest::mouseClick(card->findChild<QPushButton *>(u"approval-option-Allow"_qs), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return w.view->findChild<LiveApprovalResponseStatusRow *>() != nullptr;
    }));
    auto answeredCard = messageJson("c1", "bot", "options", 5,
                                    {{"text", "Scout needs your permission to run a command."},
                                     {"card",
                                      {{"title", "Scout wants to run a command"},
                                       {"subtitle", "du -sh ~/projects/*"},
                                       {"options", {"Allow", "Deny"}},
                                       {"requestId", "r-2"},
                                       {"tool", "run_command"},
                                       {"answered", "Allow"}}}});
    w.session.patch("t1", answeredCard);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        Session::settle();
        return w.view->statusRows().isEmpty();
    })) << "the answered request stays pinned";
    MessageRow *requestRow = openRowOf(w.view->transcript(), u"c1"_qs);
    ASSERT_TRUE(requestRow);
    EXPECT_EQ(labelText(requestRow, u"messageText"_qs),
              u"Scout needs your permission to run a command. \u2014 Allow"_qs);
    WindowShots::shoot(&w.window, QStringLiteral("10-answered-request"));
    EXPECT_EQ(live.fleet().bots.first().name, u"Scout"_qs);
}
