// A teammate's activity and memory sheets in the whole application on its own local server, with the
// scripted provider: a turn asks to run a command and the user allows it; the activity sheet shows the run
// done and the answer allowed; remembered facts are added, forgotten into "forgotten.md" and brought back
// with Ctrl+Z; an editor save lists a version that Restore brings back, and a fact added next keeps it; a
// card number is refused before anything is sent, and a token only the server refuses shows its sentence.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/TeammateDetail/BotActivityView.h"
#include "TarselMac/TeammateDetail/BotMemoryView.h"
#include "TarselMac/TeammateDetail/SheetDriving.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "support/TestHttpServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

using namespace WholeApplication;
using namespace SheetDriving;
using EndToEnd::FirstConversationProvider;
using TarselMacCore::LiveSessionModel;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

// Opens a teammate sheet with its button in the conversation header, as a person does.
TarselMac::TeammateSheet *openSheet(bool memory, QWidget *window)
{
    // The checks here are EXPECT because ASSERT can only be used in a function returning void.
    // Failure is reported through a null return instead, so a caller must assert the result before
    // using it.
    auto *button = newest<QPushButton>(window, memory ? u"native-bot-memory"_qs : u"native-bot-activity"_qs);
    EXPECT_TRUE(button && button->isVisible());
    if (!button)
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    TarselMac::TeammateSheet *sheet = nullptr;
    // The lookup is assigned inside the polled condition, so `sheet` ends up holding the last
    // result: the sheet once it exists, or null if the wait runs out.
    EXPECT_TRUE(waitUntil([&] {
        return (sheet = newest<TarselMac::TeammateSheet>(window,
                                                         memory ? u"memory-sheet"_qs : u"activity-sheet"_qs));
    }));
    if (sheet)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    return sheet;
}

QString serverMemory(const std::shared_ptr<const TarselMacCore::BotMemoryClient> &client,
                     const QString &botId)
{
    // Reads the text through the client instead of the sheet's models, so the comparisons in the
    // test are about what the server holds and not what the window shows.
    return runTask(client->memorySnapshot(botId), std::chrono::seconds(20)).text;
}

} // namespace

TEST(TeammateSheetsEndToEnd, activityAndMemoryAgainstTheLocalServer)
{
    // When this returns false the test ends here, before a provider, server or window is started.
    if (!runsHere(QStringLiteral("TeammateSheetsEndToEnd.activityAndMemoryAgainstTheLocalServer"), 230000))
        return;

    // Declared before `running`, so it is destroyed after it and keeps answering for as long as
    // the application exists. It has to listen before its origin is put into the environment
    // below.
    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(FirstConversationProvider());
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("sheets@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // A first agent made in the workspace, its welcome question answered, and the command its turn asks to
    // run allowed.
    ASSERT_TRUE(running.openWorkspace());
    QLineEdit *name = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (name = newest<QLineEdit>(window, QStringLiteral("first-agent-name"))); }));
    QTest::keyClicks(name, QStringLiteral("Scout"));
    QTest::mouseClick(newest<QPushButton>(window, QStringLiteral("first-agent-create")), Qt::LeftButton);
    // The fleet must hold exactly one bot with the typed name, which makes `first()` below valid
    // and certain to be Scout.
    ASSERT_TRUE(waitUntil(
        [&] { return live->fleet().bots.size() == 1 && live->fleet().bots.first().name == u"Scout"; },
        std::chrono::seconds(20)));
    // A copy, used from here on for its `id` and `threadId`. It doesn't follow later changes, so
    // the busy state further down is read from the live fleet again.
    const ZuzodozizOrir::Bot bot = live->fleet().bots.first();
    QWidget *question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = newest(window, QStringLiteral("welcome-question"))); },
                          std::chrono::seconds(10)));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("welcome-option-Work & projects")),
                      Qt::LeftButton);
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = newest(window, QStringLiteral("approval-card"))); },
                          std::chrono::seconds(30)));
    QPushButton *allow = nullptr;
    // The object name limits the search to the card's option buttons and the text picks the
    // allowing one. If several match, the last is taken; if none does, `allow` stays null and the
    // assertion below stops the test.
    for (QPushButton *button : card->findChildren<QPushButton *>()) {
        if (button->objectName().startsWith(QStringLiteral("approval-option-")) &&
            button->text().startsWith(u"Allow"))
            allow = button;
    }
    ASSERT_TRUE(allow);
    QTest::mouseClick(allow, Qt::LeftButton);
    // The scripted closing sentence in the transcript shows that the turn went on after the
    // approval and reached its end.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto &messages = live->transcript(bot.threadId);
            return std::any_of(messages.cbegin(), messages.cend(),
                               [](const auto &m) { return m.text == FirstConversationProvider::closing(); });
        },
        std::chrono::seconds(30)));
    // The closing sentence alone isn't taken as the end of the run, so the sheet is opened only
    // once the bot is idle too. `value(0)` avoids an out-of-range read if the list is empty, and
    // an unset `busy` counts as idle.
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                          std::chrono::seconds(20)));

    // Activity: the run is done, the command was allowed.
    {
        TarselMac::TeammateSheet *sheet = openSheet(false, window);
        ASSERT_TRUE(sheet);
        // Becomes null when the sheet is destroyed, so the wait after Escape proves that the sheet
        // was deleted and not merely hidden.
        QPointer<TarselMac::TeammateSheet> guard(sheet);
        auto *view = qobject_cast<TarselMac::BotActivityView *>(sheet->content());
        ASSERT_TRUE(view);
        // Both lists are required as well as the ready phase, since the checks below read a run's
        // outcome and an approval row.
        ASSERT_TRUE(waitUntil(
            [&] {
                return view->model()->phase().kind == TarselMacCore::BotActivityModel::Phase::Kind::ready &&
                       !view->model()->runs().isEmpty() && !view->model()->audit().isEmpty();
            },
            std::chrono::seconds(20)));
        settle();
        bool done = false;
        // Hidden labels don't count, and one visible "Done" among the runs is enough.
        for (QLabel *outcome : view->findChildren<QLabel *>(QStringLiteral("run-outcome")))
            done = done || (outcome->isVisible() && outcome->text() == u"Done");
        EXPECT_TRUE(done);
        selectTab(child<QTabBar>(view, u"activity-tabs"_qs), u"Approvals"_qs);
        // The single click on Allow gives the whole tally: 1 allowed, 0 denied, and 0 by rules
        // because the user answered the card in person. The list below must hold that one row.
        EXPECT_EQ(child<QLabel>(view, u"activity-tally"_qs)->text(),
                  u"1 allowed \u00B7 0 denied \u00B7 0 by your rules");
        ASSERT_EQ(view->auditList()->model()->rowCount(), 1);
        EXPECT_TRUE(view->auditList()
                        ->model()
                        ->index(0, 0)
                        .data(Qt::AccessibleTextRole)
                        .toString()
                        .endsWith(u", You allowed"));
        shoot(sheet, QStringLiteral("TeammateSheetsEndToEnd-activity"));
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !guard; }));
    }

    // Memory: facts in the real memory text.
    const std::shared_ptr<const TarselMacCore::BotMemoryClient> memory =
        TarselMacCore::SessionRoot::botMemory(live->sessionRoot());
    ASSERT_TRUE(memory);
    TarselMac::TeammateSheet *sheet = openSheet(true, window);
    ASSERT_TRUE(sheet);
    auto *view = qobject_cast<TarselMac::BotMemoryView *>(sheet->content());
    ASSERT_TRUE(view);
    // The sheet has two models, one for the facts and one for the memory text with its versions.
    // Both must have loaded, because the steps below use each of them.
    ASSERT_TRUE(waitUntil([&] { return view->facts()->loaded() && view->model()->snapshot(); },
                          std::chrono::seconds(20)));
    settle();
    TarselMac::BotMemoryFactsView *facts = view->factsView();
    auto *newFact = child<QLineEdit>(facts, u"fact-new"_qs);
    // Taken in UTC to match the dates written into the memory text. A local date could differ:
    // 20:30 at five hours behind UTC is already 01:30 on the next day.
    const QString today = QDateTime::currentDateTimeUtc().date().toString(u"yyyy-MM-dd"_qs);
    type(newFact, u"Prefers short answers"_qs);
    click(facts, u"fact-remember"_qs);
    // The notice marks the end of the write, so the server is read only after it appears.
    ASSERT_TRUE(
        waitUntil([&] { return view->facts()->notice() == u"Remembered."; }, std::chrono::seconds(20)));
    EXPECT_TRUE(serverMemory(memory, bot.id).contains(u"- Prefers short answers (learned " + today + u")"));

    // Forget fills "forgotten.md"; Ctrl+Z brings the fact back.
    ASSERT_EQ(facts->factsList()->model()->rowCount(), 1);
    // Row 0 is the only fact, and button 1 in it is Forget, as the notice awaited next confirms.
    clickRowButton(facts->factsList(), facts->factsDelegate(), 0, 1);
    ASSERT_TRUE(
        waitUntil([&] { return view->facts()->notice() == u"Forgotten. You can undo this for 30 days."; },
                  std::chrono::seconds(20)));
    EXPECT_TRUE(runTask(memory->memoryTopic(bot.id, u"forgotten.md"_qs), std::chrono::seconds(20))
                    .contains(u"- Prefers short answers (learned " + today + u"; forgotten " + today + u")"));
    // Searches for the bare sentence without its date, so a leftover in any form would fail the
    // check.
    EXPECT_FALSE(serverMemory(memory, bot.id).contains(u"Prefers short answers"));
    // A key shortcut needs its window active. Focus goes to the list because a focused line edit
    // would take Ctrl+Z as its own text undo.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    facts->factsList()->setFocus();
    QTest::keyClick(facts->factsList(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return view->facts()->notice() == u"Restored."; }, std::chrono::seconds(20)));
    EXPECT_TRUE(serverMemory(memory, bot.id).contains(u"- Prefers short answers (learned " + today + u")"));

    // An editor save keeps the text it replaced as a version; Restore brings it back, and a fact added
    // next keeps the restored text.
    const QString beforeEdit = serverMemory(memory, bot.id);
    selectTab(child<QTabBar>(view, u"memory-sections"_qs), u"Memory"_qs);
    auto *editor = child<QPlainTextEdit>(view, u"memory-editor"_qs);
    ASSERT_TRUE(editor);
    editor->setFocus();
    // Without this the typed sentence could land elsewhere in the text, and the comparison after
    // the save expects it at the very end.
    editor->moveCursor(QTextCursor::End);
    type(editor, u"Written in the editor."_qs);
    EXPECT_EQ(child<QLabel>(view, u"memory-status"_qs)->text(), u"Unsaved changes");
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    // Waits for the notice and for saving to be over, so the history is not opened while the save
    // is still in progress.
    ASSERT_TRUE(waitUntil([&] { return view->model()->notice() == u"Saved." && !view->model()->isSaving(); },
                          std::chrono::seconds(20)));
    // Compared for equality, so a save that added a line break or reformatted the text would fail.
    EXPECT_EQ(serverMemory(memory, bot.id), beforeEdit + u"Written in the editor.");
    selectTab(child<QTabBar>(view, u"memory-sections"_qs), u"History"_qs);
    QWidget *versionRow = nullptr;
    // Picks the visible row that names an editor save and whose id is that of the first version in
    // the model. This ties the Restore click to the text just replaced and not to another entry in
    // the history.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *row : view->findChildren<QWidget *>(u"history-row"_qs)) {
            auto *origin = row->findChild<QLabel *>(u"history-origin"_qs);
            if (row->isVisible() && origin && origin->text() == u"Replaced by an editor save" &&
                row->property("versionId").toString() == view->model()->versions().value(0).id)
                versionRow = row;
        }
        return versionRow != nullptr;
    }));
    click(versionRow, u"history-restore"_qs);
    // The Restore button only opens a confirmation; the restore itself is started by the button
    // inside it.
    ASSERT_TRUE(
        waitUntil([&] { return view->restoreConfirmation() && view->restoreConfirmation()->isVisible(); }));
    shoot(sheet, QStringLiteral("TeammateSheetsEndToEnd-restore"));
    click(view->restoreConfirmation(), u"memory-restore-confirm"_qs);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Only the start of the notice is compared, as the rest depends on the version.
            // `restoringId` must be cleared as well, so the restore is over before the server is
            // read.
            return view->model()->notice().value_or(QString()).startsWith(u"Restored the version from ") &&
                   !view->model()->restoringId();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(serverMemory(memory, bot.id), beforeEdit);
    selectTab(child<QTabBar>(view, u"memory-sections"_qs), u"Facts"_qs);
    // The facts model holds its own copy of the memory text. Waiting until it equals the restored
    // text means the next fact isn't added while the model still shows the edited one.
    ASSERT_TRUE(waitUntil([&] { return view->facts()->loaded() && view->facts()->memory() == beforeEdit; },
                          std::chrono::seconds(20)));
    type(newFact, u"Reads release notes first"_qs);
    click(facts, u"fact-remember"_qs);
    // This can't be met by the notice of the first fact, because "Restored." has replaced it
    // since.
    ASSERT_TRUE(
        waitUntil([&] { return view->facts()->notice() == u"Remembered."; }, std::chrono::seconds(20)));
    // The new fact must directly follow the restored text as one line, with nothing left of the
    // sentence written in the editor.
    EXPECT_EQ(serverMemory(memory, bot.id),
              beforeEdit + u"- Reads release notes first (learned " + today + u")\n");

    // A card number is refused here; a token only the server refuses comes back with its sentence.
    const QString kept = serverMemory(memory, bot.id);
    type(newFact, u"Card 4111 1111 1111 1111"_qs);
    // Submits with Return, where the other facts use the button. The refusal is then expected
    // right after `settle()`, with no wait for an answer from the server.
    QTest::keyClick(newFact, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->facts()->refusal(),
              u"Not saved: this looks like a secret or ID number (a payment card number).");
    EXPECT_FALSE(view->facts()->busy()) << "nothing was sent";
    // Empties the field so that the token isn't typed after the refused card number.
    newFact->clear();
    type(newFact, QStringLiteral("Workspace token xox") + u"a-2024abcdefgh");
    click(facts, u"fact-remember"_qs);
    // The earlier refusal goes on with "this looks like" and the server's with "It looks like", so
    // the old message can't satisfy this wait.
    ASSERT_TRUE(waitUntil(
        [&] { return view->facts()->refusal().value_or(QString()).startsWith(u"Not saved: It looks like"); },
        std::chrono::seconds(20)));
    EXPECT_EQ(child<QLabel>(facts, u"memory-refusal-text"_qs)->text(), view->facts()->refusal());
    // The text is the same as before both attempts, so neither the card number nor the token was
    // stored.
    EXPECT_EQ(serverMemory(memory, bot.id), kept);
    shoot(sheet, QStringLiteral("TeammateSheetsEndToEnd-refusal"));
    QPointer<TarselMac::TeammateSheet> guard(sheet);
    // Closes with the Done button, where the activity sheet was closed with Escape; here too the
    // sheet must be destroyed.
    click(view, u"memory-done"_qs);
    EXPECT_TRUE(waitUntil([&] { return !guard; }));
}
