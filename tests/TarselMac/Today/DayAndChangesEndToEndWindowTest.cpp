// A working day in the whole application on its own local server, in New York time, with a calendar file
// and a scripted provider: a teammate works in a git repository with a worktree per task; a task's turn
// runs a command the teammate may run without asking, which commits a file and edits another; the Changes
// sheet shows both, opens the folder, keeps it, then discards it with the folder and the branch. A second
// request waits for the user's answer, and Today shows it beside the day's calendar and prepares a draft
// without sending anything. Started again without a calendar, Today says the server has none.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/ConversationHeader.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMac/Today/LiveTodayView.h"
#include "TarselMac/Worktree/TaskWorktreeView.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Today/TodayCalendarModel.h"
#include "support/TestHttpServer.h"
#include "support/WindowStill.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimeZone>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <ctime>

using namespace WholeApplication;
using nlohmann::json;
using TarselMacCore::LiveSessionModel;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

constexpr char zone[] = "America/New_York";

// What the task's turn runs in its worktree: a file committed, and an edit left uncommitted.
const std::string commitCommand =
    "printf 'Ship it\\n' > notes.txt && git add notes.txt && "
    "git -c user.name=Ada -c user.email=ada@example.test commit -q -m 'Add the notes' && "
    "printf 'More\\n' >> README.md";
// What the second request asks to run: nothing allows it, so its card waits for the user.
const std::string waitingCommand = "df -h .";

// The provider: a request that mentions the notes runs the commit command, any other asks to run
// `waitingCommand`; after a command's output the turn closes with one sentence.
TestSupport::ScriptedReply provider(const TestSupport::RecordedRequest &request)
{
    const std::optional<EndToEnd::ChatMessage> last = EndToEnd::lastMessage(request.body);
    if (!last)
        return TestSupport::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
    QList<TestSupport::ScriptedReply::Chunk> chunks;
    if (last->role == "tool") {
        chunks.append({EndToEnd::chatEvent({{"content", "Done."}}), 0});
    } else {
        const std::string command =
            last->content.find("notes") != std::string::npos ? commitCommand : waitingCommand;
        const json call = {
            {"index", 0},
            {"id", "call_day"},
            {"type", "function"},
            {"function", {{"name", "run_command"}, {"arguments", json{{"command", command}}.dump()}}}};
        chunks.append({EndToEnd::chatEvent({{"content", "On it."}}), 0});
        chunks.append({EndToEnd::chatEvent({{"tool_calls", json::array({call})}}), 50});
    }
    chunks.append({"data: [DONE]\n\n", 0});
    return TestSupport::ScriptedReply::stream(chunks);
}

// The test's own requests to the server, signed in as the window is.
json call(const TarselMacCore::ZerezuvAccount &account, const QByteArray &method, const QString &path,
          std::optional<json> body = std::nullopt)
{
    const TarselMacCore::TarselTransport api(account);
    auto task = api.core().sendJson(api.core().request(method, path, {}, body));
    return TestSupport::runTask(std::move(task), 20s);
}

// git in `folder`; its standard output, or nothing when it failed.
std::optional<QString> git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder, QStringLiteral("-c"),
                                                     QStringLiteral("user.name=Test"), QStringLiteral("-c"),
                                                     QStringLiteral("user.email=test@example.test")} +
                                             arguments);
    if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A calendar around `today`: a timed meeting, an all-day event, and a weekly one that began three weeks
// before (so only its repetition falls on the day).
QByteArray calendarFile(QDate today)
{
    const auto day = [](QDate date) { return date.toString(QStringLiteral("yyyyMMdd")).toUtf8(); };
    const QByteArray nextDay = day(today.addDays(1));
    const QByteArray weeksBefore = day(today.addDays(-21));
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tarsel tests//EN\r\nX-WR-CALNAME:Team days\r\n"
           "BEGIN:VEVENT\r\nUID:planning@tarsel.test\r\nDTSTART;TZID=America/New_York:" +
           day(today) + "T100000\r\nDTEND;TZID=America/New_York:" + day(today) +
           "T103000\r\nSUMMARY:Planning\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:offsite@tarsel.test\r\nDTSTART;VALUE=DATE:" +
           day(today) + "\r\nDTEND;VALUE=DATE:" + nextDay +
           "\r\nSUMMARY:Offsite\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:weekly@tarsel.test\r\nDTSTART;TZID=America/New_York:" +
           weeksBefore + "T150000\r\nDTEND;TZID=America/New_York:" + weeksBefore +
           "T151500\r\nRRULE:FREQ=WEEKLY;COUNT=8\r\nSUMMARY:Weekly sync\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

// The desktop's file manager, as far as the test can see it: the folders it was asked to open.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

TarselMac::LiveTodayView *openToday(QMainWindow *window)
{
    QAbstractButton *todayButton = nullptr;
    const bool shown = waitUntil(
        [&] {
            todayButton = window->findChild<QAbstractButton *>(QStringLiteral("native-today-sidebar"));
            return todayButton && todayButton->isVisible();
        },
        20s);
    if (!shown) {
        ADD_FAILURE() << "no Today in the sidebar";
        return nullptr;
    }
    QTest::mouseClick(todayButton, Qt::LeftButton);
    TarselMac::LiveTodayView *today = nullptr;
    if (!waitUntil([&] {
            today = window->findChild<TarselMac::LiveTodayView *>();
            return today && today->isVisible();
        })) {
        ADD_FAILURE() << "Today did not open";
        return nullptr;
    }
    return today;
}

QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

TEST(DayAndChangesEndToEndWindow, aTasksCommitsAreReviewedKeptAndDiscardedAndTodayShowsTheDay)
{
    // The day is New York's, in this process and in the local server it starts.
    qputenv("TZ", zone);
    tzset();
    if (!runsHere(
            QStringLiteral(
                "DayAndChangesEndToEndWindow.aTasksCommitsAreReviewedKeptAndDiscardedAndTodayShowsTheDay"),
            280000))
        return;
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray(zone));
    const QDate today = QDateTime::currentDateTime().toTimeZone(QTimeZone(zone)).date();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString ics = home.filePath(QStringLiteral("team.ics"));
    ASSERT_TRUE(write(ics, calendarFile(today)));
    const QString repo = home.filePath(QStringLiteral("billing"));
    ASSERT_TRUE(QDir().mkpath(repo));
    ASSERT_TRUE(git(
        repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
    ASSERT_TRUE(write(repo + QStringLiteral("/README.md"), "Hello\n"));
    ASSERT_TRUE(git(repo, {QStringLiteral("add"), QStringLiteral(".")}));
    ASSERT_TRUE(git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                           QStringLiteral("First")}));

    TestSupport::TestHttpServer model;
    ASSERT_TRUE(model.listen());
    model.setHandler(provider);
    QHash<QString, QString> environment{{QStringLiteral("ZUV_CALENDAR_ICS"), ics}};
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(model.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("day@example.test")));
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
            return (createFirst = window->findChild<QPushButton *>(QStringLiteral("first-agent-create")));
        },
        20s));
    QTest::mouseClick(createFirst, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, 20s));
    const QString botId = live->fleet().bots.first().id;
    const QString botPath = QStringLiteral("/api/bots/") + botId;

    // Set up through the server, as no screen here does it: the repository as the teammate's folder with a
    // worktree per task, the commit command allowed for good, and a task that gets its worktree.
    call(account, "PATCH", botPath, json{{"cwd", repo.toStdString()}, {"taskWorktrees", true}});
    call(account, "POST", botPath + QStringLiteral("/always-allow"),
         json{{"allowKey", "run_command:" + commitCommand}});
    const json started =
        call(account, "POST", botPath + QStringLiteral("/tasks"), json{{"title", "Write the notes"}});
    QString worktree;
    QString taskThread;
    QString branch;
    for (const json &task : started.at("bot").at("tasks")) {
        if (task.value("title", "") == "Write the notes" && task.contains("worktree")) {
            worktree = QString::fromStdString(task.at("worktree").at("path").get<std::string>());
            branch = QString::fromStdString(task.at("worktree").at("branch").get<std::string>());
            taskThread = QString::fromStdString(task.at("threadId").get<std::string>());
        }
    }
    ASSERT_FALSE(worktree.isEmpty()) << "the server made no worktree for the task: " << started.dump();
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.value(0).threadId == taskThread; }, 20s));

    // The task's turn commits in its worktree without a card.
    const QString worktreePath =
        botPath + QStringLiteral("/tasks/") + taskThread + QStringLiteral("/worktree");
    call(account, "POST", botPath + QStringLiteral("/messages"),
         json{{"text", "Please write the notes"},
              {"clientIntentId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}});
    ASSERT_TRUE(waitUntil(
        [&] {
            const json review = call(account, "GET", worktreePath);
            return !review.at("commits").empty() && !review.at("files").empty();
        },
        30s))
        << "the turn made no commit: " << call(account, "GET", worktreePath).dump();
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); }, 20s));

    // The header's Changes opens the sheet over the server's review.
    running.app->liveWindows()->front()->setSelectedThreadId(taskThread);
    auto changesButton = [&]() -> QPushButton * {
        auto *view =
            window->findChild<TarselMac::LiveConversationView *>(QStringLiteral("live-conversation"));
        auto *header = view ? view->findChild<TarselMac::ConversationHeader *>() : nullptr;
        return header ? header->findChild<QPushButton *>(QStringLiteral("native-bot-worktree")) : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return changesButton() && changesButton()->isVisible(); }, 20s));
    QTest::mouseClick(changesButton(), Qt::LeftButton);
    TarselMac::TeammateSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *found :
             window->findChildren<TarselMac::TeammateSheet *>(QStringLiteral("changes-sheet"))) {
            if (found->isVisible())
                sheet = found;
        }
        return sheet != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QPointer<TarselMac::TeammateSheet> guard(sheet);
    auto *view = qobject_cast<TarselMac::TaskWorktreeView *>(sheet->content());
    ASSERT_TRUE(view);
    using Kind = TarselMacCore::TaskWorktreeReviewModel::Phase::Kind;
    ASSERT_TRUE(waitUntil([&] { return view->model()->phase().kind == Kind::ready; }, 20s));
    auto *files = view->findChild<QListWidget *>(QStringLiteral("worktree-files"));
    auto *diff = view->findChild<QPlainTextEdit *>(QStringLiteral("native-worktree-diff"));
    auto *commits = view->findChild<QListWidget *>(QStringLiteral("worktree-commits"));
    ASSERT_TRUE(files && diff && commits);
    ASSERT_EQ(files->count(), 1);
    EXPECT_TRUE(files->item(0)->text().startsWith(QStringLiteral("README.md")))
        << files->item(0)->text().toStdString();
    // The diff runs from where the task began: the committed file and the uncommitted edit.
    EXPECT_TRUE(diff->toPlainText().contains(QStringLiteral("+Ship it")))
        << diff->toPlainText().toStdString();
    EXPECT_TRUE(diff->toPlainText().contains(QStringLiteral("+More"))) << diff->toPlainText().toStdString();
    shoot(sheet, QStringLiteral("day-changes"));
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("native-worktree-tab-commits")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return commits->isVisible(); }));
    ASSERT_EQ(commits->count(), 1);
    EXPECT_TRUE(commits->item(0)->text().startsWith(QStringLiteral("Add the notes\n")))
        << commits->item(0)->text().toStdString();
    EXPECT_TRUE(commits->item(0)->text().contains(QStringLiteral(" · Ada · ")));
    shoot(sheet, QStringLiteral("day-commits"));

    // Open hands the folder to the file manager.
    FolderCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("native-worktree-open")), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(QFileInfo(catcher.opened.first().toLocalFile()).canonicalFilePath(),
              QFileInfo(worktree).canonicalFilePath());

    // Keep: the branch line says so, and so does the server.
    auto *keep = view->findChild<QPushButton *>(QStringLiteral("native-worktree-keep"));
    auto *branchLine = view->findChild<QLabel *>(QStringLiteral("worktree-branch"));
    ASSERT_TRUE(keep && keep->isEnabled() && branchLine);
    QTest::mouseClick(keep, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return branchLine->text() == branch + QStringLiteral(" · kept"); }, 20s))
        << branchLine->text().toStdString();
    EXPECT_FALSE(keep->isEnabled());
    EXPECT_EQ(call(account, "GET", worktreePath).at("worktree").at("state"), "kept");

    // Discard asks first, then the folder and the branch are gone.
    QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("native-worktree-discard")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->discardConfirmation() != nullptr; }));
    QMessageBox *confirmation = view->discardConfirmation();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
    EXPECT_TRUE(QFileInfo(worktree).isDir()) << "nothing is deleted before the answer";
    QTest::mouseClick(confirmation->findChild<QPushButton *>(QStringLiteral("worktree-discard-confirm")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->model()->phase().kind == Kind::discarded; }, 20s));
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == QStringLiteral("Discarded"))
                return true;
        }
        return false;
    }));
    EXPECT_FALSE(QFileInfo::exists(worktree));
    EXPECT_FALSE(git(repo, {QStringLiteral("worktree"), QStringLiteral("list")})
                     .value_or(worktree)
                     .contains(QFileInfo(worktree).fileName()));
    const QString branches =
        git(repo, {QStringLiteral("branch"), QStringLiteral("--list")}).value_or(QStringLiteral("<failed>"));
    EXPECT_FALSE(branches.contains(branch)) << branches.toStdString();
    EXPECT_TRUE(branches.contains(QStringLiteral("main"))) << branches.toStdString();
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));

    // A request whose command nobody allowed waits for the user.
    call(account, "POST", botPath + QStringLiteral("/messages"),
         json{{"text", "How full is the disk?"},
              {"clientIntentId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}});

    // Today: the day, the waiting card under Needs you, and the calendar.
    TarselMac::LiveTodayView *todayView = openToday(window);
    ASSERT_TRUE(todayView);
    EXPECT_TRUE(labelText(todayView, "today-date-line").contains(QString::number(today.day())))
        << labelText(todayView, "today-date-line").toStdString();
    EXPECT_TRUE(labelText(todayView, "today-date-line").contains(QLocale().monthName(today.month())))
        << labelText(todayView, "today-date-line").toStdString();
    QStringList needsYou;
    ASSERT_TRUE(waitUntil(
        [&] {
            needsYou.clear();
            for (QWidget *row : todayView->findChildren<QWidget *>(QStringLiteral("needs-you-row"))) {
                if (row->isVisible())
                    needsYou.append(row->accessibleName());
            }
            return needsYou.size() == 1 && needsYou.first().contains(QStringLiteral(", Approval: "));
        },
        30s))
        << "the waiting card is not under Needs you: " << needsYou.join(u" | ").toStdString();
    EXPECT_TRUE(needsYou.first().endsWith(QStringLiteral(" wants to run a command")))
        << needsYou.first().toStdString();
    using Agenda = TarselMacCore::TodayCalendarModel::Agenda;
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Agenda>(todayView->agenda()->phase()); }, 20s))
        << labelText(todayView, "today-calendar-message").toStdString();
    EXPECT_EQ(labelText(todayView, "today-calendar-caption"), QStringLiteral("Team days · read-only"));
    QStringList events;
    for (QWidget *row : todayView->findChildren<QWidget *>(QStringLiteral("today-event"))) {
        if (row->isVisible())
            events.append(labelText(row, "today-event-time") + QStringLiteral(" | ") +
                          labelText(row, "today-event-name"));
    }
    ASSERT_EQ(events.size(), 3) << events.join(u'\n').toStdString();
    EXPECT_EQ(events.first(), QStringLiteral("All day | Offsite")) << events.join(u'\n').toStdString();
    EXPECT_TRUE(events[1].endsWith(QStringLiteral(" | Planning")) && events[1].startsWith(u"10:00"))
        << events.join(u'\n').toStdString();
    EXPECT_TRUE(events[2].endsWith(QStringLiteral(" | Weekly sync")) && events[2].startsWith(u"3:00"))
        << events.join(u'\n').toStdString();
    shoot(window, QStringLiteral("day-today"));

    // Prepare draft: the request lands in the composer of the opened conversation, and nothing is sent.
    const int modelRequests = model.requestCount();
    const size_t messagesBefore =
        call(account, "GET", QStringLiteral("/api/threads/") + taskThread + QStringLiteral("/messages"))
            .at("messages")
            .size();
    auto *request = todayView->findChild<QPlainTextEdit *>(QStringLiteral("today-request"));
    ASSERT_TRUE(request);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(request->viewport(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return request->hasFocus(); }));
    QTest::keyClicks(request, QStringLiteral("Summarise the notes for Friday"));
    QTest::mouseClick(todayView->findChild<QPushButton *>(QStringLiteral("today-prepare-draft")),
                      Qt::LeftButton);
    QPlainTextEdit *composer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        composer = window->findChild<QPlainTextEdit *>(QStringLiteral("composer-field"));
        return composer && composer->isVisible();
    }));
    EXPECT_EQ(composer->toPlainText(), QStringLiteral("Summarise the notes for Friday"));
    EXPECT_EQ(running.app->liveWindows()->frontSelection(), std::optional<QString>(taskThread));
    // Asserts that preparing a draft asks the model nothing: a bounded wait gives a request sent by mistake
    // time to arrive.
    QTest::qWait(500);
    EXPECT_EQ(model.requestCount(), modelRequests);
    EXPECT_EQ(call(account, "GET", QStringLiteral("/api/threads/") + taskThread + QStringLiteral("/messages"))
                  .at("messages")
                  .size(),
              messagesBefore);

    // The Account tab's "Workbench layout" switch turns every open main window into the workbench, and back.
    QMainWindow *second = running.app->openMainWindow();
    ASSERT_TRUE(second);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    const auto layoutOf = [](QMainWindow *main) {
        TarselMac::LiveShellView *shell = TarselMac::LiveShellView::of(main);
        for (const char *name : {"shell.workbench", "shell.classic"}) {
            for (QWidget *body :
                 shell ? shell->findChildren<QWidget *>(QLatin1String(name)) : QList<QWidget *>()) {
                if (body->isVisible())
                    return QString::fromLatin1(name);
            }
        }
        return QStringLiteral("none");
    };
    ASSERT_TRUE(waitUntil([&] { return layoutOf(second) == u"shell.classic"; }, 20s))
        << layoutOf(second).toStdString();
    EXPECT_EQ(layoutOf(window), QStringLiteral("shell.classic"));
    running.app->showSettings();
    QWidget *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    auto *accountTab = settings->findChild<QWidget *>(QStringLiteral("settings.account"));
    ASSERT_TRUE(accountTab);
    auto *scroll = accountTab->findChild<QScrollArea *>(QStringLiteral("settings.account.scroll"));
    auto *workbench = accountTab->findChild<QCheckBox *>(QStringLiteral("native-workbench-layout-toggle"));
    ASSERT_TRUE(scroll && workbench);
    EXPECT_EQ(workbench->accessibleName(), QStringLiteral("Workbench layout"));
    const auto flip = [&] {
        scroll->ensureWidgetVisible(workbench);
        QApplication::processEvents();
        QTest::mouseClick(workbench, Qt::LeftButton, {}, QPoint(8, workbench->height() / 2)); // on its box
    };
    flip();
    EXPECT_TRUE(workbench->isChecked());
    EXPECT_TRUE(waitUntil([&] {
        return layoutOf(window) == u"shell.workbench" && layoutOf(second) == u"shell.workbench";
    })) << layoutOf(window).toStdString()
        << " / " << layoutOf(second).toStdString();
    second->raise();
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(second, QStringLiteral("day-workbench-second-window"));
    settings->raise();
    flip();
    EXPECT_FALSE(workbench->isChecked());
    EXPECT_TRUE(waitUntil([&] {
        return layoutOf(window) == u"shell.classic" && layoutOf(second) == u"shell.classic";
    })) << layoutOf(window).toStdString()
        << " / " << layoutOf(second).toStdString();
    settings->close();
    second->close();

    // Without a calendar file the server offers no calendar, and Today says so.
    running.restart([] { qunsetenv("ZUV_CALENDAR_ICS"); });
    ASSERT_TRUE(running.window);
    live = running.app->live();
    ASSERT_TRUE(waitUntil([&] { return live->account().has_value() && live->fleet().bots.size() == 1; }, 30s))
        << "the second start did not restore the session";
    todayView = openToday(running.window);
    ASSERT_TRUE(todayView);
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::holds_alternative<TarselMacCore::TodayCalendarModel::Unavailable>(
                todayView->agenda()->phase());
        },
        20s));
    EXPECT_EQ(labelText(todayView, "today-calendar-message"),
              QStringLiteral("Calendar is unavailable on this server."));
}

#include "DayAndChangesEndToEndWindowTest.moc"
