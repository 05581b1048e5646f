#include "ConversationFixture.h"

#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMacCore/LiveSession/StopReply.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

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

TEST(LiveComposer, sendEnabledExactlyWhenTheWindowCanSend)
{
    Composer c;
    EXPECT_EQ(c.composer()->field()->placeholderText(), u"Message Pilot…"_qs);
    EXPECT_EQ(c.send()->accessibleName(), u"Send message"_qs);
    for (const QString &draft : {QString(), u"  \n "_qs, u"Hi"_qs, u"\n\tHi\n"_qs}) {
        c.composer()->field()->setPlainText(draft);
        Session::settle();
        EXPECT_EQ(c.send()->isEnabled(), c.window().canSendDraft(c.thread())) << draft.toStdString();
    }
    EXPECT_TRUE(c.send()->isEnabled());

    // A blank draft: Return sends nothing and the text stays as typed.
    c.composer()->field()->setPlainText(u" \n "_qs);
    QTest::keyClick(c.composer()->field(), Qt::Key_Return);
    Session::settle();
    EXPECT_TRUE(c.session.transport->sendCalls.isEmpty());
    EXPECT_EQ(c.window().draft(c.thread()), u" \n "_qs);

    // Attachments alone can be sent.
    c.window().attachPaste(c.thread(), u"pasted words"_qs);
    Session::settle();
    EXPECT_TRUE(c.send()->isEnabled());
}

TEST(LiveComposer, returnSendsAndShiftReturnBreaksTheLine)
{
    Composer c;
    ComposerField *field = c.composer()->field();
    field->setFocus();
    QTest::keyClicks(field, u"first"_qs);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, u"second"_qs);
    EXPECT_EQ(c.window().draft(c.thread()), u"first\nsecond"_qs);
    EXPECT_EQ(field->visibleLines(), 2);
    QTest::keyClick(field, Qt::Key_Return);
    Session::settle();
    ASSERT_EQ(c.session.transport->sendCalls.size(), 1);
    EXPECT_EQ(c.session.transport->sendCalls[0].text, u"first\nsecond"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->toPlainText().isEmpty(); }))
        << "the draft goes once the send is accepted";

    // The field grows to five lines and no further.
    field->setPlainText(u"1\n2\n3\n4\n5\n6\n7"_qs);
    EXPECT_EQ(field->visibleLines(), ComposerField::maximumLines);
    const int fiveLines = field->height();
    field->setPlainText(u"1\n2\n3\n4\n5\n6\n7\n8\n9"_qs);
    EXPECT_EQ(field->height(), fiveLines);
    field->setPlainText(u"one"_qs);
    EXPECT_LT(field->height(), fiveLines);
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

TEST(LiveComposer, stopButtonWhileBusyOrStopping)
{
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}});
    Composer c(pilot);
    StopReplyButton *stop = c.composer()->stopButton();
    EXPECT_FALSE(stop->isVisibleTo(c.view.get()));

    pilot.busy = true;
    c.session.botUpdate(pilot);
    ASSERT_TRUE(stop->isVisibleTo(c.view.get()));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(stop->accessibleName(), u"Stop Pilot"_qs);
    EXPECT_TRUE(c.send()->isVisibleTo(c.view.get())) << "the send button stays beside it";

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
