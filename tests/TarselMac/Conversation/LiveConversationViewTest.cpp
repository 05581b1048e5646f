#include "ConversationFixture.h"

#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Conversation/FirstAgentView.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Conversation/SendStatusRows.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Voice/SpeakReplyButton.h"
#include "TarselMacCore/LiveSession/StopReply.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "support/FakeSpeechOutput.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::messageJson;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;

struct View {
    Session session;
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
    std::unique_ptr<LiveConversationView> view;

    explicit View(Fleet fleet)
    {
        session.connect(std::move(fleet));
        view = std::make_unique<LiveConversationView>(session.live.get(), session.window,
                                                      ConversationCollaborators{picker, {}});
        view->resize(900, 700);
        view->show();
        Session::settle();
    }
    LiveSessionModel &live() { return *session.live; }
    LiveWindowState &window() { return *session.window; }
    // The composer of the conversation the window shows.
    QString shown() { return window().selectedThreadId().value_or(QString()); }
    QString draft() { return window().draft(shown()); }
    void setDraft(const QString &text) { window().setDraft(shown(), text); }
    void sendDraft() { window().send(shown()); }
    void select(std::optional<QString> thread)
    {
        window().setSelectedThreadId(std::move(thread));
        Session::settle();
    }
    bool shows(const QString &name) const
    {
        const QWidget *widget = view->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(view.get());
    }
    int top(const QString &name) const
    {
        return view->findChild<QWidget *>(name)->mapTo(view.get(), QPoint()).y();
    }
};

TEST(LiveConversationView, showsWhatTheSelectedThreadNames)
{
    const Fleet fleet{{bot("b1", "t1"), bot("b2", "shared")}, {room("g1", "shared"), room("g2", "tg2")}};
    View v(fleet);
    struct Case {
        std::optional<QString> thread;
        const char *shown;
        QString headerName;
    } cases[] = {
        {std::nullopt, "no-conversation", {}},  {u"t1"_qs, "composer", u"b1"_qs},
        {u"shared"_qs, "composer", u"b2"_qs}, // the teammate wins over the room
        {u"tg2"_qs, "room-composer", u"g2"_qs}, {u"gone"_qs, "no-conversation", {}},
    };
    for (const Case &c : cases) {
        v.select(c.thread);
        EXPECT_TRUE(v.shows(QString::fromLatin1(c.shown))) << c.shown;
        EXPECT_EQ(v.shows(u"conversation-header"_qs), !c.headerName.isEmpty());
        if (!c.headerName.isEmpty())
            EXPECT_EQ(labelText(find(v.view.get(), u"conversation-header"_qs), u"name"_qs), c.headerName);
    }
    v.select(u"t1"_qs);
    EXPECT_EQ(labelText(v.view.get(), u"status"_qs), u"Ready · Teammate"_qs);
    EXPECT_EQ(v.view->transcript()->threadId(), u"t1"_qs);
    EXPECT_FALSE(v.shows(u"room-composer"_qs));
}

TEST(LiveConversationView, welcomesAnAccountWithoutAVisibleTeammate)
{
    for (const Fleet &fleet : {Fleet{}, Fleet{{bot("h", "th", {{"hidden", true}})}, {room("g", "tg")}}}) {
        View v(fleet);
        v.select(std::nullopt);
        EXPECT_TRUE(v.shows(u"first-agent"_qs));
        EXPECT_FALSE(v.shows(u"no-conversation"_qs));
        EXPECT_FALSE(v.shows(u"conversation-header"_qs));
    }
}

// The row of the transcript's message `id`, opened as the pointer opens it.
MessageRow *openedRow(LiveConversationView &view, const QString &id)
{
    TranscriptListView *list = view.transcript()->list();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(TranscriptListModel::IdRole).toString() == id) {
            list->openRow(index);
            return qobject_cast<MessageRow *>(list->openedRow());
        }
    }
    return nullptr;
}

TEST(LiveConversationView, repliesAreReadAloudByTheSpeakerTheViewWasHanded)
{
    auto voice = std::make_shared<TestSupport::FakeSpeechOutput::Log>();
    ReplySpeaker speaker([&] { return std::make_unique<TestSupport::FakeSpeechOutput>(voice); });
    Session session;
    session.connect(Fleet{{bot("b1", "t1")}, {}});
    session.message("t1", messageJson("r1", "bot", "text", 3, {{"text", "Here is the answer."}}));
    session.window->setSelectedThreadId(u"t1"_qs);
    Session::settle();

    ConversationCollaborators handed;
    handed.speaker = &speaker;
    LiveConversationView view(session.live.get(), session.window, handed);
    view.resize(900, 700);
    view.show();
    Session::settle();
    MessageRow *row = openedRow(view, u"r1"_qs);
    ASSERT_TRUE(row);
    auto *button = row->findChild<SpeakReplyButton *>();
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(speaker.speakingMessageId(), u"r1"_qs);
    EXPECT_EQ(voice->said, QStringList{u"Here is the answer."_qs});

    // A view handed no speaker offers no read aloud at all.
    LiveConversationView bare(session.live.get(), session.window, ConversationCollaborators{});
    bare.resize(900, 700);
    bare.show();
    Session::settle();
    MessageRow *bareRow = openedRow(bare, u"r1"_qs);
    ASSERT_TRUE(bareRow);
    EXPECT_FALSE(bareRow->findChild<SpeakReplyButton *>());
}

// Two windows on one session, each with its own state, both on the thread `selected`.
struct TwoWindows {
    Session session;
    LiveWindowState firstWindow{session.live.get()};
    LiveWindowState secondWindow{session.live.get()};
    std::unique_ptr<LiveConversationView> one;
    std::unique_ptr<LiveConversationView> two;

    TwoWindows(Fleet fleet, const QString &selected)
    {
        session.connect(std::move(fleet));
        firstWindow.setSelectedThreadId(selected);
        secondWindow.setSelectedThreadId(selected);
        Session::settle();
        one = std::make_unique<LiveConversationView>(session.live.get(), &firstWindow);
        two = std::make_unique<LiveConversationView>(session.live.get(), &secondWindow);
        one->show();
        two->show();
        Session::settle();
    }
};

// Two windows on one conversation: each composer keeps its window's own draft while typing, and the
// session hears of a draft only when it is sent; what was typed after pressing send stays.
TEST(LiveConversationView, eachWindowKeepsItsOwnDraftUntilItIsSent)
{
    TwoWindows w(Fleet{{bot("b1", "t1"), bot("b2", "t2")}, {}}, u"t1"_qs);
    Session &session = w.session;
    LiveWindowState &firstWindow = w.firstWindow;
    LiveWindowState &secondWindow = w.secondWindow;
    LiveConversationView &one = *w.one;
    LiveConversationView &two = *w.two;
    auto *oneField = one.composer()->field();
    auto *twoField = two.composer()->field();

    int sessionNotices = 0;
    QObject::connect(session.live.get(), &LiveSessionModel::changed, &one, [&] { ++sessionNotices; });
    QTest::keyClicks(oneField, u"alpha"_qs);
    QTest::keyClicks(twoField, u"beta"_qs);
    Session::settle();
    EXPECT_EQ(oneField->toPlainText(), u"alpha"_qs);
    EXPECT_EQ(twoField->toPlainText(), u"beta"_qs);
    EXPECT_EQ(firstWindow.draft(u"t1"_qs), u"alpha"_qs);
    EXPECT_EQ(secondWindow.draft(u"t1"_qs), u"beta"_qs);
    EXPECT_EQ(sessionNotices, 0) << "typing stays in the window";

    // The first window sends while the reply is held; its person types on before the receipt.
    session.transport->sendGate = Gate{};
    QTest::keyClick(oneField, Qt::Key_Return);
    Session::settle();
    ASSERT_EQ(session.transport->sendCalls.size(), 1);
    EXPECT_EQ(session.transport->sendCalls[0].text, u"alpha"_qs);
    EXPECT_EQ(oneField->toPlainText(), u"alpha"_qs) << "kept while it is on its way";
    session.transport->sendGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return firstWindow.draft(u"t1"_qs).isEmpty(); }));
    Session::settle();
    EXPECT_TRUE(oneField->toPlainText().isEmpty()) << "sent unchanged: cleared";
    EXPECT_EQ(twoField->toPlainText(), u"beta"_qs) << "the other window's draft stays its own";

    // A send refused below HTTP: the text stays, and the entry says why in words.
    session.transport->sendReplies.push_back(
        std::make_exception_ptr(ZuzodozizOrir::TransferError(QNetworkReply::TimeoutError, u"Timed out"_qs)));
    QTest::keyClicks(twoField, u" again"_qs);
    QTest::keyClick(twoField, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return !session.live->pendingSends().isEmpty() &&
               session.live->pendingSends().last().state.is(SendStatus::Kind::rejected);
    }));
    Session::settle();
    EXPECT_EQ(session.live->pendingSends().last().state.text, u"Could not reach the server."_qs);
    EXPECT_EQ(twoField->toPlainText(), u"beta again"_qs);
    EXPECT_EQ(secondWindow.draft(u"t1"_qs), u"beta again"_qs);
    EXPECT_TRUE(oneField->toPlainText().isEmpty()) << "another window's kept draft is not this one's";

    // Another thread in the same window starts from its own draft; coming back finds the first one.
    QTest::keyClicks(oneField, u"later"_qs);
    firstWindow.setSelectedThreadId(u"t2"_qs);
    Session::settle();
    EXPECT_TRUE(one.composer()->field()->toPlainText().isEmpty());
    EXPECT_EQ(two.composer()->field()->toPlainText(), u"beta again"_qs)
        << "the other window stays where it was";
    firstWindow.setSelectedThreadId(u"t1"_qs);
    Session::settle();
    EXPECT_EQ(one.composer()->field()->toPlainText(), u"later"_qs);
}

// A room's composer keeps each window's draft as a teammate's does: typing reaches no one else, the send
// button follows the window's own text, and a send takes that text and clears it only if it is unchanged.
TEST(LiveConversationView, eachWindowKeepsItsOwnRoomDraftUntilItIsSent)
{
    TwoWindows w(Fleet{{bot("b1", "t1")}, {room("g1", "tg", {{"name", "Standup"}})}}, u"tg"_qs);
    Session &session = w.session;
    LiveWindowState &firstWindow = w.firstWindow;
    LiveWindowState &secondWindow = w.secondWindow;
    LiveConversationView &one = *w.one;
    LiveConversationView &two = *w.two;
    ASSERT_TRUE(one.roomComposer() && two.roomComposer());
    auto *oneField = one.roomComposer()->field();
    auto *twoField = two.roomComposer()->field();
    auto *oneSend = find<SymbolButton>(one.roomComposer(), u"room-composer-send"_qs);
    auto *twoSend = find<SymbolButton>(two.roomComposer(), u"room-composer-send"_qs);

    int sessionNotices = 0;
    QObject::connect(session.live.get(), &LiveSessionModel::changed, &one, [&] { ++sessionNotices; });
    QTest::keyClicks(oneField, u"Morning all"_qs);
    Session::settle();
    EXPECT_EQ(firstWindow.draft(u"tg"_qs), u"Morning all"_qs);
    EXPECT_TRUE(secondWindow.draft(u"tg"_qs).isEmpty());
    EXPECT_EQ(sessionNotices, 0) << "typing stays in the window";
    EXPECT_TRUE(oneSend->isEnabled());
    EXPECT_FALSE(twoSend->isEnabled()) << "the other window has nothing to send";

    // The send takes this window's text; what is typed while the room holds the answer stays.
    session.transport->roomGate = Gate{};
    QTest::keyClick(oneField, Qt::Key_Return);
    Session::settle();
    ASSERT_EQ(session.transport->roomCalls.size(), 1);
    EXPECT_EQ(session.transport->roomCalls[0].first, u"Morning all"_qs);
    QTest::keyClicks(twoField, u"Hi"_qs);
    session.transport->roomGate->open();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return session.live->pendingRoomSends().value(0).status == RoomSendStatus::accepted(); }));
    Session::settle();
    EXPECT_TRUE(oneField->toPlainText().isEmpty()) << "sent unchanged: cleared";
    EXPECT_TRUE(firstWindow.draft(u"tg"_qs).isEmpty());
    EXPECT_EQ(twoField->toPlainText(), u"Hi"_qs) << "the other window's draft stays its own";
}

TEST(LiveConversationView, rowsBelowATeammateInOrderAndNeverInARoom)
{
    auto busy = bot("b1", "t1", {{"busy", true}});
    auto other = bot("b2", "t2");
    View v(Fleet{{busy, other}, {room("g1", "tg")}});
    v.select(u"t1"_qs);

    // Two requests: the older is answered from here (the notice), the newer waits (the card).
    v.session.message("t1", StoreFixtures::approval("c1", 1, "r1").toJson());
    v.session.message("t1", StoreFixtures::approval("c2", 2, "r2").toJson());
    const ZuzodozizOrir::Message first = v.live().transcript(u"t1"_qs).first();
    TestSupport::runTask(v.live().respond(u"b1"_qs, first, u"Allow"_qs));
    // A stop that could not be confirmed.
    v.session.transport->stopReplies.push_back(StopReplyOutcome::failed(u"The stop was not confirmed."_qs));
    TestSupport::runTask(v.live().stop(u"b1"_qs));
    // A message still on its way, and one to another teammate that must not show here.
    v.session.transport->sendGate = Gate{};
    v.setDraft(u"Hello there"_qs);
    v.sendDraft();
    v.window().setSelectedThreadId(u"t2"_qs);
    v.setDraft(u"Elsewhere"_qs);
    v.sendDraft();
    v.select(u"t1"_qs);

    ASSERT_EQ(v.live().pendingSends().size(), 2);
    ASSERT_EQ(v.view->findChildren<PendingSendRow *>().size(), 1);
    EXPECT_EQ(labelText(v.view->findChildren<PendingSendRow *>().first(), u"status"_qs), u"Sending…"_qs);
    ASSERT_TRUE(v.view->approvalCard());
    EXPECT_EQ(v.view->approvalCard()->message().id, u"c2"_qs);
    const QString notice = u"approval-response-"_qs + approvalResponseKey(u"t1"_qs, u"r1"_qs);
    ASSERT_TRUE(v.shows(notice));
    EXPECT_EQ(labelText(find(v.view.get(), notice), u"status"_qs), u"Answer recorded: allowed once."_qs);
    ASSERT_TRUE(v.shows(u"native-stop-recovery"_qs));

    const int send = v.view->findChildren<PendingSendRow *>().first()->mapTo(v.view.get(), QPoint()).y();
    EXPECT_LT(v.top(u"live-transcript"_qs), send);
    EXPECT_LT(send, v.top(u"approval-card"_qs));
    EXPECT_LT(v.top(u"approval-card"_qs), v.top(notice));
    EXPECT_LT(v.top(notice), v.top(u"native-stop-recovery"_qs));
    EXPECT_LT(v.top(u"native-stop-recovery"_qs), v.top(u"composer"_qs));
    // The rows are at most 688 wide, centred.
    EXPECT_LE(find(v.view.get(), u"approval-card"_qs)->width(), ConversationParts::rowMaximumWidth);

    // The room with the same kinds of state shows none of those rows.
    v.select(u"tg"_qs);
    EXPECT_FALSE(v.view->approvalCard());
    EXPECT_FALSE(v.shows(notice));
    EXPECT_FALSE(v.shows(u"native-stop-recovery"_qs));
    EXPECT_TRUE(v.view->findChildren<PendingSendRow *>().isEmpty());
    v.session.transport->sendGate->open();
}

TEST(LiveConversationView, roomComposerEnableTableAndReturn)
{
    View v(Fleet{{bot("b1", "t1")}, {room("g1", "tg", {{"name", "Standup"}})}});
    v.select(u"tg"_qs);
    RoomComposer *composer = v.view->roomComposer();
    ASSERT_TRUE(composer);
    auto *send = find<SymbolButton>(composer, u"room-composer-send"_qs);
    EXPECT_EQ(composer->field()->placeholderText(), u"Message Standup…"_qs);
    EXPECT_EQ(send->accessibleName(), u"Send room message"_qs);

    const auto typed = [&](const QString &text) {
        composer->field()->setPlainText(text);
        Session::settle();
        return send->isEnabled();
    };
    EXPECT_FALSE(typed(QString()));
    EXPECT_FALSE(typed(u" \n\t"_qs));
    // Return with a blank draft sends nothing.
    QTest::keyClick(composer->field(), Qt::Key_Return);
    Session::settle();
    EXPECT_TRUE(v.session.transport->roomCalls.isEmpty());
    EXPECT_TRUE(typed(u"Morning all"_qs));

    // Return sends; while it is on its way the room takes no second message.
    v.session.transport->roomGate = Gate{};
    QTest::keyClick(composer->field(), Qt::Key_Return);
    Session::settle();
    ASSERT_EQ(v.session.transport->roomCalls.size(), 1);
    EXPECT_EQ(v.session.transport->roomCalls[0].first, u"Morning all"_qs);
    ASSERT_EQ(v.view->findChildren<RoomSendStatusRow *>().size(), 1);
    EXPECT_EQ(labelText(v.view->findChildren<RoomSendStatusRow *>().first(), u"status"_qs),
              u"Sending room message…"_qs);
    EXPECT_FALSE(typed(u"Something else"_qs));

    // Accepted: the draft clears only when it still holds the sent text; the same text stays blocked.
    v.session.transport->roomGate->open();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return v.live().pendingRoomSends().value(0).status == RoomSendStatus::accepted(); }));
    Session::settle();
    EXPECT_EQ(labelText(v.view->findChildren<RoomSendStatusRow *>().first(), u"status"_qs),
              u"Accepted — waiting for the room transcript"_qs);
    EXPECT_TRUE(typed(u"Something else"_qs));
    EXPECT_FALSE(typed(u"Morning all"_qs));

    // Dismissing the row lifts the guard.
    find<SymbolButton>(v.view->findChildren<RoomSendStatusRow *>().first(), u"dismiss"_qs)->click();
    Session::settle();
    EXPECT_TRUE(v.view->findChildren<RoomSendStatusRow *>().isEmpty());
    EXPECT_TRUE(typed(u"Morning all"_qs));

    // A refused send shows its sentence and blocks nothing.
    v.session.transport->roomReplies.push_back(
        std::make_exception_ptr(TarselTransportError::server(409, u"Nope"_qs)));
    QTest::keyClick(composer->field(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return v.live().pendingRoomSends().value(0).status.kind == RoomSendStatus::Kind::rejected; }));
    Session::settle();
    EXPECT_TRUE(send->isEnabled());

    // Each conversation keeps its own draft: the teammate's composer shows its own, and the room's text
    // is there again on coming back.
    v.select(u"t1"_qs);
    ASSERT_TRUE(v.view->composer());
    EXPECT_EQ(v.view->composer()->field()->toPlainText(), v.draft());
    EXPECT_TRUE(v.draft().isEmpty());
    v.select(u"tg"_qs);
    ASSERT_TRUE(v.view->roomComposer());
    EXPECT_EQ(v.view->roomComposer()->field()->toPlainText(), u"Morning all"_qs);
}

TEST(LiveConversationView, escapeStopsTheShownTeammateOnce)
{
    auto pilot = bot("b1", "t1", {{"busy", true}, {"name", "Pilot"}});
    View v(Fleet{{pilot}, {}});
    v.select(u"t1"_qs);
    v.view->activateWindow();
    v.session.transport->stopGate = Gate{};
    StopReplyButton *stop = v.view->composer()->stopButton();
    ASSERT_TRUE(stop->isVisibleTo(v.view.get()));
    EXPECT_EQ(stop->toolTip(), u"Stop Pilot (Esc)"_qs);

    v.view->composer()->field()->setFocus();
    QTest::keyClick(v.view->composer()->field(), Qt::Key_Escape);
    Session::settle();
    EXPECT_EQ(v.session.transport->interruptCalls, QStringList{u"b1"_qs});
    EXPECT_EQ(stop->accessibleName(), u"Stopping Pilot"_qs);
    EXPECT_FALSE(stop->isEnabled());

    // While the stop is in flight Escape does nothing, even after the turn ended.
    pilot.busy = false;
    v.session.botUpdate(pilot);
    EXPECT_TRUE(stop->isVisibleTo(v.view.get())) << "the stop in flight keeps its button";
    QTest::keyClick(v.view->composer()->field(), Qt::Key_Escape);
    Session::settle();
    EXPECT_EQ(v.session.transport->interruptCalls.size(), 1);

    v.session.transport->stopGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.live().stopState(u"b1"_qs).isEmpty(); }));
    Session::settle();
    EXPECT_FALSE(v.view->composer()->stopButton()->isVisibleTo(v.view.get()));
}

TEST(LiveConversationView, aFailedSendKeepsItsText)
{
    View v(Fleet{{bot("b1", "t1")}, {}});
    v.select(u"t1"_qs);
    ComposerField *field = v.view->composer()->field();

    // With the composer still empty the text goes back into it.
    v.session.transport->sendReplies.push_back(
        std::make_exception_ptr(TarselTransportError::server(409, u"Busy right now."_qs)));
    field->setPlainText(u"First try"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !v.live().pendingSends().value(0).state.is(SendStatus::Kind::sending); }));
    Session::settle();
    EXPECT_EQ(field->toPlainText(), u"First try"_qs);
    auto rows = v.view->findChildren<PendingSendRow *>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(v.live().pendingSends()[0].state, SendStatus::rejected(u"Busy right now."_qs));
    EXPECT_EQ(labelText(rows[0], u"status"_qs), u"Busy right now."_qs);
    EXPECT_FALSE(find(rows[0], u"unsentText"_qs));

    // When something new was typed meanwhile, the failed row itself keeps the text, selectable, until
    // dismissed.
    v.live().dismissPendingSend(v.live().pendingSends()[0].id);
    v.session.transport->sendGate = Gate{};
    v.session.transport->sendReplies.push_back(std::make_exception_ptr(TarselTransportError::unreadable()));
    QTest::keyClick(field, Qt::Key_Return);
    Session::settle();
    field->setPlainText(u"Second thought"_qs);
    v.session.transport->sendGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.live().pendingSends().value(0).keptUntilDismissed; }));
    Session::settle();
    rows = v.view->findChildren<PendingSendRow *>();
    ASSERT_EQ(rows.size(), 1);
    auto *unsent = find<QLabel>(rows[0], u"unsentText"_qs);
    ASSERT_TRUE(unsent);
    EXPECT_EQ(unsent->text(), u"First try"_qs);
    EXPECT_TRUE(unsent->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(field->toPlainText(), u"Second thought"_qs);
    find<SymbolButton>(rows[0], u"dismiss"_qs)->click();
    Session::settle();
    EXPECT_TRUE(v.view->findChildren<PendingSendRow *>().isEmpty());
    EXPECT_TRUE(v.live().pendingSends().isEmpty());
}

// Messages on their way are rows kept by id: a new one, a changed one and a dismissed one touch only their
// own row, so the others keep their widgets (and a selection or focus inside them).
TEST(LiveConversationView, sendRowsChangeOnlyTheRowTheirMessageNames)
{
    View v(Fleet{{bot("b1", "t1")}, {}});
    v.select(u"t1"_qs);
    auto sendHeldBy = [&](const QString &text) {
        Gate gate;
        v.session.transport->sendGate = gate;
        // The session's own send: a window sends one message of a thread at a time.
        v.live().sendMessage(v.shown(), text, {});
        Session::settle();
        return gate;
    };
    auto rows = [&] {
        QList<QPointer<PendingSendRow>> shown;
        for (QWidget *row : v.view->statusRows()) {
            if (auto *send = qobject_cast<PendingSendRow *>(row))
                shown.append(send);
        }
        return shown;
    };

    const Gate first = sendHeldBy(u"First"_qs);
    sendHeldBy(u"Second"_qs);
    const auto two = rows();
    ASSERT_EQ(two.size(), 2);

    sendHeldBy(u"Third"_qs);
    const auto three = rows();
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0], two[0]);
    EXPECT_EQ(three[1], two[1]);

    // The first is accepted: its row is replaced in place, the other two stay.
    first.open();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !v.live().pendingSends().value(0).state.is(SendStatus::Kind::sending); }));
    Session::settle();
    const auto accepted = rows();
    ASSERT_EQ(accepted.size(), 3);
    EXPECT_TRUE(three[0].isNull());
    EXPECT_NE(labelText(accepted[0], u"status"_qs), u"Sending…"_qs);
    EXPECT_EQ(accepted[1], three[1]);
    EXPECT_EQ(accepted[2], three[2]);

    // The accepted one is dismissed: only its row goes.
    v.live().dismissPendingSend(v.live().pendingSends().value(0).id);
    Session::settle();
    const auto left = rows();
    ASSERT_EQ(left.size(), 2);
    EXPECT_TRUE(accepted[0].isNull());
    EXPECT_EQ(left[0], three[1]);
    EXPECT_EQ(left[1], three[2]);
    EXPECT_EQ(labelText(left[1], u"status"_qs), u"Sending…"_qs);
    v.session.transport->sendGate->open();
}

// ---- The approval card in the conversation: which card shows, and the answer's status row -----------------

using ConversationViewFakes::approvalRequestJson;
using ConversationViewFakes::visibleButtons;

struct ApprovalConversation {
    Session session;
    std::unique_ptr<LiveConversationView> view;
    ApprovalConversation()
    {
        session.connect(Fleet{{bot("b1", "t1", {{"name", "Pilot"}})}, {}});
        session.window->setSelectedThreadId(u"t1"_qs);
        view = std::make_unique<LiveConversationView>(
            session.live.get(), session.window,
            ConversationCollaborators{std::make_shared<ScriptedFilePicker>(), {}});
        view->resize(900, 700);
        view->show();
        Session::settle();
    }
    LiveApprovalCard *card() const { return view->approvalCard(); }
    QPushButton *button(const QString &name) const { return card()->findChild<QPushButton *>(name); }
};

TEST(LiveApprovalCard, aNewRequestGetsAFreshCard)
{
    ApprovalConversation c;
    c.session.message("t1", approvalRequestJson("c1", "r1", "rm -rf build"));
    c.button(u"approval-edit-toggle"_qs)->click();
    c.card()->findChild<QPlainTextEdit *>(u"approval-edit-field"_qs)->setPlainText(u"rm -rf build/tmp"_qs);
    ASSERT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::revising);

    // The same message updated keeps the edit.
    json updated = approvalRequestJson("c1", "r1", "rm -rf build");
    updated["card"]["title"] = "Run this command?";
    c.session.message("t1", updated);
    ASSERT_TRUE(c.card());
    EXPECT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::revising);

    // The next request of the same teammate: its card starts closed, and asking instead is not offered
    // with the earlier edit.
    c.session.message("t1", approvalRequestJson("c2", "r2", "git push --force"));
    ASSERT_TRUE(c.card());
    EXPECT_EQ(c.card()->message().id, u"c2"_qs);
    EXPECT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::read);
    EXPECT_EQ(visibleButtons(c.card()), (QStringList{u"Allow"_qs, u"Deny"_qs, u"Edit…"_qs}));
    c.button(u"approval-edit-toggle"_qs)->click();
    EXPECT_EQ(c.card()->findChild<QPlainTextEdit *>(u"approval-edit-field"_qs)->toPlainText(),
              u"git push --force"_qs);
}

TEST(LiveApprovalResponseStatusRow, answersAndRetry)
{
    ApprovalConversation c;
    c.session.message("t1", approvalRequestJson("c1", "r1", "ls"));
    const QString id = approvalResponseKey(u"t1"_qs, u"r1"_qs);
    // A fixable refusal offers "Retry answer"; the retry sends the same answer again.
    c.session.transport->respondReplies.push_back(std::make_exception_ptr(TarselTransportError::server(403)));
    c.button(u"approval-option-Allow"_qs)->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto state = c.session.live->approvalResponseState(u"t1"_qs, u"r1"_qs);
        return state && state->kind == ApprovalResponseState::Kind::retryable;
    }));
    Session::settle();
    auto *row = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + id);
    ASSERT_TRUE(row);
    EXPECT_EQ(labelText(row, u"title"_qs), u"Run a command?"_qs);
    EXPECT_EQ(labelText(row, u"status"_qs),
              u"This account cannot answer this request yet. Restore access, then retry the same answer."_qs);
    EXPECT_EQ(visibleButtons(c.card()),
              (QStringList{u"Allow (locked)"_qs, u"Deny (locked)"_qs, u"Edit… (locked)"_qs}));
    auto *retry = row->findChild<QPushButton *>(u"approval-retry-"_qs + id);
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return c.session.transport->respondCalls.size() == 2; }));
    EXPECT_EQ(c.session.transport->respondCalls[1], c.session.transport->respondCalls[0]);
    Session::settle();
    row = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + id);
    ASSERT_TRUE(row);
    EXPECT_EQ(labelText(row, u"status"_qs), u"Answer recorded: allowed once."_qs);
    EXPECT_FALSE(row->findChild<QPushButton *>(u"approval-retry-"_qs + id))
        << "only a fixable failure retries";

    // The other outcomes, each the row's sentence with no retry.
    struct Case {
        TarselMacCore::ApprovalOutcome outcome;
        QString text;
    } cases[] = {
        {{true, u"rejected"_qs}, u"Answer recorded: denied."_qs},
        {{true, u"answered"_qs}, u"Answer recorded: sent."_qs},
        {{true, u"unavailable"_qs}, u"This request is no longer open. The action was not run."_qs},
    };
    int n = 2;
    for (const Case &k : cases) {
        const std::string cardId = "k" + std::to_string(n);
        const std::string requestId = "q" + std::to_string(n++);
        c.session.message("t1", approvalRequestJson(cardId.c_str(), requestId.c_str(), "ls"));
        c.session.transport->respondReplies.push_back(k.outcome);
        ASSERT_TRUE(c.card());
        c.button(u"approval-option-Deny"_qs)->click();
        const QString key = approvalResponseKey(u"t1"_qs, QString::fromStdString(requestId));
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            Session::settle();
            auto *shown = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + key);
            return shown && labelText(shown, u"status"_qs) == k.text;
        })) << k.text.toStdString();
        EXPECT_FALSE(c.view->findChild<QPushButton *>(u"approval-retry-"_qs + key));
    }
}

// ---- The composer in the conversation: what it sends, attaches and stops through the session
// ----------------

struct Composer {
    Session session;
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
    std::unique_ptr<LiveConversationView> view;
    QTemporaryDir files;

    explicit Composer(ZuzodozizOrir::Bot teammate = bot("b1", "t1", {{"name", "Pilot"}}))
    {
        session.connect(Fleet{{teammate}, {}});
        session.window->setSelectedThreadId(u"t1"_qs);
        view = std::make_unique<LiveConversationView>(session.live.get(), session.window,
                                                      ConversationCollaborators{picker, {}});
        view->resize(900, 700);
        view->show();
        Session::settle();
    }
    LiveComposer *composer() const { return view->composer(); }
    LiveSessionModel &live() { return *session.live; }
    // The window's composer of the teammate's thread.
    LiveWindowState &window() { return *session.window; }
    static QString thread() { return u"t1"_qs; }
    SymbolButton *send() const { return composer()->findChild<SymbolButton *>(u"composer-send"_qs); }
    QString file(const char *name, const QByteArray &content)
    {
        const QString path = files.filePath(QString::fromLatin1(name));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(content);
        return path;
    }
    // Drops `urls` on the composer; whether it took the drop.
    bool drop(const QList<QUrl> &urls)
    {
        const bool taken = composer()->dropUrls(urls);
        Session::settle();
        return taken;
    }
    QStringList chipNames() const
    {
        QStringList names;
        for (const auto *x : composer()->findChildren<SymbolButton *>(u"remove"_qs))
            names.append(x->accessibleName());
        return names;
    }
};

TEST(LiveComposer, returnSendsTheDraftAndABlankOneNothing)
{
    Composer c;
    // A blank draft: Return sends nothing and the text stays as typed.
    c.composer()->field()->setPlainText(u" \n "_qs);
    QTest::keyClick(c.composer()->field(), Qt::Key_Return);
    Session::settle();
    EXPECT_TRUE(c.session.transport->sendCalls.isEmpty());
    EXPECT_EQ(c.window().draft(c.thread()), u" \n "_qs);

    ComposerField *field = c.composer()->field();
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, u"first"_qs);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, u"second"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    Session::settle();
    ASSERT_EQ(c.session.transport->sendCalls.size(), 1);
    EXPECT_EQ(c.session.transport->sendCalls[0].text, u"first\nsecond"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->toPlainText().isEmpty(); }))
        << "the draft goes once the send is accepted";
}

TEST(LiveComposer, dropsPickerChipsAndNotice)
{
    Composer c;
    const QString notes = c.file("notes.txt", "hello\nworld\n");
    const QString report = c.file("report.bin", QByteArray(2048, 'x'));

    // A web link alone is refused without a notice; with a file only the file is taken.
    EXPECT_FALSE(c.drop({QUrl(u"https://example.com/page"_qs)}));
    EXPECT_TRUE(c.window().attachments(c.thread()).isEmpty());
    EXPECT_FALSE(c.window().attachmentNotice(c.thread()));
    EXPECT_TRUE(c.drop({QUrl(u"https://example.com/page"_qs), QUrl::fromLocalFile(report)}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return c.window().attachments(c.thread()).size() == 1; }));
    Session::settle();
    EXPECT_EQ(c.chipNames(), QStringList{u"Remove report.bin · 2.0 KB"_qs});

    // The picker: cancelled changes nothing; chosen files are attached, a text file inline.
    c.composer()->findChild<SymbolButton *>(u"composer-attach"_qs)->click();
    EXPECT_EQ(c.picker->requests, 1);
    EXPECT_EQ(c.window().attachments(c.thread()).size(), 1);
    c.picker->answer = QStringList{notes, c.files.filePath(u"missing.png"_qs)};
    c.composer()->pickFiles();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return c.window().attachments(c.thread()).size() == 2 && c.window().attachmentNotice(c.thread());
    }));
    Session::settle();
    const QStringList chips = c.chipNames();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_TRUE(chips[1].startsWith(u"Remove Pasted · "_qs)) << chips[1].toStdString();
    EXPECT_TRUE(c.composer()->findChild<QLabel *>(u"symbol-text.alignleft"_qs));

    // The notice shows the problems; removing a chip leaves it; Dismiss clears it.
    auto *notice = c.composer()->findChild<QWidget *>(u"attachment-notice"_qs);
    ASSERT_TRUE(notice->isVisibleTo(c.composer()));
    EXPECT_EQ(labelText(notice, u"text"_qs), *c.window().attachmentNotice(c.thread()));
    c.composer()->findChildren<SymbolButton *>(u"remove"_qs).first()->click();
    Session::settle();
    EXPECT_EQ(c.window().attachments(c.thread()).size(), 1);
    EXPECT_TRUE(notice->isVisibleTo(c.composer()));
    notice->findChild<QPushButton *>(u"dismiss"_qs)->click();
    Session::settle();
    EXPECT_FALSE(c.window().attachmentNotice(c.thread()));
    EXPECT_FALSE(notice->isVisibleTo(c.composer()));
}

TEST(LiveComposer, aStopThatFailsLeavesItsRecoveryBelowTheComposer)
{
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}});
    pilot.busy = true;
    Composer c(pilot);
    StopReplyButton *stop = c.composer()->stopButton();
    ASSERT_TRUE(stop->isVisibleTo(c.view.get()));

    // The stop fails: the recovery row shows with Dismiss only, the button stays for the busy teammate.
    c.session.transport->stopReplies.push_back(StopReplyOutcome::failed(u"Could not stop."_qs));
    stop->press();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return c.live().stopState(u"b1"_qs).recovery.has_value(); }));
    Session::settle();
    auto *recovery = c.view->findChild<QWidget *>(u"native-stop-recovery"_qs);
    ASSERT_TRUE(recovery);
    EXPECT_EQ(labelText(recovery, u"message"_qs), u"Could not stop."_qs);
    EXPECT_FALSE(recovery->findChild<QPushButton *>(u"retry"_qs));
    EXPECT_TRUE(c.composer()->stopButton()->isEnabled());

    // Cleanup pending with a receipt: "Retry cleanup"; while it runs, "Retrying…" and both locked.
    const QString receipt(64, u'a');
    c.session.transport->stopReplies.push_back(
        StopReplyOutcome::cleanupPending(receipt, u"Cleanup waits."_qs));
    c.composer()->stopButton()->press();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return c.live().stopState(u"b1"_qs).recovery.value_or(StopReplyRecovery{}).receipt.has_value();
    }));
    Session::settle();
    recovery = c.view->findChild<QWidget *>(u"native-stop-recovery"_qs);
    ASSERT_TRUE(recovery->findChild<QPushButton *>(u"retry"_qs));
    c.session.transport->stopGate = Gate{};
    recovery->findChild<QPushButton *>(u"retry"_qs)->click();
    Session::settle();
    recovery = c.view->findChild<QWidget *>(u"native-stop-recovery"_qs);
    EXPECT_EQ(recovery->findChild<QPushButton *>(u"retry"_qs)->text(), u"Retrying…"_qs);
    EXPECT_FALSE(recovery->findChild<QPushButton *>(u"retry"_qs)->isEnabled());
    EXPECT_FALSE(recovery->findChild<QPushButton *>(u"dismiss"_qs)->isEnabled());
    EXPECT_EQ(labelText(recovery, u"message"_qs), u"Cleanup waits."_qs);
    EXPECT_FALSE(c.composer()->stopButton()->isEnabled()) << "one request per teammate";
    EXPECT_EQ(c.session.transport->cleanupCalls.size(), 1);

    // Confirmed: the row goes.
    c.session.transport->stopGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return c.live().stopState(u"b1"_qs).isEmpty(); }));
    Session::settle();
    EXPECT_FALSE(c.view->findChild<QWidget *>(u"native-stop-recovery"_qs));
}

} // namespace
