// A teammate's Changes in the whole application on its own local server: a teammate that works in a git
// repository with a worktree per task starts a task through the server, a file changes in that worktree,
// and the header's Changes button, clicked as a person does, opens the sheet with the server's review of
// it; Escape closes it.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/ConversationHeader.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMac/Worktree/TaskWorktreeView.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <nlohmann/json.hpp>

using namespace WholeApplication;
using nlohmann::json;
using TarselMacCore::LiveSessionModel;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// The test's own requests to the server, signed in as the window is.
json call(const TarselMacCore::ZerezuvAccount &account, const QByteArray &method, const QString &path,
          std::optional<json> body = std::nullopt)
{
    // The answer is taken before this function returns, so the transport made here lives for as
    // long as the request is under way.
    const TarselMacCore::TarselTransport api(account);
    auto task = api.core().sendJson(api.core().request(method, path, {}, body));
    return TestSupport::runTask(std::move(task), 20s);
}

// Runs one git command in the folder and tells only whether it succeeded; what git itself prints
// goes to the test's own output through the forwarded channels.
bool git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    // With nothing to read, a git that asks a question meets the end of its input and does not
    // wait for a terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The identity is given per command, so the commit works on a machine where git has no user
    // set. Both -C and -c must stand before the subcommand, which is why the caller's arguments
    // come last.
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder, QStringLiteral("-c"),
                                                     QStringLiteral("user.name=Test"), QStringLiteral("-c"),
                                                     QStringLiteral("user.email=test@example.test")} +
                                             arguments);
    // A git that could not start or ran past 20 seconds fails at the first check. The exit code
    // means something only after a normal exit, so it is read last.
    return process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Replaces the whole file, in a folder that must already exist. The file is closed on return, so a
// git command run next reads the full text.
bool write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

TEST(TaskChangesEndToEndWindow, theHeadersChangesOpensTheServersReviewOfTheTasksWorktree)
{
    if (!runsHere(QStringLiteral(
                      "TaskChangesEndToEndWindow.theHeadersChangesOpensTheServersReviewOfTheTasksWorktree"),
                  230000))
        return;

    // A repository with one commit, for the teammate to work in.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString repo = home.filePath(QStringLiteral("billing"));
    ASSERT_TRUE(QDir().mkpath(repo));
    // The branch is named here so that it does not depend on the machine's git settings.
    ASSERT_TRUE(git(
        repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
    ASSERT_TRUE(write(repo + QStringLiteral("/README.md"), "Hello\n"));
    ASSERT_TRUE(git(repo, {QStringLiteral("add"), QStringLiteral(".")}));
    // The task's worktree needs a commit to start from, and this one's README, the single line
    // Hello, is what the later change is compared with.
    ASSERT_TRUE(git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                           QStringLiteral("First")}));

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(EndToEnd::FirstConversationProvider());
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    // Declared after the folder and the provider, so it is destroyed before both, also when an
    // assertion ends the test early.
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("changes@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const TarselMacCore::ZerezuvAccount account = *live->account();

    // A first agent, from the workspace's welcome.
    ASSERT_TRUE(running.openWorkspace());
    QPushButton *createFirst = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The assignment is intended: the button found ends the wait and is kept for the
            // click, while null keeps the wait going.
            return (createFirst = window->findChild<QPushButton *>(QStringLiteral("first-agent-create")));
        },
        20s));
    QTest::mouseClick(createFirst, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, 20s));
    const QString botId = live->fleet().bots.first().id;
    auto conversation = [&] {
        return window->findChild<TarselMac::LiveConversationView *>(QStringLiteral("live-conversation"));
    };
    // Looks the button up afresh at every call and gives null while the view, its header or the
    // button is not there, so it can be polled and can also show that a button is absent.
    auto tool = [&](const char *name) -> QPushButton * {
        auto *view = conversation();
        auto *header = view ? view->findChild<TarselMac::ConversationHeader *>() : nullptr;
        return header ? header->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    };
    // Waiting for the settings button first proves that the header is built; without it, the
    // missing worktree button below could just mean that there is no header yet.
    ASSERT_TRUE(waitUntil([&] { return tool("native-bot-settings") != nullptr; }, 20s));
    EXPECT_EQ(tool("native-bot-worktree"), nullptr) << "no task has a worktree yet";

    // The teammate works in the repository with a worktree per task; a new task gets one and becomes the
    // teammate's current conversation.
    call(account, "PATCH", QStringLiteral("/api/bots/") + botId,
         json{{"cwd", repo.toStdString()}, {"taskWorktrees", true}});
    const json started =
        call(account, "POST", QStringLiteral("/api/bots/") + botId + QStringLiteral("/tasks"),
             json{{"title", "Fix the readme"}});
    std::string worktree;
    std::string taskThread;
    // The task is picked by its title and by having a worktree, as the teammate may have other
    // tasks. If none matches, both strings stay empty and the assertion below prints the server's
    // whole answer.
    for (const json &task : started.at("bot").at("tasks")) {
        if (task.value("title", "") == "Fix the readme" && task.contains("worktree")) {
            worktree = task.at("worktree").at("path").get<std::string>();
            taskThread = task.at("threadId").get<std::string>();
        }
    }
    ASSERT_FALSE(worktree.empty()) << "the server made no worktree for the task: " << started.dump();
    // Written into the worktree, not the repository, and left uncommitted. Hello stays and World
    // is added, so the review should show the one new line as +World.
    ASSERT_TRUE(write(QString::fromStdString(worktree) + QStringLiteral("/README.md"), "Hello\nWorld\n"));

    // The task was made by a direct request, so the window's own session has to catch up before
    // the thread is selected. value(0) gives an empty teammate if the list is empty, where first()
    // would not be allowed.
    ASSERT_TRUE(
        waitUntil([&] { return live->fleet().bots.value(0).threadId.toStdString() == taskThread; }, 20s));
    running.app->liveWindows()->front()->setSelectedThreadId(QString::fromStdString(taskThread));
    // The button may exist while still hidden, so both are checked before it is clicked.
    ASSERT_TRUE(waitUntil(
        [&] { return tool("native-bot-worktree") && tool("native-bot-worktree")->isVisible(); }, 20s))
        << "the header offers no Changes for a task with a worktree";
    QPushButton *changes = tool("native-bot-worktree");
    EXPECT_EQ(changes->accessibleName(), QStringLiteral("Changes"));
    QTest::mouseClick(changes, Qt::LeftButton);

    TarselMac::TeammateSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *found :
             window->findChildren<TarselMac::TeammateSheet *>(QStringLiteral("changes-sheet"))) {
            // Sheets of this name that are hidden are passed over, so the one kept is on screen.
            if (found->isVisible())
                sheet = found;
        }
        return sheet != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Becomes null if closing the sheet deletes it, which the plain pointer would not show.
    QPointer<TarselMac::TeammateSheet> guard(sheet);
    auto *view = qobject_cast<TarselMac::TaskWorktreeView *>(sheet->content());
    ASSERT_TRUE(view);
    // The file list and the diff are read only once the review is ready; the sheet can be on
    // screen before that.
    ASSERT_TRUE(waitUntil(
        [&] {
            return view->model()->phase().kind == TarselMacCore::TaskWorktreeReviewModel::Phase::Kind::ready;
        },
        20s));
    auto *files = view->findChild<QListWidget *>(QStringLiteral("worktree-files"));
    auto *diff = view->findChild<QPlainTextEdit *>(QStringLiteral("native-worktree-diff"));
    ASSERT_TRUE(files && diff);
    QStringList listed;
    for (int i = 0; i < files->count(); ++i)
        listed << files->item(i)->text();
    EXPECT_TRUE(listed.join(u'\n').contains(QStringLiteral("README.md")))
        << listed.join(u" | ").toStdString();
    EXPECT_TRUE(diff->toPlainText().contains(QStringLiteral("+World"))) << diff->toPlainText().toStdString();
    // Only the start is compared: for a thread t7 the label must begin with tarsel/t7, and more
    // may follow.
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("worktree-branch"))
                    ->text()
                    .startsWith(QStringLiteral("tarsel/") + QString::fromStdString(taskThread)));
    shoot(sheet, QStringLiteral("task-changes"));

    // The key goes to a button inside the sheet, as it would with the focus there; a button that
    // is not held down leaves Escape to its parents.
    QTest::keyClick(view->findChild<QPushButton *>(QStringLiteral("worktree-done")), Qt::Key_Escape);
    // Deleted or merely hidden both count as closed, and the null check comes first so that a
    // deleted sheet is not touched.
    EXPECT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));
}
