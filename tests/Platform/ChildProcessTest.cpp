// A child made to end with the application ends when the application is killed outright (nothing of the
// application runs then); an ordinary child lives on, which shows the check below can tell them apart.
#include "Platform/ChildProcess.h"

#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

const char *const roleVariable = "TARSEL_CHILD_PROCESS_ROLE";

// Whether `pid` has ended: gone, or a zombie that nobody has reaped yet.
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// The stand-in application: starts `sleep`, says its pid, and waits to be killed.
void actAsApplication(bool endWithApplication)
{
    QProcess child;
    child.setProgram(QStringLiteral("sleep"));
    child.setArguments({QStringLiteral("120")});
    if (endWithApplication)
        Platform::endWithApplication(child);
    child.start();
    ASSERT_TRUE(child.waitForStarted(5000));
    std::printf("child-pid=%lld\n", child.processId());
    std::fflush(stdout);
    QThread::sleep(120);
}

} // namespace

TEST(ChildProcess, endsWithTheApplicationEvenWhenItIsKilled)
{
    const QByteArray role = qgetenv(roleVariable);
    if (!role.isEmpty()) {
        actAsApplication(role == "ends");
        return;
    }
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "only Linux ends a child with its parent";
#endif
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "made to end with the application" : "an ordinary child");
        QProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(roleVariable), ends ? u"ends"_qs : u"stays"_qs);
        application.setProcessEnvironment(environment);
        application.start(QCoreApplication::applicationFilePath(),
                          {u"--gtest_filter=ChildProcess.endsWithTheApplicationEvenWhenItIsKilled"_qs});
        ASSERT_TRUE(application.waitForStarted(5000));
        qint64 pid = 0;
        QByteArray output;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            output += application.readAllStandardOutput();
            const qsizetype at = output.indexOf("child-pid=");
            const qsizetype end = output.indexOf('\n', at);
            if (at >= 0 && end > at)
                pid = output.mid(at + 10, end - at - 10).toLongLong();
            return pid > 0;
        })) << output.toStdString();
        ASSERT_FALSE(ended(pid));

        ::kill(static_cast<pid_t>(application.processId()), SIGKILL);
        ASSERT_TRUE(application.waitForFinished(5000));
        const bool childEnded = TestSupport::waitUntil([&] { return ended(pid); }, std::chrono::seconds(3));
        EXPECT_EQ(childEnded, ends);
        if (!childEnded)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}
