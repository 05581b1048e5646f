// A session's network manager carries its transfers on a worker thread of its own. A session that goes away
// once no event loop runs any more (the application's own objects, destroyed after its loop has ended)
// must not leave that thread running after the application object is gone: it would run on into the
// process's exit. The test runs a copy of this program that uses a session and drops it at its very end,
// and looks at the copy's threads once its application object has gone.
#include "TarselMacCore/Transport/HttpSession.h"

#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace TarselMacCore;

constexpr auto reportVariable = "TARSEL_HTTP_SESSION_THREADS_REPORT";
// Linux keeps 15 characters of a thread's name: the manager's worker thread is "QNetworkAccessManager
// thread".
const QString managerThread = QStringLiteral("QNetworkAccessM");

QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// Runs after main has returned, that is after the application object is gone. A thread that was stopped and
// waited for can still be leaving the kernel's list for a moment: it is looked for a bounded number of
// times; one that still runs its event loop stays in the list.
void reportThreadsAtExit()
{
    QStringList names = threadNames();
    for (int look = 0; look < 200 && names.contains(managerThread); ++look) {
        QThread::msleep(10);
        names = threadNames();
    }
    QFile report(qEnvironmentVariable(reportVariable));
    if (report.open(QIODevice::WriteOnly))
        report.write(names.join(u'\n').toUtf8() + "\nend\n");
}

} // namespace

TEST(HttpSessionEnd, aSessionDroppedAfterTheLastEventLoopTakesItsThreadWithTheApplication)
{
    if (qEnvironmentVariableIsSet(reportVariable)) {
        // The copy: one transfer, so that the worker thread runs, then the session goes with no event loop
        // to follow before the program ends.
        TestSupport::TestHttpServer server;
        ASSERT_TRUE(server.listen());
        server.enqueue(TestSupport::ScriptedReply::json(200, "{}"));
        auto session = HttpSession::makeEphemeral();
        QNetworkReply *reply = session->manager()->get(QNetworkRequest(QUrl(server.origin() + u"/"_qs)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        delete reply;
        ASSERT_TRUE(threadNames().contains(managerThread)) << threadNames().join(u' ').toStdString();
        // Said in the report: whether the application was still whole when the manager went.
        QObject::connect(session->manager(), &QObject::destroyed, [] {
            QFile report(qEnvironmentVariable(reportVariable) + QStringLiteral(".manager"));
            if (report.open(QIODevice::WriteOnly))
                report.write(QCoreApplication::instance() ? "application whole\n" : "application gone\n");
        });
        session.reset();
        std::atexit(reportThreadsAtExit);
        return;
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString report = folder.filePath(QStringLiteral("threads"));
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(reportVariable), report);
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HttpSessionEnd.*")});
    ASSERT_TRUE(copy.waitForFinished(60000));
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 0);
    QFile threads(report);
    ASSERT_TRUE(threads.open(QIODevice::ReadOnly)) << "the copy reported nothing";
    const QStringList names = QString::fromUtf8(threads.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(names.value(names.size() - 1), QStringLiteral("end"));
    EXPECT_FALSE(names.contains(managerThread))
        << "the network manager's thread outlived the application: " << names.join(u' ').toStdString();
    // Deleted while the application could still take the events its thread sends as it stops.
    QFile manager(report + QStringLiteral(".manager"));
    ASSERT_TRUE(manager.open(QIODevice::ReadOnly)) << "the manager was never deleted";
    EXPECT_EQ(manager.readAll(), QByteArray("application whole\n"));
}
