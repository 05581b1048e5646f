// The conversation pane with the window's own state over a live session: what the composers send and
// attach goes from the window through the session to its transport, and what comes back (a receipt, a
// refusal, a read file) reaches the composer, the draft and the rows. The pane's own behaviour over light
// fakes is LiveConversationViewTest's.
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
        view = std::make_unique<LiveConversationView>(ConversationLinks::of(session.live.get()),
                                                      session.window, ConversationCollaborators{picker, {}});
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
        one = std::make_unique<LiveConversationView>(ConversationLinks::of(session.live.get()), &firstWindow);
        two =
            std::make_unique<LiveConversationView>(ConversationLinks::of(session.live.get()), &secondWindow);
        one->show();
        two->show();
        Session::settle();
    }
};

// Two windows on one conversation: each composer keeps its window's own draft while typing, and the
// session hears of a draft only when it is sent; a sent message leaves the composer at once, the next one
// goes out while the first is on its way, and one that did not go out is put back from its row.
TEST(ConversationSends, eachWindowKeepsItsOwnDraftUntilItIsSent)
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

    // The first window sends while the reply is held: the field empties at once, and what its person
    // types next is sent too before the first receipt.
    session.transport->sendGate = Gate{};
    QTest::keyClick(oneField, Qt::Key_Return);
    Session::settle();
    ASSERT_EQ(session.transport->sendCalls.size(), 1);
    EXPECT_EQ(session.transport->sendCalls[0].text, u"alpha"_qs);
    EXPECT_TRUE(oneField->toPlainText().isEmpty()) << "the message left the composer with its send";
    QTest::keyClicks(oneField, u"and gamma"_qs);
    QTest::keyClick(oneField, Qt::Key_Return);
    Session::settle();
    ASSERT_EQ(session.transport->sendCalls.size(), 2);
    EXPECT_EQ(session.transport->sendCalls[1].text, u"and gamma"_qs);
    EXPECT_TRUE(oneField->toPlainText().isEmpty());
    session.transport->sendGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto &sends = session.live->pendingSends();
        return sends.size() == 2 && sends[1].state.is(SendStatus::Kind::accepted);
    }));
    Session::settle();
    EXPECT_EQ(twoField->toPlainText(), u"beta"_qs) << "the other window's draft stays its own";

    // A send that left without an answer coming back: not called a failure, and its text is on its row,
    // from where one press puts it back into the composer.
    session.transport->sendReplies.push_back(
        std::make_exception_ptr(ZuzodozizOrir::TransferError(QNetworkReply::TimeoutError, u"Timed out"_qs)));
    QTest::keyClicks(twoField, u" again"_qs);
    QTest::keyClick(twoField, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return !session.live->pendingSends().isEmpty() &&
               session.live->pendingSends().last().state.is(SendStatus::Kind::unknown);
    }));
    Session::settle();
    EXPECT_TRUE(twoField->toPlainText().isEmpty());
    const QString unsent = session.live->pendingSends().last().id;
    auto *row = two.findChild<PendingSendRow *>(u"pending-send-"_qs + unsent);
    ASSERT_TRUE(row);
    EXPECT_EQ(find<QLabel>(row, u"status"_qs)->text(),
              u"Not known to have arrived. Check the conversation before sending it again."_qs);
    EXPECT_EQ(find<QLabel>(row, u"unsentText"_qs)->text(), u"beta again"_qs);
    QTest::keyClicks(twoField, u"new words"_qs);
    auto *putBack = find<QPushButton>(row, u"putBack"_qs);
    ASSERT_TRUE(putBack && putBack->isVisible());
    EXPECT_EQ(putBack->accessibleName(), u"Put unsent message back in the composer"_qs);
    putBack->click();
    Session::settle();
    EXPECT_EQ(twoField->toPlainText(), u"new words\n\nbeta again"_qs);
    EXPECT_EQ(secondWindow.draft(u"t1"_qs), u"new words\n\nbeta again"_qs);
    EXPECT_TRUE(std::none_of(session.live->pendingSends().cbegin(), session.live->pendingSends().cend(),
                             [&](const PendingSend &send) { return send.id == unsent; }));
    EXPECT_TRUE(oneField->toPlainText().isEmpty()) << "another window's text is not this one's";

    // Another thread in the same window starts from its own draft; coming back finds the first one.
    QTest::keyClicks(oneField, u"later"_qs);
    firstWindow.setSelectedThreadId(u"t2"_qs);
    Session::settle();
    EXPECT_TRUE(one.composer()->field()->toPlainText().isEmpty());
    EXPECT_EQ(two.composer()->field()->toPlainText(), u"new words\n\nbeta again"_qs)
        << "the other window stays where it was";
    firstWindow.setSelectedThreadId(u"t1"_qs);
    Session::settle();
    EXPECT_EQ(one.composer()->field()->toPlainText(), u"later"_qs);
}

// A room's composer keeps each window's draft as a teammate's does: typing reaches no one else, the send
// button follows the window's own text, and a send takes that text and clears it only if it is unchanged.
TEST(ConversationSends, eachWindowKeepsItsOwnRoomDraftUntilItIsSent)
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

TEST(ConversationSends, roomComposerEnableTableAndReturn)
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

TEST(ConversationSends, aFailedSendKeepsItsText)
{
    View v(Fleet{{bot("b1", "t1")}, {}});
    v.select(u"t1"_qs);
    ComposerField *field = v.view->composer()->field();

    // The text left the composer with the send; the refused send's row shows it, selectable, and puts it
    // back with one press.
    v.session.transport->sendReplies.push_back(
        std::make_exception_ptr(TarselTransportError::server(409, u"Busy right now."_qs)));
    field->setPlainText(u"First try"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !v.live().pendingSends().value(0).state.is(SendStatus::Kind::sending); }));
    Session::settle();
    EXPECT_TRUE(field->toPlainText().isEmpty());
    auto rows = v.view->findChildren<PendingSendRow *>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(v.live().pendingSends()[0].state, SendStatus::rejected(u"Busy right now."_qs));
    EXPECT_EQ(labelText(rows[0], u"status"_qs), u"Busy right now."_qs);
    auto *unsent = find<QLabel>(rows[0], u"unsentText"_qs);
    ASSERT_TRUE(unsent);
    EXPECT_EQ(unsent->text(), u"First try"_qs);
    EXPECT_TRUE(unsent->textInteractionFlags() & Qt::TextSelectableByMouse);
    find<QPushButton>(rows[0], u"putBack"_qs)->click();
    Session::settle();
    EXPECT_EQ(field->toPlainText(), u"First try"_qs);
    EXPECT_TRUE(v.view->findChildren<PendingSendRow *>().isEmpty());
    EXPECT_TRUE(v.live().pendingSends().isEmpty());

    // An unreadable answer leaves the delivery unknown; what was typed meanwhile stays in the composer,
    // and the row can also just be dismissed.
    v.session.transport->sendGate = Gate{};
    v.session.transport->sendReplies.push_back(std::make_exception_ptr(TarselTransportError::unreadable()));
    QTest::keyClick(field, Qt::Key_Return);
    Session::settle();
    field->setPlainText(u"Second thought"_qs);
    v.session.transport->sendGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.live().pendingSends().value(0).keptUntilDismissed; }));
    Session::settle();
    EXPECT_EQ(v.live().pendingSends()[0].state, SendStatus::unknown());
    rows = v.view->findChildren<PendingSendRow *>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(labelText(rows[0], u"unsentText"_qs), u"First try"_qs);
    EXPECT_EQ(field->toPlainText(), u"Second thought"_qs);
    find<SymbolButton>(rows[0], u"dismiss"_qs)->click();
    Session::settle();
    EXPECT_TRUE(v.view->findChildren<PendingSendRow *>().isEmpty());
    EXPECT_TRUE(v.live().pendingSends().isEmpty());
    EXPECT_EQ(field->toPlainText(), u"Second thought"_qs);
}

// Messages on their way are rows kept by id: a new one, a changed one and a dismissed one touch only their
// own row, so the others keep their widgets (and a selection or focus inside them).
// ---- The composer in the conversation: what it sends and attaches through the session ----------------

struct Composer {
    Session session;
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
    std::unique_ptr<LiveConversationView> view;
    QTemporaryDir files;

    explicit Composer(ZuzodozizOrir::Bot teammate = bot("b1", "t1", {{"name", "Pilot"}}))
    {
        session.connect(Fleet{{teammate}, {}});
        session.window->setSelectedThreadId(u"t1"_qs);
        view = std::make_unique<LiveConversationView>(ConversationLinks::of(session.live.get()),
                                                      session.window, ConversationCollaborators{picker, {}});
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

TEST(ConversationSends, returnSendsTheDraftAndABlankOneNothing)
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

TEST(ConversationSends, dropsPickerChipsAndNotice)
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

} // namespace
