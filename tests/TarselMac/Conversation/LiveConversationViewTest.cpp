#include "ConversationViewFakes.h"

#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Conversation/SendStatusRows.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Voice/SpeakReplyButton.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "support/FakeSpeechOutput.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// The conversation pane over the stores of a session filled directly: what it shows for each state, and
// which request it makes of its links. What the session does with a request, and what the window's sends
// and attachments do through it, are tested over the session (ConversationSendsTest and the session's own
// tests).

namespace {

using namespace ConversationViewFakes;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::messageJson;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Message;

struct View {
    Pane pane;
    // The window's own state; nothing it would send reaches anyone here.
    LiveWindowState window{nullptr};
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
    std::unique_ptr<LiveConversationView> view;

    explicit View(const Fleet &fleet)
        : pane(fleet)
    {
        view = std::make_unique<LiveConversationView>(pane.links(), &window,
                                                      ConversationCollaborators{picker, {}});
        view->resize(900, 700);
        view->show();
        settle();
    }
    void select(std::optional<QString> thread)
    {
        window.setSelectedThreadId(std::move(thread));
        settle();
    }
    Thread &thread(const QString &threadId = u"t1"_qs) { return pane.thread(threadId); }
    bool shows(const QString &name) const
    {
        const QWidget *widget = view->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(view.get());
    }
    int top(const QString &name) const
    {
        return view->findChild<QWidget *>(name)->mapTo(view.get(), QPoint()).y();
    }
    LiveComposer *composer() const { return view->composer(); }
    // The stop request of a teammate as the session runs it: in flight, then settled.
    void stopInFlight(const QString &botId, StopReplyOperation operation = StopReplyOperation::stop)
    {
        pane.stops.store.begin(botId, operation);
        settle();
    }
    void stopSettled(const QString &botId, std::optional<StopReplyRecovery> recovery)
    {
        pane.stops.store.settle(botId, !recovery, std::move(recovery));
        settle();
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
    Pane pane(Fleet{{bot("b1", "t1")}, {}});
    pane.thread(u"t1"_qs).message(
        Message::fromJson(messageJson("r1", "bot", "text", 3, {{"text", "Here is the answer."}})));
    LiveWindowState window(nullptr);
    window.setSelectedThreadId(u"t1"_qs);
    settle();

    ConversationCollaborators handed;
    handed.speaker = &speaker;
    LiveConversationView view(pane.links(), &window, handed);
    view.resize(900, 700);
    view.show();
    settle();
    MessageRow *row = openedRow(view, u"r1"_qs);
    ASSERT_TRUE(row);
    auto *button = row->findChild<SpeakReplyButton *>();
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(speaker.speakingMessageId(), u"r1"_qs);
    EXPECT_EQ(voice->said, QStringList{u"Here is the answer."_qs});

    // A view handed no speaker offers no read aloud at all.
    LiveConversationView bare(pane.links(), &window, ConversationCollaborators{});
    bare.resize(900, 700);
    bare.show();
    settle();
    MessageRow *bareRow = openedRow(bare, u"r1"_qs);
    ASSERT_TRUE(bareRow);
    EXPECT_FALSE(bareRow->findChild<SpeakReplyButton *>());
}

PendingSend sending(const char *id, const char *threadId, const QString &text)
{
    return {QString::fromLatin1(id),
            QString::fromLatin1(threadId),
            text,
            SendStatus::sending(),
            std::nullopt,
            text,
            {},
            false};
}

TEST(LiveConversationView, rowsBelowATeammateInOrderAndNeverInARoom)
{
    auto busy = bot("b1", "t1", {{"busy", true}});
    auto other = bot("b2", "t2");
    View v(Fleet{{busy, other}, {room("g1", "tg")}});
    v.select(u"t1"_qs);

    // Two requests: the older is answered from here (the notice), the newer waits (the card).
    const Message first = StoreFixtures::approval("c1", 1, "r1");
    v.thread().message(first);
    v.thread().message(StoreFixtures::approval("c2", 2, "r2"));
    v.pane.answers.setState(busy, first, {ApprovalResponseState::Kind::answered, u"allowed-once"_qs});
    // A stop that could not be confirmed.
    v.stopInFlight(u"b1"_qs);
    v.stopSettled(u"b1"_qs, StopReplyRecovery{u"t1"_qs, std::nullopt, u"The stop was not confirmed."_qs});
    // A message still on its way, and one to another teammate that must not show here.
    v.pane.sends.add(sending("s1", "t1", u"Hello there"_qs));
    v.pane.sends.add(sending("s2", "t2", u"Elsewhere"_qs));
    v.select(u"t1"_qs);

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
}

TEST(LiveConversationView, escapeStopsTheShownTeammateOnce)
{
    auto pilot = bot("b1", "t1", {{"busy", true}, {"name", "Pilot"}});
    View v(Fleet{{pilot}, {}});
    v.select(u"t1"_qs);
    v.view->activateWindow();
    StopReplyButton *stop = v.composer()->stopButton();
    ASSERT_TRUE(stop->isVisibleTo(v.view.get()));
    EXPECT_EQ(stop->toolTip(), u"Stop Pilot (Esc)"_qs);

    v.composer()->field()->setFocus();
    QTest::keyClick(v.composer()->field(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(v.pane.stops.stopped, QStringList{u"b1"_qs});
    // The session has the request in flight.
    v.stopInFlight(u"b1"_qs);
    EXPECT_EQ(stop->accessibleName(), u"Stopping Pilot"_qs);
    EXPECT_FALSE(stop->isEnabled());

    // While the stop is in flight Escape does nothing, even after the turn ended.
    pilot.busy = false;
    v.pane.fleet.upsertBot(pilot);
    settle();
    EXPECT_TRUE(stop->isVisibleTo(v.view.get())) << "the stop in flight keeps its button";
    QTest::keyClick(v.composer()->field(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(v.pane.stops.stopped.size(), 1);

    v.stopSettled(u"b1"_qs, std::nullopt);
    EXPECT_FALSE(v.composer()->stopButton()->isVisibleTo(v.view.get()));
}

// Messages on their way are rows kept by id: a new one, a changed one and a dismissed one touch only their
// own row, so the others keep their widgets (and a selection or focus inside them).
TEST(LiveConversationView, sendRowsChangeOnlyTheRowTheirMessageNames)
{
    View v(Fleet{{bot("b1", "t1")}, {}});
    v.select(u"t1"_qs);
    auto onItsWay = [&](const char *id, const QString &text) {
        v.pane.sends.add(sending(id, "t1", text));
        settle();
    };
    auto rows = [&] {
        QList<QPointer<PendingSendRow>> shown;
        for (QWidget *row : v.view->statusRows()) {
            if (auto *send = qobject_cast<PendingSendRow *>(row))
                shown.append(send);
        }
        return shown;
    };

    onItsWay("s1", u"First"_qs);
    onItsWay("s2", u"Second"_qs);
    const auto two = rows();
    ASSERT_EQ(two.size(), 2);

    onItsWay("s3", u"Third"_qs);
    const auto three = rows();
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0], two[0]);
    EXPECT_EQ(three[1], two[1]);

    // The first is accepted: its row is replaced in place, the other two stay.
    PendingSend accepted = v.pane.sends.teammateSends().value(0);
    accepted.state = SendStatus::accepted();
    v.pane.sends.replace(accepted);
    settle();
    const auto replaced = rows();
    ASSERT_EQ(replaced.size(), 3);
    EXPECT_TRUE(three[0].isNull());
    EXPECT_NE(labelText(replaced[0], u"status"_qs), u"Sending…"_qs);
    EXPECT_EQ(replaced[1], three[1]);
    EXPECT_EQ(replaced[2], three[2]);

    // The accepted one is dismissed: only its row goes.
    v.pane.sends.dismissTeammateSend(u"s1"_qs);
    settle();
    const auto left = rows();
    ASSERT_EQ(left.size(), 2);
    EXPECT_TRUE(replaced[0].isNull());
    EXPECT_EQ(left[0], three[1]);
    EXPECT_EQ(left[1], three[2]);
    EXPECT_EQ(labelText(left[1], u"status"_qs), u"Sending…"_qs);

    // A failed send kept for the user offers Dismiss, which asks for that send alone.
    PendingSend kept = v.pane.sends.teammateSends().value(0);
    kept.state = SendStatus::rejected(u"Busy right now."_qs);
    kept.keptUntilDismissed = true;
    v.pane.sends.replace(kept);
    settle();
    auto *dismiss = find<SymbolButton>(rows().value(0), u"dismiss"_qs);
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_EQ(v.pane.dismissedSends, QStringList{u"s2"_qs});
}

// A room's send rows: their Dismiss asks for the room send; the teammate's rows are not shown there.
TEST(LiveConversationView, roomSendRowsDismissTheirRoomSend)
{
    View v(Fleet{{bot("b1", "t1")}, {room("g1", "tg", {{"name", "Standup"}})}});
    v.select(u"tg"_qs);
    v.pane.sends.add(
        PendingRoomSend{u"r1"_qs, u"tg"_qs, u"Morning all"_qs, RoomSendStatus::sending(), std::nullopt});
    v.pane.sends.add(sending("s1", "tg", u"not a room send"_qs));
    settle();
    const auto rows = v.view->findChildren<RoomSendStatusRow *>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(labelText(rows.first(), u"status"_qs), u"Sending room message…"_qs);
    EXPECT_TRUE(v.view->findChildren<PendingSendRow *>().isEmpty());
    find<SymbolButton>(rows.first(), u"dismiss"_qs)->click();
    EXPECT_EQ(v.pane.dismissedRoomSends, QStringList{u"r1"_qs});
    EXPECT_TRUE(v.pane.dismissedSends.isEmpty());
}

// ---- The approval card in the conversation: which card shows, and the answer's status row -----------------

Message request(const char *id, const char *requestId, const char *subtitle)
{
    return Message::fromJson(approvalRequestJson(id, requestId, subtitle));
}

struct ApprovalConversation : View {
    ZuzodozizOrir::Bot pilot = bot("b1", "t1", {{"name", "Pilot"}});
    ApprovalConversation()
        : View(Fleet{{bot("b1", "t1", {{"name", "Pilot"}})}, {}})
    {
        select(u"t1"_qs);
    }
    LiveApprovalCard *card() const { return view->approvalCard(); }
    QPushButton *button(const QString &name) const { return card()->findChild<QPushButton *>(name); }
    // A card message as it arrives, or a newer version of one already shown.
    void arrives(const Message &message)
    {
        thread().patch(message);
        settle();
    }
    void answer(const Message &card, ApprovalResponseState state)
    {
        pane.answers.setState(pilot, card, std::move(state));
        settle();
    }
};

TEST(LiveApprovalCard, aNewRequestGetsAFreshCard)
{
    ApprovalConversation c;
    c.arrives(request("c1", "r1", "rm -rf build"));
    c.button(u"approval-edit-toggle"_qs)->click();
    c.card()->findChild<QPlainTextEdit *>(u"approval-edit-field"_qs)->setPlainText(u"rm -rf build/tmp"_qs);
    ASSERT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::revising);

    // The same message updated keeps the edit.
    nlohmann::json updated = approvalRequestJson("c1", "r1", "rm -rf build");
    updated["card"]["title"] = "Run this command?";
    c.arrives(Message::fromJson(updated));
    ASSERT_TRUE(c.card());
    EXPECT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::revising);

    // The next request of the same teammate: its card starts closed, and asking instead is not offered
    // with the earlier edit.
    c.arrives(request("c2", "r2", "git push --force"));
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
    const Message first = request("c1", "r1", "ls");
    c.arrives(first);
    const QString id = approvalResponseKey(u"t1"_qs, u"r1"_qs);
    // A fixable refusal offers "Retry answer"; the retry asks for the same request again.
    c.button(u"approval-option-Allow"_qs)->click();
    ASSERT_EQ(c.pane.answers.sent.size(), 1);
    EXPECT_EQ(c.pane.answers.sent[0].cardId, u"c1"_qs);
    EXPECT_EQ(c.pane.answers.sent[0].option, u"Allow"_qs);
    EXPECT_EQ(c.pane.answers.sent[0].windowThread, u"t1"_qs) << "the answer names the window's thread";
    c.answer(
        first,
        {ApprovalResponseState::Kind::retryable,
         u"This account cannot answer this request yet. Restore access, then retry the same answer."_qs});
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
    EXPECT_EQ(c.pane.retriedAnswers, (QList<std::pair<QString, QString>>{{u"t1"_qs, u"r1"_qs}}));
    c.answer(first, {ApprovalResponseState::Kind::answered, u"allowed-once"_qs});
    row = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + id);
    ASSERT_TRUE(row);
    EXPECT_EQ(labelText(row, u"status"_qs), u"Answer recorded: allowed once."_qs);
    EXPECT_FALSE(row->findChild<QPushButton *>(u"approval-retry-"_qs + id))
        << "only a fixable failure retries";

    // The other outcomes, each the row's sentence with no retry.
    struct Case {
        ApprovalResponseState state;
        QString text;
    } cases[] = {
        {{ApprovalResponseState::Kind::answered, u"rejected"_qs}, u"Answer recorded: denied."_qs},
        {{ApprovalResponseState::Kind::answered, u"answered"_qs}, u"Answer recorded: sent."_qs},
        {{ApprovalResponseState::Kind::unavailable, {}},
         u"This request is no longer open. The action was not run."_qs},
    };
    int n = 2;
    for (const Case &k : cases) {
        const std::string cardId = "k" + std::to_string(n);
        const std::string requestId = "q" + std::to_string(n++);
        const Message card = request(cardId.c_str(), requestId.c_str(), "ls");
        c.arrives(card);
        ASSERT_TRUE(c.card());
        c.button(u"approval-option-Deny"_qs)->click();
        EXPECT_EQ(c.pane.answers.sent.last().cardId, card.id);
        EXPECT_EQ(c.pane.answers.sent.last().option, u"Deny"_qs);
        c.answer(card, k.state);
        const QString key = approvalResponseKey(u"t1"_qs, QString::fromStdString(requestId));
        auto *shown = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + key);
        ASSERT_TRUE(shown) << k.text.toStdString();
        EXPECT_EQ(labelText(shown, u"status"_qs), k.text);
        EXPECT_FALSE(c.view->findChild<QPushButton *>(u"approval-retry-"_qs + key));
    }
}

// ---- The stop recovery below the composer ---------------------------------------------------------------

TEST(LiveComposer, aStopThatFailsLeavesItsRecoveryBelowTheComposer)
{
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}});
    pilot.busy = true;
    View v(Fleet{{pilot}, {}});
    v.select(u"t1"_qs);
    StopReplyButton *stop = v.composer()->stopButton();
    ASSERT_TRUE(stop->isVisibleTo(v.view.get()));

    // The stop fails: the recovery row shows with Dismiss only, the button stays for the busy teammate.
    stop->press();
    EXPECT_EQ(v.pane.stops.stopped, QStringList{u"b1"_qs});
    v.stopInFlight(u"b1"_qs);
    v.stopSettled(u"b1"_qs, StopReplyRecovery{u"t1"_qs, std::nullopt, u"Could not stop."_qs});
    auto *recovery = v.view->findChild<QWidget *>(u"native-stop-recovery"_qs);
    ASSERT_TRUE(recovery);
    EXPECT_EQ(labelText(recovery, u"message"_qs), u"Could not stop."_qs);
    EXPECT_FALSE(recovery->findChild<QPushButton *>(u"retry"_qs));
    EXPECT_TRUE(v.composer()->stopButton()->isEnabled());

    // Cleanup pending with a receipt: "Retry cleanup"; while it runs, "Retrying…" and both locked.
    const QString receipt(64, u'a');
    v.composer()->stopButton()->press();
    EXPECT_EQ(v.pane.stops.stopped.size(), 2);
    v.stopInFlight(u"b1"_qs);
    v.stopSettled(u"b1"_qs, StopReplyRecovery{u"t1"_qs, receipt, u"Cleanup waits."_qs});
    recovery = v.view->findChild<QWidget *>(u"native-stop-recovery"_qs);
    ASSERT_TRUE(recovery->findChild<QPushButton *>(u"retry"_qs));
    recovery->findChild<QPushButton *>(u"retry"_qs)->click();
    EXPECT_EQ(v.pane.stops.cleanups, QStringList{u"b1"_qs});
    v.stopInFlight(u"b1"_qs, StopReplyOperation::cleanup);
    recovery = v.view->findChild<QWidget *>(u"native-stop-recovery"_qs);
    EXPECT_EQ(recovery->findChild<QPushButton *>(u"retry"_qs)->text(), u"Retrying…"_qs);
    EXPECT_FALSE(recovery->findChild<QPushButton *>(u"retry"_qs)->isEnabled());
    EXPECT_FALSE(recovery->findChild<QPushButton *>(u"dismiss"_qs)->isEnabled());
    EXPECT_EQ(labelText(recovery, u"message"_qs), u"Cleanup waits."_qs);
    EXPECT_FALSE(v.composer()->stopButton()->isEnabled()) << "one request per teammate";
    EXPECT_EQ(v.pane.stops.cleanups.size(), 1);

    // Confirmed: the row goes.
    v.stopSettled(u"b1"_qs, std::nullopt);
    EXPECT_FALSE(v.view->findChild<QWidget *>(u"native-stop-recovery"_qs));
}

} // namespace
