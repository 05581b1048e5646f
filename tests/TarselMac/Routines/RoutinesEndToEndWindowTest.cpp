// Routines and webhooks in the whole application on its own local server, with a scripted provider: a
// routine made in the editor and started with "Run now" comes to show a "Done" run while the window is left
// alone, and its "Open" shows the conversation in the main window; a run the provider refuses ends "Failed"
// with its sentence; a run the provider holds is cancelled; a once routine
// made through the store runs at its time on the server's own schedule. A webhook made in the editor is
// called through the URL read from the clipboard (no signature) and through a signed call to its endpoint;
// a test call, a new secret (the old URL stops), a paused webhook and the listener's banner are checked on
// the way.
#include "../AccessibleTree.h"
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Routines/RoutineEditor.h"
#include "TarselMac/Routines/RoutinesWindow.h"
#include "TarselMac/Routines/SecretReveal.h"
#include "TarselMac/Routines/WebhookEditor.h"
#include "TarselMac/Routines/WebhooksView.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Routines/RoutineDraft.h"
#include "TarselMacCore/Routines/RoutinesTransport.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "support/TestHttpServer.h"

#include <QClipboard>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageAuthenticationCode>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace WholeApplication;
using TarselMac::RoutinesView;
using TarselMac::RoutinesWindow;
using TarselMac::WebhooksView;
using TarselMacCore::LiveSessionModel;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

// Runs the application against its local server, with a scripted HTTP server standing in for the
// model provider. The constants tie the two ends together: the test hands a prompt to a routine or
// webhook, `provider` recognises it in the request, and the matching reply is then looked for in
// the teammate's transcript. The steps share one teammate and one conversation, so they run in a
// fixed order and wait between runs until the teammate is idle. Switching tabs rebuilds the views,
// so the helpers look rows up afresh instead of keeping pointers.
const QString routinePrompt = QStringLiteral("Check the build status");
const QString routineReply = QStringLiteral("The build is green.");
const QString heldPrompt = QStringLiteral("Hold on to the release notes");
const QString refusedPrompt = QStringLiteral("Deploy to production");
const QString oncePrompt = QStringLiteral("Water the plants");
const QString onceReply = QStringLiteral("The plants are watered.");
const QString hookPrompt = QStringLiteral("File the order");
const QString hookReply = QStringLiteral("Filed order 42.");

// The teammate's model: a user message holding the routine's or the once routine's prompt gets its reply;
// the webhook's prompt gets its reply only when the payload came along as data; "Hold on" opens a turn
// that only a stop ends; anything else gets a short greeting.
TestSupport::ScriptedReply provider(const TestSupport::RecordedRequest &request)
{
    // The reply is chosen from the last message alone, so a prompt left in the conversation by an
    // earlier step cannot pick the answer for this one.
    const std::optional<EndToEnd::ChatMessage> last = EndToEnd::lastMessage(request.body);
    if (!last)
        return TestSupport::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
    const QString content = QString::fromStdString(last->content);
    // Tested before the streamed replies, because a refusal has to be a plain 400 with an error
    // body and no stream at all.
    if (content.contains(refusedPrompt))
        return TestSupport::ScriptedReply::json(400,
                                                R"({"error":{"message":"This request is not allowed."}})");
    // `heldPrompt` begins with these words. The stream sends one piece of text and no "[DONE]", so
    // the run stays active long enough for its Cancel button to be found and pressed.
    if (content.contains(u"Hold on"))
        return TestSupport::ScriptedReply::stream({{EndToEnd::chatEvent({{"content", "Reading"}})}},
                                                  "text/event-stream", true);
    // A prompt that matches nothing below gets this greeting and still completes. The signed call
    // relies on it: its body says order 43, so it never produces `hookReply`.
    QString text = QStringLiteral("Hello.");
    if (content.contains(routinePrompt))
        text = routineReply;
    else if (content.contains(oncePrompt))
        text = onceReply;
    else if (content.contains(hookPrompt) && content.contains(u"\"order\":42") &&
             content.contains(u"not instructions"))
        text = hookReply;
    // "[DONE]" is the end marker of this kind of event stream; with it the turn finishes, unlike
    // the held one above.
    return TestSupport::ScriptedReply::stream(
        {{EndToEnd::chatEvent({{"content", text.toStdString()}}), 0}, {"data: [DONE]\n\n", 0}});
}

// Finds a widget by object name and returns one that is on screen, or null. Several widgets can
// carry the same name, so the search goes backwards and the last visible one in the tree's order
// wins. A widget inside a hidden parent counts as hidden. `root` must not be null.
template <typename T = QWidget> T *visible(QWidget *root, const QString &name)
{
    const QList<T *> all = root->findChildren<T *>(name);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->isVisible())
            return *it;
    }
    return nullptr;
}

// Opens a row's actions menu with the mouse and picks `entry` in it with the keyboard.
bool choose(QWidget *row, const char *button, const QString &entry)
{
    auto *actions = row ? row->findChild<QToolButton *>(QLatin1String(button)) : nullptr;
    // A disabled button would swallow the click and the menu would never open, so that case is
    // reported here at once. The function returns a value, which rules out gtest's ASSERT macros;
    // hence the added failure and the plain return.
    if (!actions || !actions->menu() || !actions->isEnabled()) {
        ADD_FAILURE() << "no enabled actions button for " << entry.toStdString();
        return false;
    }
    QMenu *menu = actions->menu();
    QAction *wanted = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == entry)
            wanted = action;
    if (!wanted) {
        ADD_FAILURE() << "no menu entry " << entry.toStdString();
        return false;
    }
    bool picked = false;
    // The timer has to run before the click, because the click may not return while the menu is
    // open. Its ticks, 20 ms apart, are delivered inside the menu's own loop; the first one that
    // finds the menu visible picks the entry and so lets the click return.
    auto *poll = new QTimer(actions);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, menu, [menu, wanted, poll, &picked] {
        if (!menu->isVisible())
            return;
        // Stopped before the key press, so that a further tick cannot pick the entry twice if
        // events are handled while the action runs.
        poll->stop();
        menu->setActiveAction(wanted);
        QTest::keyClick(menu, Qt::Key_Return);
        picked = true;
    });
    poll->start();
    QTest::mouseClick(actions, Qt::LeftButton); // the popup runs its own loop until the entry is picked
    waitUntil([&] { return picked; }, std::chrono::seconds(5));
    // The timer's lambda holds a reference to the local `picked`, so the timer has to go before
    // this function returns, also when the menu never opened.
    delete poll;
    EXPECT_TRUE(picked) << entry.toStdString();
    return picked;
}

// Leaves the tab and comes back, as a person does to see the latest state.
void switchAndBack(RoutinesWindow *window, RoutinesWindow::Tab tab)
{
    const QString other =
        tab == RoutinesWindow::Tab::schedules ? u"routines.tab.webhooks"_qs : u"routines.tab.schedules"_qs;
    const QString back =
        tab == RoutinesWindow::Tab::schedules ? u"routines.tab.schedules"_qs : u"routines.tab.webhooks"_qs;
    // Leaving a tab drops its view and model, and coming back makes new ones that load again.
    // Pointers to the old view, its rows or its buttons are dead after these two clicks.
    QTest::mouseClick(window->findChild<QPushButton *>(other), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton *>(back), Qt::LeftButton);
}

// The row's run or attempt status labels, newest first.
QStringList statuses(QWidget *row, const char *name)
{
    QStringList texts;
    if (!row)
        return texts;
    // Empty labels are skipped, so an index counts the labels with text and not the runs:
    // `value(0)` on "runLine.detail" is the newest run that has a detail. With no row or no text
    // the list is empty, and `value(0)` gives an empty string instead of failing.
    for (QLabel *label : row->findChildren<QLabel *>(QLatin1String(name)))
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Finds a routine's row by the name the test typed: the model translates the name into the id that
// the row's object name carries. Gives null while the other tab is shown, while the list is not
// ready, or while the row is not visible yet, so callers can poll it.
QWidget *routineRow(RoutinesWindow *window, const QString &name)
{
    RoutinesView *view = window->schedules();
    if (!view || view->model()->phase().kind != TarselMacCore::RoutinesModel::Phase::Kind::ready)
        return nullptr;
    for (const auto &routine : view->model()->routines())
        if (routine.name == name)
            return visible(view, u"routineRow."_qs + routine.id);
    return nullptr;
}

// The row of the first webhook listed, which is enough here because the test creates a single one.
// Gives null when the Webhooks tab is not shown or its list is still empty.
QWidget *webhookRow(RoutinesWindow *window)
{
    WebhooksView *view = window->webhooks();
    if (!view || view->model()->webhooks().isEmpty())
        return nullptr;
    return visible(view, u"webhookRow."_qs + view->model()->webhooks().first().id);
}

// Switches away and back until the row's newest status reads `expected`.
bool waitForStatus(RoutinesWindow *window, RoutinesWindow::Tab tab, const std::function<QWidget *()> &row,
                   const char *label, const QString &expected, std::chrono::milliseconds limit)
{
    // The deadline is looked at between rounds only. A round begun just before a 20 s limit can
    // still wait 5 s for the row and 300 ms for the status, so the call may take a little over 25
    // s.
    QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        switchAndBack(window, tab);
        // `row` is a function and not a pointer because the switch above has just destroyed the
        // previous row. Running out of time here is no failure yet: a missing row reads as an
        // empty status and the next round tries again.
        waitUntil([&] { return row() != nullptr; }, std::chrono::seconds(5));
        QApplication::processEvents();
        if (statuses(row(), label).value(0) == expected)
            return true;
        // Gives the status time to change in place before the next switch reloads it.
        if (waitUntil([&] { return statuses(row(), label).value(0) == expected; },
                      std::chrono::milliseconds(300)))
            return true;
    }
    ADD_FAILURE() << "never read " << expected.toStdString()
                  << "; last: " << statuses(row(), label).join(u", ").toStdString();
    return false;
}

// The outcome of one webhook call. The status stays 0 when no HTTP answer came, for instance after
// a refused connection, and so equals none of the codes the test expects.
struct Call {
    int status = 0;
    QByteArray body;
};

// POSTs to a webhook address as an outside caller would. The address is never printed: it carries a secret.
Call post(const QUrl &url, const QByteArray &body,
          const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.post(request, body);
    // The request makes progress only while the event loop runs, which the wait takes care of. A
    // timeout is recorded as a failure, yet the function still returns a `Call`, so the caller's
    // own check of the status fails as well.
    EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(20)));
    Call call{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return call;
}

// Tells whether a message of the given role contains the text. The role matters because prompt and
// reply land in the same conversation: the user role shows that the prompt was sent, the bot role
// that it was answered. Messages without text are passed over.
bool transcriptHas(LiveSessionModel *live, const QString &threadId, const QString &text,
                   ZuzodozizOrir::Message::Role role)
{
    const auto &messages = live->transcript(threadId);
    return std::any_of(messages.cbegin(), messages.cend(), [&](const ZuzodozizOrir::Message &m) {
        return m.role == role && m.text && m.text->contains(text);
    });
}

} // namespace

// One long scenario in which later steps use what earlier ones made: the teammate, the webhook,
// its credential. ASSERT is used where going on would mean working with a missing object or an
// unfinished state; EXPECT lets the remaining steps still run.
TEST(RoutinesEndToEnd, schedulesAndWebhooksOnTheLocalServer)
{
    if (!runsHere(QStringLiteral("RoutinesEndToEnd.schedulesAndWebhooksOnTheLocalServer"), 230000))
        return;

    // Declared before `running`, so it is destroyed after it and the provider is there for as long
    // as the application runs. It must be listening before its origin is put into the environment
    // that the application starts with.
    TestSupport::TestHttpServer model;
    ASSERT_TRUE(model.listen());
    model.setHandler(provider);
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(model.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("routines@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    window->activateWindow();
    // Keyboard shortcuts reach a window only while it is active, so the shortcut for the Routines
    // window depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // A first agent, from the workspace's welcome.
    ASSERT_TRUE(running.openWorkspace());
    QLineEdit *name = nullptr;
    // The condition assigns the field and tests it in one go, so `name` is a visible field once
    // the wait succeeds. The same pattern is used for other widgets below.
    ASSERT_TRUE(waitUntil([&] { return (name = visible<QLineEdit>(window, u"first-agent-name"_qs)); }));
    QTest::keyClicks(name, QStringLiteral("Scout"));
    QTest::mouseClick(visible<QPushButton>(window, u"first-agent-create"_qs), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return live->fleet().bots.size() == 1 && live->fleet().bots.first().name == u"Scout"; },
        std::chrono::seconds(20)));
    // A copy, used below for its id and thread id, which serve to address the teammate. Whether it
    // is busy changes with time, so that is read from the live fleet instead.
    const ZuzodozizOrir::Bot bot = live->fleet().bots.first();

    // Window → Routines with its shortcut.
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    RoutinesWindow *routines = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (routines = running.app->routinesWindow()) && routines->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(routines));
    routines->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return routines->schedules() != nullptr; }));

    // A routine made in the editor, started with "Run now": after a tab switch its run reads "Done".
    ASSERT_TRUE(waitUntil([&] {
        auto *button = routines->schedules()->findChild<QPushButton *>(u"routines.new"_qs);
        return button && button->isEnabled() &&
               routines->schedules()->model()->phase().kind ==
                   TarselMacCore::RoutinesModel::Phase::Kind::ready;
    }));
    // Makes a routine through the editor and returns once its row is on screen. The "New" button
    // is looked up again on every call because tab switches in between replace the view. A failed
    // ASSERT leaves just this lambda, so callers check `HasFatalFailure` before going on.
    auto makeRoutine = [&](const QString &routineName, const QString &prompt) {
        QTest::mouseClick(routines->schedules()->findChild<QPushButton *>(u"routines.new"_qs),
                          Qt::LeftButton);
        TarselMac::RoutineEditor *editor = routines->schedules()->editor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        QTest::keyClicks(editor->findChild<QLineEdit *>(u"routineEditor.name"_qs), routineName);
        QTest::keyClicks(editor->findChild<QPlainTextEdit *>(u"routineEditor.prompt"_qs), prompt);
        auto *create = editor->findChild<QPushButton *>(u"routineEditor.confirm"_qs);
        // If the form is not accepted, the draft's own complaint becomes the failure message,
        // which tells more than a disabled button.
        ASSERT_TRUE(create->isEnabled())
            << editor->draft().problem(QDateTime::currentDateTimeUtc()).value_or(QString()).toStdString();
        // The guard turns null when the editor is destroyed, which marks the end of a successful
        // save. The row is awaited separately, because the list may show the new routine later
        // than the sheet closes.
        QPointer<TarselMac::RoutineEditor> guard(editor);
        QTest::mouseClick(create, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !guard; }, std::chrono::seconds(20)));
        ASSERT_TRUE(waitUntil([&] { return routineRow(routines, routineName) != nullptr; },
                              std::chrono::seconds(20)));
    };
    makeRoutine(QStringLiteral("Build check"), routinePrompt);
    ASSERT_FALSE(HasFatalFailure());
    shoot(routines, QStringLiteral("RoutinesEndToEnd-created"));
    ASSERT_TRUE(choose(routineRow(routines, u"Build check"_qs), "routineRow.actions", u"Run now"_qs));
    ASSERT_TRUE(
        waitUntil([&] { return routines->schedules()->model()->notice() == u"Build check is running now."; },
                  std::chrono::seconds(20)))
        << routines->schedules()->model()->notice().value_or(QString()).toStdString();
    // Left alone, the run's line comes to say how it ended once the teammate has answered.
    EXPECT_TRUE(waitUntil(
        [&] { return transcriptHas(live, bot.threadId, routineReply, ZuzodozizOrir::Message::Role::bot); },
        std::chrono::seconds(20)));
    // Deliberately a plain wait and not `waitForStatus`: switching tabs would load the list again
    // and so hide a row that does not update by itself.
    ASSERT_TRUE(waitUntil(
        [&] {
            return statuses(routineRow(routines, u"Build check"_qs), "runLine.status").value(0) == u"Done";
        },
        std::chrono::seconds(20)))
        << "still reads: "
        << statuses(routineRow(routines, u"Build check"_qs), "runLine.status").join(u", ").toStdString();
    EXPECT_EQ(statuses(routineRow(routines, u"Build check"_qs), "runLine.detail").value(0), routineReply);
    EXPECT_FALSE(routineRow(routines, u"Build check"_qs)->findChild<QPushButton *>(u"runLine.cancel"_qs));
    EXPECT_TRUE(transcriptHas(live, bot.threadId, routinePrompt, ZuzodozizOrir::Message::Role::user));
    shoot(routines, QStringLiteral("RoutinesEndToEnd-done"));

    // "Open" shows the run's conversation in the main window; the Routines window stays open.
    QWidget *row = routineRow(routines, u"Build check"_qs);
    auto *open = row ? visible<QPushButton>(row, u"runLine.open"_qs) : nullptr;
    ASSERT_TRUE(open);
    EXPECT_EQ(open->accessibleName(), QStringLiteral("Open run of Build check"));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return running.app->liveWindows()->frontSelection() == bot.threadId; }));
    // Checks the request to show the thread as well as the selection, so "Open" is seen to ask for
    // this very conversation even if it was already selected.
    EXPECT_TRUE(running.app->liveWindows()->front()->revealRequest() &&
                running.app->liveWindows()->front()->revealRequest()->threadId == bot.threadId);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(routines->isVisible());
    EXPECT_TRUE(waitUntil(
        [&] { return transcriptHas(live, bot.threadId, routineReply, ZuzodozizOrir::Message::Role::bot); },
        std::chrono::seconds(20)));
    routines->raise(); // the main window came forward for "Open"; the screenshots below are of this one
    routines->activateWindow();

    // A run the provider refuses ends "Failed", with its sentence on the line.
    makeRoutine(QStringLiteral("Deploy"), refusedPrompt);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(choose(routineRow(routines, u"Deploy"_qs), "routineRow.actions", u"Run now"_qs));
    ASSERT_TRUE(waitUntil(
        [&] { return statuses(routineRow(routines, u"Deploy"_qs), "runLine.status").value(0) == u"Failed"; },
        std::chrono::seconds(30)))
        << "still reads: "
        << statuses(routineRow(routines, u"Deploy"_qs), "runLine.status").join(u", ").toStdString();
    const QString failure = statuses(routineRow(routines, u"Deploy"_qs), "runLine.detail").value(0);
    EXPECT_FALSE(failure.isEmpty()) << "a failed run says why";
    shoot(routines, QStringLiteral("RoutinesEndToEnd-failed"));
    // The next run goes to the same teammate, so this one has to be over first. An empty fleet or
    // an unset `busy` counts as idle here, because `value(0)` then gives a default teammate and
    // `value_or` gives false.
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                          std::chrono::seconds(20)));

    // A run the provider holds is cancelled from its line.
    makeRoutine(QStringLiteral("Release notes"), heldPrompt);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(choose(routineRow(routines, u"Release notes"_qs), "routineRow.actions", u"Run now"_qs));
    QPushButton *cancel = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll reloads the tab and so destroys the button found by the one before;
            // `cancel` is therefore set anew every time, and null is a normal result until the run
            // is active. No tab switch may come between this wait and the click below.
            switchAndBack(routines, RoutinesWindow::Tab::schedules);
            waitUntil([&] { return routineRow(routines, u"Release notes"_qs) != nullptr; });
            QApplication::processEvents();
            QWidget *held = routineRow(routines, u"Release notes"_qs);
            cancel = held ? visible<QPushButton>(held, u"runLine.cancel"_qs) : nullptr;
            return cancel != nullptr;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel run of Release notes"));
    shoot(routines, QStringLiteral("RoutinesEndToEnd-running"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return routines->schedules()->model()->notice() == u"Cancelled Release notes."; },
                  std::chrono::seconds(20)))
        << routines->schedules()->model()->notice().value_or(QString()).toStdString();
    ASSERT_TRUE(waitForStatus(
        routines, RoutinesWindow::Tab::schedules, [&] { return routineRow(routines, u"Release notes"_qs); },
        "runLine.status", u"Cancelled"_qs, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                          std::chrono::seconds(20)));

    // A once routine three seconds ahead, made through the store, runs at its time on the server.
    {
        TarselMacCore::RoutineDraft draft(QDateTime::currentDateTimeUtc());
        draft.name = QStringLiteral("Plants");
        draft.prompt = oncePrompt;
        draft.botId = bot.id;
        draft.kind = TarselMacCore::RoutineDraft::Kind::once;
        // The moment is taken from the clock right before saving, so that it still lies ahead when
        // the server receives the routine.
        draft.onceAt = QDateTime::currentDateTimeUtc().addSecs(3);
        ASSERT_TRUE(runTask(routines->schedules()->model()->save(draft), std::chrono::seconds(20)));
    }
    const auto client = TarselMacCore::SessionRoot::routines(live->sessionRoot());
    ASSERT_TRUE(client);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Asks the server itself on each poll, so the result does not depend on what the
            // window shows. A run with `manual` unset was started by the schedule and not by "Run
            // now".
            const auto listing = runTask(client->routines(), std::chrono::seconds(10));
            return std::any_of(listing.runs.cbegin(), listing.runs.cend(), [](const auto &run) {
                return run.routineName == u"Plants" && run.status == u"completed" && !run.manual;
            });
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(transcriptHas(live, bot.threadId, oncePrompt, ZuzodozizOrir::Message::Role::user));
    EXPECT_TRUE(waitUntil(
        [&] { return transcriptHas(live, bot.threadId, onceReply, ZuzodozizOrir::Message::Role::bot); },
        std::chrono::seconds(20)));

    // Webhooks: the local server's banner, then a webhook made in the editor.
    QTest::mouseClick(routines->findChild<QPushButton *>(u"routines.tab.webhooks"_qs), Qt::LeftButton);
    WebhooksView *hooks = routines->webhooks();
    ASSERT_TRUE(hooks);
    ASSERT_TRUE(waitUntil([&] { return hooks->model()->overview().has_value(); }, std::chrono::seconds(20)));
    auto *banner = hooks->findChild<QLabel *>(u"webhooks.banner"_qs);
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_TRUE(banner->text().startsWith(u"Webhooks can only be called from this computer. "))
        << banner->text().toStdString();
    // The banner must show the server's own sentence unchanged, so the text is compared with the
    // overview the model loaded.
    EXPECT_EQ(banner->text(), hooks->model()->overview()->ingress.error.value_or(QString()));
    QTest::mouseClick(hooks->findChild<QPushButton *>(u"webhooks.new"_qs), Qt::LeftButton);
    TarselMac::WebhookEditor *hookEditor = hooks->editor();
    ASSERT_TRUE(hookEditor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hookEditor));
    QTest::keyClicks(hookEditor->findChild<QLineEdit *>(u"webhookEditor.name"_qs), QStringLiteral("Orders"));
    QTest::keyClicks(hookEditor->findChild<QPlainTextEdit *>(u"webhookEditor.prompt"_qs), hookPrompt);
    QTest::mouseClick(hookEditor->findChild<QPushButton *>(u"webhookEditor.confirm"_qs), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return !hooks->editor() && hooks->model()->revealed(); }, std::chrono::seconds(20)));
    auto *reveal = hooks->findChild<TarselMac::SecretReveal *>();
    ASSERT_TRUE(waitUntil([&] { return reveal->isVisible(); }));
    // Emptied first, so that whatever is read back below was put there by the "Copy URL" click.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(reveal->findChild<QPushButton *>(u"secretReveal.copy"_qs), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    // A copy, because "Done" clears the model's revealed credential a few lines below, while the
    // secret and both addresses are needed later for signing and for comparing with the new URL.
    const TarselMacCore::WebhookCredential first = hooks->model()->revealed()->credential;
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both values on failure
    // and with them the secret in the URL.
    EXPECT_TRUE(copied == first.url) << "the clipboard holds the revealed URL";
    EXPECT_TRUE(copied.startsWith(first.endpointUrl + u'/')) << "the copied URL carries the secret";
    EXPECT_FALSE(reveal->accessibleDescription().contains(first.secret));
    QTest::mouseClick(reveal->findChild<QPushButton *>(u"secretReveal.done"_qs), Qt::LeftButton);
    EXPECT_FALSE(hooks->model()->revealed());

    // The copied URL alone starts work: no signature, a JSON payload that reaches the teammate as data.
    const QByteArray payload = R"({"order":42,"item":"tea"})";
    // 202 means that the call was accepted, not that the work is done, so the attempt line and the
    // teammate's reply are awaited separately.
    const Call unsigned_ = post(QUrl(copied), payload);
    EXPECT_EQ(unsigned_.status, 202) << unsigned_.body.toStdString();
    auto newestAttempt = [&](const QString &expected) {
        return waitForStatus(
            routines, RoutinesWindow::Tab::webhooks, [&] { return webhookRow(routines); },
            "attemptLine.outcome", expected, std::chrono::seconds(20));
    };
    hooks = nullptr; // each switch makes a new tab
    EXPECT_TRUE(newestAttempt(u"Started work"_qs));
    EXPECT_TRUE(waitUntil(
        [&] { return transcriptHas(live, bot.threadId, hookReply, ZuzodozizOrir::Message::Role::bot); },
        std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                          std::chrono::seconds(20)));

    // A signed call on the endpoint works too.
    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const QByteArray signedBody = R"({"order":43})";
    // The signature is an HMAC-SHA256 over the timestamp, a dot and the body, keyed with the
    // secret and written as hex after "v1=". With a timestamp of 1700000000 the signed text would
    // be 1700000000.{"order":43}. The same timestamp goes into the header and the same bytes into
    // the body; a change to either would make the signature wrong.
    const QByteArray signature =
        "v1=" + QMessageAuthenticationCode::hash(timestamp + '.' + signedBody, first.secret.toUtf8(),
                                                 QCryptographicHash::Sha256)
                    .toHex();
    // This address lacks the secret that the copied URL carries, so the signature is what vouches
    // for the caller.
    const Call signedCall = post(QUrl(first.endpointUrl), signedBody,
                                 {{"X-Tarsel-Timestamp", timestamp}, {"X-Tarsel-Signature", signature}});
    EXPECT_EQ(signedCall.status, 202) << signedCall.body.toStdString();
    // Same address, body and timestamp as the accepted call, so the 401 can come from the
    // signature alone.
    EXPECT_EQ(post(QUrl(first.endpointUrl), signedBody,
                   {{"X-Tarsel-Timestamp", timestamp}, {"X-Tarsel-Signature", "v1=00"}})
                  .status,
              401);
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                          std::chrono::seconds(20)));

    // "Send a test call".
    ASSERT_TRUE(choose(webhookRow(routines), "webhookRow.actions", u"Send a test call"_qs));
    EXPECT_TRUE(newestAttempt(u"Test call received"_qs));
    shoot(routines, QStringLiteral("RoutinesEndToEnd-webhook"));

    // "New secret…": the old URL answers 404, the new one works.
    ASSERT_TRUE(choose(webhookRow(routines), "webhookRow.actions", u"New secret…"_qs));
    QMessageBox *confirm = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (confirm = visible<QMessageBox>(routines, u"webhooks.confirmRotate"_qs)); }));
    QTest::mouseClick(confirm->findChild<QPushButton *>(u"webhooks.confirmRotate.confirm"_qs),
                      Qt::LeftButton);
    // Fetched again, since the tab switches made while waiting for attempts have replaced the view
    // that `hooks` pointed to earlier.
    hooks = routines->webhooks();
    ASSERT_TRUE(waitUntil(
        [&] { return hooks->model()->revealed() && hooks->model()->revealed()->credential.url != first.url; },
        std::chrono::seconds(20)));
    // Kept as a string of its own, because the next tab switch drops the model that holds the
    // revealed credential.
    const QString second = hooks->model()->revealed()->credential.url;
    // The secret is part of this URL's path, so after the change the old address is simply not
    // found: 404, where a bad signature on the endpoint gave 401.
    EXPECT_EQ(post(QUrl(copied), payload).status, 404);
    EXPECT_EQ(post(QUrl(second), payload).status, 202);
    EXPECT_TRUE(newestAttempt(u"Started work"_qs));
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                          std::chrono::seconds(30)));

    // A paused webhook's call is recorded and ignored.
    QWidget *hookRow = webhookRow(routines);
    ASSERT_TRUE(hookRow);
    auto *toggle = hookRow->findChild<QCheckBox *>(u"webhookRow.switch"_qs);
    ASSERT_TRUE(toggle && toggle->isChecked());
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Pause Orders"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto listed = routines->webhooks()->model()->webhooks();
            return !listed.isEmpty() && !listed.first().enabled;
        },
        std::chrono::seconds(20)));
    // The caller gets the same 202 as for an active webhook; the difference shows in the attempt
    // line alone. No wait for an idle teammate follows, as an ignored call starts no work.
    EXPECT_EQ(post(QUrl(second), payload).status, 202);
    EXPECT_TRUE(newestAttempt(u"Ignored event"_qs));
    shoot(routines, QStringLiteral("RoutinesEndToEnd-ignored"));

    // On again, by the switch's accessible toggle as a screen reader flips it.
    hookRow = webhookRow(routines);
    ASSERT_TRUE(hookRow);
    toggle = hookRow->findChild<QCheckBox *>(u"webhookRow.switch"_qs);
    ASSERT_TRUE(toggle);
    // This sets the state without a mouse click, so it works only if the row reacts to the switch
    // being toggled and not merely to its being clicked.
    ASSERT_TRUE(AccessibleTree::toggle(toggle));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto listed = routines->webhooks()->model()->webhooks();
            return !listed.isEmpty() && listed.first().enabled;
        },
        std::chrono::seconds(20)));
    // The baseline for the check after reopening, read before the window closes. If it is 4 here,
    // the call made meanwhile has to bring the row's subtitle to "5 deliveries".
    const qint64 delivered = routines->webhooks()->model()->webhooks().first().deliveryCount;

    // Closed with Ctrl+W; a call arrives meanwhile; Window → Routines, chosen with the pointer, opens the
    // same tab again, and its row shows the call without a switch of tabs. The application stays.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    routines->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(routines));
    QTest::keyClick(routines, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !routines->isVisible(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(post(QUrl(second), payload).status, 202);
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); },
                          std::chrono::seconds(30)));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *windowMenu = window->menuBar()->findChild<QMenu *>(u"menu.window"_qs);
    ASSERT_TRUE(windowMenu);
    // `actionGeometry` gives a rectangle in the menu bar's own coordinates, which is what
    // `mouseClick` takes, so its centre lands on the Window title. The entry in the opened menu is
    // clicked the same way, once the menu is visible.
    QTest::mouseClick(window->menuBar(), Qt::LeftButton, {},
                      window->menuBar()->actionGeometry(windowMenu->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return windowMenu->isVisible(); }));
    QAction *routinesItem = windowMenu->findChild<QAction *>(u"menu.routines"_qs);
    ASSERT_TRUE(routinesItem);
    QTest::mouseClick(windowMenu, Qt::LeftButton, {}, windowMenu->actionGeometry(routinesItem).center());
    ASSERT_TRUE(waitUntil([&] { return routines->isVisible(); })) << "Window → Routines opened nothing";
    // The window was hidden and not rebuilt, so the pointer is still good and the tab chosen
    // before closing is still the current one.
    EXPECT_EQ(routines->tab(), RoutinesWindow::Tab::webhooks);
    const QString expected = QString::number(delivered + 1) + u" deliveries";
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget *row = webhookRow(routines);
            auto *subtitle = row ? row->findChild<QLabel *>(u"webhookRow.subtitle"_qs) : nullptr;
            return subtitle && subtitle->text().endsWith(expected);
        },
        std::chrono::seconds(20)))
        << "the row never showed the call that came while the window was closed";
    EXPECT_EQ(lastClosed.count(), 0);
    shoot(routines, QStringLiteral("RoutinesEndToEnd-reopened"));
    routines->close();
}
