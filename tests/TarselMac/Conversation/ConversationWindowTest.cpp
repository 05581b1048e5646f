// The conversation pane in a real window over a scripted session: a teammate's conversation with a reply
// growing in, its approval card, the composer with a draft and an attachment, the answer's status, a room,
// and the welcome of an account without a teammate. Grabs of each go to the screenshot folder.
#include "ConversationFixture.h"
#include "WindowShots.h"

#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Conversation/StopReplyViews.h"

#include <QMainWindow>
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
    Session session;
    QMainWindow window;
    LiveConversationView *view = nullptr;

    explicit Window(Fleet fleet, std::optional<QString> selected)
    {
        session.connect(std::move(fleet));
        session.live->setSelectedThreadId(std::move(selected));
        Session::settle();
        view = new LiveConversationView(
            session.live.get(), ConversationCollaborators{std::make_shared<ScriptedFilePicker>(), {}});
        window.setCentralWidget(view);
        window.resize(1000, 760);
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
        QTest::qWait(20);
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
    live.setDraft(u"Also check the README while you are there."_qs);
    live.attachPaste(u"Notes from last week:\nkeep the 2024 folders"_qs);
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
    EXPECT_EQ(composer->field()->toPlainText(), live.draft());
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
    live.setSelectedThreadId(u"tg"_qs);
    Session::settle();
    ASSERT_TRUE(w.view->roomComposer());
    EXPECT_GT(w.view->roomComposer()->width(), 688);
    EXPECT_FALSE(w.view->approvalCard());
    WindowShots::shoot(&w.window, QStringLiteral("4-room"));

    live.setSelectedThreadId(std::nullopt);
    Session::settle();
    WindowShots::shoot(&w.window, QStringLiteral("5-nothing-selected"));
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
