// CTest's cases run through tarsel-fork-launch: a loaded copy of the test program forks each case. A case
// must get its own arguments, folder and streams, end with its own status or signal, and end when its
// launcher is killed; when forks are not wanted the launcher runs the program in its own place.
#include "support/TaskRunner.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct LaunchedCase {
    int exitCode = -1;
    QString output;
    QString errors;
    qint64 launcherPid = 0;
};

// Every test has a server of its own (another variable is another server), idle for a short while only.
QProcessEnvironment forkEnvironment(bool forks)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARSEL_FORK_SERVERS"),
                       forks ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("TARSEL_FORK_SERVER_IDLE_MS"), QStringLiteral("3000"));
    environment.insert(QStringLiteral("TARSEL_FORK_TEST_RUN"), QUuid::createUuid().toString());
    return environment;
}

LaunchedCase launch(const QProcessEnvironment &environment, const QString &folder,
                    const QStringList &arguments)
{
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(folder);
    launcher.start(QStringLiteral(TARSEL_FORK_LAUNCH),
                   QStringList{QStringLiteral(TARSEL_FORK_SERVER_PROBE)} + arguments);
    LaunchedCase run;
    if (!launcher.waitForStarted(10000))
        return run;
    run.launcherPid = launcher.processId();
    if (!launcher.waitForFinished(30000))
        return run;
    run.exitCode = launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -2;
    run.output = QString::fromUtf8(launcher.readAllStandardOutput());
    run.errors = QString::fromUtf8(launcher.readAllStandardError());
    return run;
}

qint64 said(const QString &output, const QString &what)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^%1 (\\d+)$").arg(what), QRegularExpression::MultilineOption)
            .match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

TEST(ForkServer, CasesOfOneProgramAreForkedByOneServerWithTheirOwnArgumentsFolderAndStatus)
{
    QTemporaryDir first, second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    const QProcessEnvironment environment = forkEnvironment(true);

    const LaunchedCase failing =
        launch(environment, first.path(), {QStringLiteral("exit"), QStringLiteral("7")});
    EXPECT_EQ(failing.exitCode, 7) << failing.errors.toStdString();
    EXPECT_TRUE(failing.output.contains(QStringLiteral("folder ") + first.path()))
        << failing.output.toStdString();
    EXPECT_TRUE(failing.output.contains(QStringLiteral("argument exit\nargument 7\n")));
    EXPECT_TRUE(failing.errors.contains(QStringLiteral("a line on standard error")));
    // Forked, not started in the launcher's place.
    EXPECT_NE(said(failing.output, QStringLiteral("pid")), failing.launcherPid);
    EXPECT_NE(said(failing.output, QStringLiteral("parent")), failing.launcherPid);

    const LaunchedCase passing =
        launch(environment, second.path(), {QStringLiteral("exit"), QStringLiteral("0")});
    EXPECT_EQ(passing.exitCode, 0);
    EXPECT_TRUE(passing.output.contains(QStringLiteral("folder ") + second.path()))
        << passing.output.toStdString();
    // The same loaded copy forked both.
    EXPECT_EQ(said(passing.output, QStringLiteral("parent")), said(failing.output, QStringLiteral("parent")));

    // Forks not wanted: the program runs in the launcher's place.
    const LaunchedCase direct =
        launch(forkEnvironment(false), first.path(), {QStringLiteral("exit"), QStringLiteral("3")});
    EXPECT_EQ(direct.exitCode, 3);
    EXPECT_EQ(said(direct.output, QStringLiteral("pid")), direct.launcherPid);
}

TEST(ForkServer, ALauncherEndsByItsCasesSignalAndACaseEndsWithItsKilledLauncher)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QProcessEnvironment environment = forkEnvironment(true);

    // The shell sees the launcher end by the case's signal, as CTest would.
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" signal 15; echo \"status $?\""),
                 QStringLiteral(TARSEL_FORK_LAUNCH), QStringLiteral(TARSEL_FORK_SERVER_PROBE)});
    ASSERT_TRUE(shell.waitForFinished(30000));
    const QString output = QString::fromUtf8(shell.readAllStandardOutput());
    EXPECT_EQ(said(output, QStringLiteral("status")), 128 + SIGTERM) << output.toStdString();
    EXPECT_NE(said(output, QStringLiteral("pid")), -1) << "the case did not run";

    // A launcher killed (as CTest does at a time-out) takes its case with it.
    const QString pidFile = folder.filePath(QStringLiteral("case.pid"));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(TARSEL_FORK_LAUNCH),
                   {QStringLiteral(TARSEL_FORK_SERVER_PROBE), QStringLiteral("sleep"), pidFile});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile(pidFile).size() > 0; }, std::chrono::seconds(20)));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t casePid = pid_t(file.readAll().trimmed().toLongLong());
    ASSERT_GT(casePid, 0);
    EXPECT_NE(casePid, pid_t(launcher.processId()));
    EXPECT_EQ(::kill(casePid, 0), 0) << "the case should still run";
    // While its case runs, the server waits without using the processor.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return launcher.canReadLine(); }, std::chrono::seconds(10)));
    const qint64 server = said(QString::fromUtf8(launcher.peek(4096)), QStringLiteral("parent"));
    ASSERT_GT(server, 0);
    const auto processorTicks = [server] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
        if (!stat.open(QIODevice::ReadOnly))
            return -1LL;
        // After the command's closing parenthesis: state is field 3, utime and stime fields 14 and 15.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1LL;
    };
    const long long before = processorTicks();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long after = processorTicks();
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, 20) << "the server spent " << (after - before) << " ticks in a second";
    launcher.kill();
    ASSERT_TRUE(launcher.waitForFinished(10000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ::kill(casePid, 0) != 0; }, std::chrono::seconds(10)))
        << "the case outlived its launcher";
}

// A forked case ends at once when its main is done, with its output flushed and its status kept, skipping
// the exit-time work a program run directly still does; the symbols were bound in the server, and the case
// runs with the caller's own LD_BIND_NOW.
TEST(ForkServer, AForkedCaseEndsAtOnceWithItsOutputAndRunsWithTheCallersBinding)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QStringList finish{QStringLiteral("finish"), QStringLiteral("5")};
    struct Case {
        const char *name;
        bool forks;
        const char *callersBindNow;
        bool exitHandlersRun;
    } cases[] = {
        {"forked", true, nullptr, false},
        {"forked, the caller binding now", true, "1", false},
        {"direct", false, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = forkEnvironment(c.forks);
        environment.remove(QStringLiteral("LD_BIND_NOW"));
        if (c.callersBindNow)
            environment.insert(QStringLiteral("LD_BIND_NOW"), QString::fromLatin1(c.callersBindNow));
        const LaunchedCase run = launch(environment, folder.path(), finish);
        EXPECT_EQ(run.exitCode, 5) << run.errors.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("a line still in the buffer\n")))
            << run.output.toStdString();
        EXPECT_EQ(run.errors.contains(QStringLiteral("exit handlers ran")), c.exitHandlersRun)
            << run.errors.toStdString();
        EXPECT_TRUE(run.output.contains(
            QStringLiteral("LD_BIND_NOW %1\n").arg(c.callersBindNow ? c.callersBindNow : "(unset)")))
            << run.output.toStdString();
        if (!c.forks)
            continue;
        // The server itself binds every symbol at its start.
        QFile serverEnvironment(
            QStringLiteral("/proc/%1/environ").arg(said(run.output, QStringLiteral("parent"))));
        ASSERT_TRUE(serverEnvironment.open(QIODevice::ReadOnly));
        EXPECT_TRUE(serverEnvironment.readAll().split('\0').contains("LD_BIND_NOW=1"));
    }
}
