// A whole first conversation in the application's window: the application starts its own local server
// (pointed at a scripted model provider on loopback) with a fresh data folder and a private Secret
// Service; the test signs up on the password stage the screen opens on, goes from Ask Tarsel (where the
// window opens) to the workspace, creates the first agent from its welcome (greeting by the name typed
// there), answers its welcome question and watches the first reply grow, allows the command the reply asks to
// run (with nothing left pinned once answered, the reply signed with the teammate's name and its unread dot
// cleared), stops a turn the provider holds open with Escape, and sees a send the server refuses keep its
// text.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Voice/SpeakReplyButton.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "support/TestHttpServer.h"
#include "support/WindowStill.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>

using namespace WholeApplication;
using EndToEnd::FirstConversationProvider;
using TarselMacCore::LiveSessionModel;

namespace {

// Every label text under `root` that is shown.
QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root))
            texts.append(label->text());
    }
    for (QTextEdit *edit : root->findChildren<QTextEdit *>()) {
        if (edit->isVisibleTo(root))
            texts.append(edit->toPlainText());
    }
    return texts;
}

bool shows(QWidget *root, const QString &text)
{
    for (const QString &shown : shownTexts(root)) {
        if (shown.contains(text))
            return true;
    }
    return false;
}

// The transcript row of the message with `text`, opened as a person opens it: by moving the pointer onto it.
TarselMac::MessageRow *openRowWithText(TarselMac::LiveConversationView *conversation, const QString &text)
{
    TarselMac::TranscriptListView *list = conversation->transcript()->list();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(TarselMacCore::TranscriptListModel::TextRole).toString() != text)
            continue;
        list->scrollTo(index);
        TestSupport::waitUntil(
            [&] { return list->viewport()->rect().contains(list->visualRect(index).center()); });
        const QPoint centre = list->visualRect(index).center();
        QTest::mouseMove(list->viewport(), centre + QPoint(1, 0));
        QTest::mouseMove(list->viewport(), centre);
        TestSupport::waitUntil(
            [&] { return qobject_cast<TarselMac::MessageRow *>(list->openedRow()) != nullptr; });
        return qobject_cast<TarselMac::MessageRow *>(list->openedRow());
    }
    return nullptr;
}

} // namespace

TEST(FirstConversationWindow, fromSignUpToAnAnsweredApprovalAndAStoppedTurn)
{
    if (!runsHere(QStringLiteral("FirstConversationWindow.fromSignUpToAnAnsweredApprovalAndAStoppedTurn"),
                  230000))
        return;

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(FirstConversationProvider());
    // The server's teammates answer through the scripted provider only.
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("first-talk@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    // The window is in front, as it is for a person using it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // A new account opens on Ask Tarsel; the workspace it picks greets it with the first-agent welcome,
    // not an empty pane.
    ASSERT_TRUE(running.openWorkspace());
    QLineEdit *name = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (name = newest<QLineEdit>(window, QStringLiteral("first-agent-name"))) && name->isVisible();
    }));
    EXPECT_EQ(shell->detailContent()->objectName(), QStringLiteral("live-conversation"));
    EXPECT_TRUE(newest(window, QStringLiteral("native-first-agent-sidebar")));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(window, QStringLiteral("first-agent"));
    QTest::keyClicks(name, QStringLiteral("Scout"));
    QTest::mouseClick(newest<QPushButton>(window, QStringLiteral("first-agent-create")), Qt::LeftButton);
    // Created with the server's name, then renamed to the one typed.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return live->fleet().bots.size() == 1 && running.app->liveWindows()->frontSelection() &&
                   live->fleet().bots.first().name == QStringLiteral("Scout");
        },
        std::chrono::seconds(20)));
    const ZuzodozizOrir::Bot bot = live->fleet().bots.first();
    EXPECT_EQ(newest<QLabel>(window, QStringLiteral("sidebar.connectionLabel"))->text(),
              QStringLiteral("Live \u2014 1 teammate"));
    // Its greeting, first in the shown transcript, introduces it by the name it was given.
    const QString hello = QStringLiteral("Hey \u2014 I'm Scout. Nice to meet you.");
    auto *shownConversation =
        newest<TarselMac::LiveConversationView>(window, QStringLiteral("live-conversation"));
    ASSERT_TRUE(shownConversation);
    const auto firstShownText = [&] {
        QAbstractItemModel *rows = shownConversation->transcript()->list()->model();
        return rows->rowCount() == 0
                   ? QString()
                   : rows->index(0, 0).data(TarselMacCore::TranscriptListModel::TextRole).toString();
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return firstShownText() == hello; }, std::chrono::seconds(10)))
        << firstShownText().toStdString();

    // The new teammate asks its welcome question; answering it starts the teammate's first turn, whose
    // reply grows in before its last text.
    QWidget *question = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (question = newest(window, QStringLiteral("welcome-question"))); },
        std::chrono::seconds(10)));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(window, QStringLiteral("welcome-question"));
    QStringList growing;
    const QString greeting = FirstConversationProvider::greetingPieces().join(QString());
    auto *transcriptWatch = new QTimer(window);
    QObject::connect(transcriptWatch, &QTimer::timeout, window, [&] {
        for (const ZuzodozizOrir::Message &message : live->transcript(bot.threadId)) {
            if (message.text && message.text->startsWith(u"Hello") &&
                (growing.isEmpty() || growing.last() != *message.text))
                growing.append(*message.text);
        }
    });
    transcriptWatch->start(20);
    auto *workAndProjects =
        question->findChild<QPushButton *>(QStringLiteral("welcome-option-Work & projects"));
    ASSERT_TRUE(workAndProjects);
    QTest::mouseClick(workAndProjects, Qt::LeftButton);
    // The server keeps the answer as the user's message and the card shows it answered.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const auto &messages = live->transcript(bot.threadId);
            return std::any_of(messages.cbegin(), messages.cend(),
                               [](const auto &m) {
                                   return m.card && m.card->answered == QStringLiteral("Work & projects");
                               }) &&
                   std::any_of(messages.cbegin(), messages.cend(), [](const auto &m) {
                       return m.role == ZuzodozizOrir::Message::Role::user &&
                              m.text == QStringLiteral("Work & projects");
                   });
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !newest(window, QStringLiteral("welcome-question")); }))
        << "the answered question stays in the card's place";

    // The card for the command: allow it once.
    QWidget *card = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (card = newest(window, QStringLiteral("approval-card"))); }, std::chrono::seconds(30)));
    transcriptWatch->stop();
    EXPECT_GE(growing.size(), 2) << growing.join(u" | ").toStdString();
    EXPECT_EQ(growing.value(growing.size() - 1), greeting) << growing.join(u" | ").toStdString();
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(window, QStringLiteral("approval-card"));
    QPushButton *allow = nullptr;
    for (QPushButton *button : card->findChildren<QPushButton *>()) {
        if (button->objectName().startsWith(QStringLiteral("approval-option-")) &&
            button->text().startsWith(u"Allow"))
            allow = button;
    }
    ASSERT_TRUE(allow);
    const QString requestId = *qobject_cast<TarselMac::LiveApprovalCard *>(card)->message().card->requestId;
    QTest::mouseClick(allow, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const auto &messages = live->transcript(bot.threadId);
            return std::any_of(messages.cbegin(), messages.cend(),
                               [](const auto &m) { return m.text == FirstConversationProvider::closing(); });
        },
        std::chrono::seconds(30)));
    // The answer is on the card in the transcript; nothing about it stays pinned above the composer.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto &messages = live->transcript(bot.threadId);
        return std::any_of(messages.cbegin(), messages.cend(), [&](const auto &m) {
            return m.card && m.card->requestId == requestId && m.card->answered == QStringLiteral("Allow");
        });
    }));
    auto *conversation = newest<TarselMac::LiveConversationView>(window, QStringLiteral("live-conversation"));
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return conversation->statusRows().isEmpty(); }))
        << "the answered request stays pinned above the composer";
    EXPECT_FALSE(shows(window, QStringLiteral("Answer recorded")));
    // The teammate's replies are signed with its name.
    TarselMac::MessageRow *closing = openRowWithText(conversation, FirstConversationProvider::closing());
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->findChild<QLabel *>(QStringLiteral("messageSender"))->text(), QStringLiteral("Scout"));
    // It offers read aloud: the application's own speaker was handed down to this window's transcript.
    auto *readAloud = closing->findChild<TarselMac::SpeakReplyButton *>();
    ASSERT_TRUE(readAloud);
    EXPECT_EQ(readAloud->accessibleName(), QStringLiteral("Read aloud"));
    EXPECT_EQ(conversation->transcript()->list()->rowDelegate()->speaker(), running.app->speaker());
    // The reply came while the conversation was in front: the unread dot clears.
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return !live->fleet().bots.value(0).unread; }, std::chrono::seconds(10)))
        << "the conversation in front stays unread";
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        QWidget *dot = newest(window, QStringLiteral("row.unread"));
        return !dot || !dot->isVisible();
    }));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(window, QStringLiteral("answered"));

    // A turn the provider holds open: busy until Escape stops it; the provider sees the abort.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                                       std::chrono::seconds(20)));
    QPlainTextEdit *field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"));
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Hold on, think about it."));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return shows(window, QStringLiteral("Sending…")) || !live->pendingSends().isEmpty(); },
        std::chrono::seconds(5)));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return provider.openStreamCount() == 1 && live->fleet().bots.value(0).busy == true; },
        std::chrono::seconds(20)));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return newest(window, QStringLiteral("native-stop-reply")) != nullptr; }));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(window, QStringLiteral("busy"));

    // While it works, a send the server refuses (the teammate is busy: 409) keeps its text.
    TarselMacCore::LiveWindowState *front = running.app->liveWindows()->front();
    ASSERT_TRUE(front && front->selectedThreadId());
    const QString shownThread = *front->selectedThreadId();
    front->setDraft(shownThread, QStringLiteral("One more thing"));
    auto refused = front->send(shownThread);
    TestSupport::runTask(std::move(refused), std::chrono::seconds(20));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return shows(window, QStringLiteral("One more thing")) ||
               front->draft(shownThread) == QStringLiteral("One more thing");
    })) << "the refused text was lost";

    const int abortsBefore = provider.clientAbortCount();
    // Shortcuts act only in the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return live->fleet().bots.value(0).busy == false; },
                                       std::chrono::seconds(20)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return provider.clientAbortCount() > abortsBefore; },
                                       std::chrono::seconds(20)));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(window, QStringLiteral("stopped"));
}
