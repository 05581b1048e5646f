// Without a runtime folder the running instance listens in a folder of this user's own, and a later launch
// hands its links only to a listener of this same user. The other user here is real: a process of uid 65534
// that makes the names first and listens where this user's instance would.
#include "Platform/SingleInstance.h"

#include "support/RequiredTools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using Platform::SingleInstance;

namespace {

QStringList warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(u"[OpenedUrls]"_qs))
        warnings.append(message);
}

bool waitUntil(const std::function<bool()> &condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A program of uid 65534 that makes folders (path and mode) and then listens on local sockets, appending
// every byte it is sent to `seen`. It prints "up" once all of it is in place.
class OtherUser {
public:
    struct Folder {
        QString path;
        int mode;
    };

    OtherUser(const QList<Folder> &folders, const QStringList &sockets, const QString &seen)
    {
        QStringList arguments{
            u"--reuid=65534"_qs,
            u"--regid=65534"_qs,
            u"--clear-groups"_qs,
            QStandardPaths::findExecutable(u"node"_qs),
            u"-e"_qs,
            u"const fs=require('fs'),net=require('net');const [seen,...steps]=process.argv.slice(1);"
            "let waiting=0;for(const step of steps){const [kind,path,mode]=step.split('|');"
            "if(kind==='mkdir'){fs.mkdirSync(path);fs.chmodSync(path,parseInt(mode,8));continue;}"
            "waiting++;net.createServer(c=>c.on('data',d=>fs.appendFileSync(seen,d)))"
            ".listen(path,()=>{if(--waiting===0)console.log('up')});}"
            "if(waiting===0)console.log('up');"_qs,
            seen};
        for (const Folder &folder : folders)
            arguments.append(u"mkdir|"_qs + folder.path + u'|' + QString::number(folder.mode, 8));
        for (const QString &socket : sockets)
            arguments.append(u"listen|"_qs + socket);
        // setpriv replaces itself with Node, so killing the process ends the listener.
        m_process.setWorkingDirectory(u"/"_qs);
        m_process.start(u"setpriv"_qs, arguments);
    }
    ~OtherUser()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool up()
    {
        const bool ready = waitUntil([this] { return m_process.canReadLine(); }, 10000) &&
                           m_process.readLine().trimmed() == "up";
        if (!ready)
            qWarning() << m_process.readAllStandardError();
        return ready;
    }

private:
    QProcess m_process;
};

QString userName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

uint modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? uint(info.st_mode & 07777) : 0;
}

} // namespace

TEST(SingleInstance, WithoutARuntimeFolderTheSocketIsInAFolderOfThisUsersOwnAndGoesToNoOtherUser)
{
    const bool canRun = ::geteuid() == 0 && !QStandardPaths::findExecutable(u"setpriv"_qs).isEmpty() &&
                        !QStandardPaths::findExecutable(u"node"_qs).isEmpty();
    if (!canRun) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "needs root, setpriv and node to run another user";
        GTEST_SKIP() << "needs root, setpriv and node to run another user";
    }
    const QString link = u"tarsel://link?code=ABC123"_qs;
    const QString uid = QString::number(::geteuid());

    struct Case {
        const char *what;
        // Made by the other user, in the shared temporary folder T, before this user's launch.
        QList<OtherUser::Folder> theirFolders;
        QStringList theirSockets;
        // Made by this user beforehand (path and mode).
        QList<OtherUser::Folder> ourFolders;
        // The socket a launch uses: the default one when empty.
        QString givenName;
        // What the default name is (T/ stands for the temporary folder); empty: none can be had.
        QString expectedName;
        QString expectedWarning;
    };
    const QString qtFallback = u"T/runtime-"_qs + userName();
    const QString own = u"T/tarsel-"_qs + uid;
    const QList<Case> cases = {
        {"nobody interferes: Qt's own fallback folder",
         {},
         {},
         {},
         {},
         qtFallback + u"/tarsel-instance"_qs,
         {}},
        {"another user made Qt's fallback folder and listens where the bare name led",
         {{qtFallback, 0700}},
         {u"T/tarsel-instance-"_qs + uid},
         {},
         {},
         own + u"/instance"_qs,
         {}},
        {"another user made this user's folder, shut to others, and listens in it",
         {{qtFallback, 0700}, {own, 0700}},
         {own + u"/instance"_qs},
         {},
         {},
         {},
         u"is not this user's own folder, it belongs to another user (uid 65534)."_qs},
        {"another user made this user's folder open to all and listens in it",
         {{qtFallback, 0777}, {own, 0777}},
         {own + u"/instance"_qs},
         {},
         {},
         {},
         u"it belongs to another user (uid 65534)."_qs},
        {"this user's folder is open to others, and another user put a socket in it",
         {{qtFallback, 0700}},
         {own + u"/instance"_qs},
         {{own, 0777}},
         {},
         {},
         u"is not this user's own folder, other users may open it (mode 0777)."_qs},
        {"a socket name given outright, where another user listens",
         {},
         {u"T/instance"_qs},
         {},
         u"T/instance"_qs,
         {},
         u"it runs as another user (uid 65534)."_qs},
    };

    const QString base = QDir::tempPath();
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir shared(base + u"/single-instance-XXXXXX"_qs);
        ASSERT_TRUE(shared.isValid());
        // A temporary folder as /tmp is: anyone may make names in it, and remove only their own.
        ASSERT_TRUE(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const auto resolve = [&shared](const QString &path) {
            return path.isEmpty() ? path : shared.path() + path.mid(1);
        };
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        for (const OtherUser::Folder &folder : c.ourFolders) {
            ASSERT_TRUE(QDir().mkdir(resolve(folder.path)));
            ASSERT_EQ(::chmod(QFile::encodeName(resolve(folder.path)).constData(), mode_t(folder.mode)), 0);
        }
        QList<OtherUser::Folder> theirFolders;
        for (const OtherUser::Folder &folder : c.theirFolders)
            theirFolders.append({resolve(folder.path), folder.mode});
        QStringList theirSockets;
        for (const QString &socket : c.theirSockets)
            theirSockets.append(resolve(socket));
        const QString seen = shared.filePath(u"seen"_qs);
        OtherUser other(theirFolders, theirSockets, seen);
        ASSERT_TRUE(other.up());

        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        const QString name =
            c.givenName.isEmpty() ? SingleInstance::defaultServerName() : resolve(c.givenName);
        if (c.givenName.isEmpty())
            EXPECT_EQ(name, resolve(c.expectedName));
        SingleInstance first(name);
        const SingleInstance::Role role = first.start({link});
        qInstallMessageHandler(previous);
        EXPECT_EQ(role, SingleInstance::Role::primary);
        if (c.expectedWarning.isEmpty()) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
            EXPECT_TRUE(warnings.first().endsWith(c.expectedWarning)) << warnings.first().toStdString();
        }
        EXPECT_FALSE(QFile::exists(seen)) << "the other user was handed " << QFile(seen).size() << " bytes";

        if (name.isEmpty()) {
            EXPECT_FALSE(first.isListening());
            continue;
        }
        if (!c.givenName.isEmpty())
            continue;
        // This user's own instance listens in its folder, which only this user may open, and a later launch
        // of this user reaches it.
        ASSERT_TRUE(first.isListening());
        EXPECT_EQ(modeOf(QFileInfo(name).path()), 0700u);
        QSignalSpy received(&first, &SingleInstance::urlReceived);
        SingleInstance later(SingleInstance::defaultServerName());
        EXPECT_EQ(later.start({link}), SingleInstance::Role::forwarded);
        EXPECT_TRUE(waitUntil([&] { return received.size() == 1; }));
        EXPECT_FALSE(QFile::exists(seen));
    }
    for (const auto &[variable, value] :
         {std::pair{"XDG_RUNTIME_DIR", previousRuntime}, {"TMPDIR", previousTemp}}) {
        if (value.isNull())
            qunsetenv(variable);
        else
            qputenv(variable, value);
    }
}
