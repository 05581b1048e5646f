// The application's log file: one line per message with its time and level, the state folder of the
// XDG base directories, rotation at a size, and no secret written even when a message holds one.
#include "Platform/LogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Platform::LogFile;

namespace {

// Checks the log in two ways: as pure functions and through real files. The folder and format
// tests compare static results with literal strings and touch no disk. The others write into a
// temporary folder and read the result back with linesOf, which gives an empty list for a file
// that cannot be opened, so a missing log fails the size or emptiness check. The last test changes
// the handler that Qt's logging calls reach, and takes it out again before it ends.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The text after the final newline would otherwise count as one more, empty line.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(LogFile, LivesInTheStateFolder)
{
    EXPECT_EQ(LogFile::defaultFolder(QStringLiteral("/x/state"), QStringLiteral("/home/a")),
              QStringLiteral("/x/state/Tarsel"));
    // An empty state folder counts as unset and falls back to .local/state under the home folder.
    EXPECT_EQ(LogFile::defaultFolder(QString(), QStringLiteral("/home/a")),
              QStringLiteral("/home/a/.local/state/Tarsel"));
    EXPECT_EQ(LogFile::defaultFolder(QStringLiteral("relative/state"), QStringLiteral("/home/a")),
              QStringLiteral("/home/a/.local/state/Tarsel"))
        << "a relative XDG_STATE_HOME is ignored";
}

TEST(LogFile, WritesEachMessageAsOneLineWithTimeAndLevelAndNoSecret)
{
    // A fixed UTC time lets the expected lines be written out as literals, milliseconds included.
    const QDateTime time =
        QDateTime::fromString(QStringLiteral("2026-12-14T16:20:01.123Z"), Qt::ISODateWithMs);
    // Levels fill five columns, so INFO and WARN are followed by two spaces, ERROR and DEBUG by
    // one. The category default is left out; another one stands before the message with a colon. A
    // newline becomes a backslash and an n, so a message cannot spread over two lines. Of a secret
    // only the value is replaced, and passwordSignIn keeps its true although its name begins like
    // password.
    const struct {
        QtMsgType type;
        QString category;
        QString message;
        QString line;
    } cases[] = {
        {QtInfoMsg, u"default"_qs, u"[LocalServices] [server] [server] listening on 8799"_qs,
         u"2026-12-14T16:20:01.123Z INFO  [LocalServices] [server] [server] listening on 8799"_qs},
        {QtWarningMsg, u"com.tarsel.platform.preferences"_qs, u"could not write"_qs,
         u"2026-12-14T16:20:01.123Z WARN  com.tarsel.platform.preferences: could not write"_qs},
        {QtCriticalMsg, u"default"_qs, u"first\nsecond"_qs,
         u"2026-12-14T16:20:01.123Z ERROR first\\nsecond"_qs},
        {QtInfoMsg, u"default"_qs, u"Authorization: Bearer abc.def-123 sent"_qs,
         u"2026-12-14T16:20:01.123Z INFO  Authorization: Bearer [hidden] sent"_qs},
        {QtInfoMsg, u"default"_qs, uR"({"apiKey":"sk-123","password": "hunter2", "passwordSignIn": true})"_qs,
         uR"(2026-12-14T16:20:01.123Z INFO  {"apiKey":"[hidden]","password": "[hidden]", "passwordSignIn": true})"_qs},
        {QtDebugMsg, u"default"_qs, u"cookie=zuv_session=abc; token: xyz"_qs,
         u"2026-12-14T16:20:01.123Z DEBUG cookie=[hidden]; token: [hidden]"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogFile::format(time, c.type, c.category, c.message), c.line);

    QTemporaryDir folder;
    // The folder state/tarsel does not exist yet, so the write has to create both levels.
    LogFile log(folder.filePath(QStringLiteral("state/tarsel")));
    log.write(QtInfoMsg, QStringLiteral("default"), QStringLiteral("hello"));
    const QStringList lines = linesOf(log.filePath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" INFO  hello"))) << lines.first().toStdString();
    EXPECT_EQ(QFileInfo(log.filePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions())
        << "the log is the user's alone";
}

TEST(LogFile, RotatesAtItsSizeAndKeepsAFewOldFiles)
{
    QTemporaryDir folder;
    // With a UTC time a line takes 49 bytes including its newline, so four fit into 200 bytes and
    // 40 messages need about ten files, well over the four that may remain.
    LogFile log(folder.path(), 200);
    for (int i = 0; i < 40; ++i)
        log.write(QtInfoMsg, QStringLiteral("default"),
                  QStringLiteral("message number %1").arg(i, 2, 10, QChar(u'0')));
    const QStringList files = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files,
              (QStringList{u"tarsel.log"_qs, u"tarsel.log.1"_qs, u"tarsel.log.2"_qs, u"tarsel.log.3"_qs}));
    for (const QString &name : files)
        EXPECT_LE(QFileInfo(folder.filePath(name)).size(), 200) << name.toStdString();
    const QStringList current = linesOf(log.filePath());
    ASSERT_FALSE(current.isEmpty());
    EXPECT_TRUE(current.last().endsWith(QStringLiteral("message number 39")));
    const QStringList previous = linesOf(log.filePath() + QStringLiteral(".1"));
    ASSERT_FALSE(previous.isEmpty());
    // No message is lost at a rotation: if the current file holds 36 to 39, the one before it must
    // end with 35.
    EXPECT_TRUE(previous.last().endsWith(QStringLiteral("message number %1").arg(39 - current.size())));
}

TEST(LogFile, OnceInstalledCarriesEveryQtMessage)
{
    QTemporaryDir folder;
    auto log = std::make_shared<LogFile>(folder.path());
    LogFile::install(log);
    qInfo().noquote() << "[LocalServices] spawned server pid=42";
    qWarning("a warning");
    // Taken out before the assertions, because a failed ASSERT leaves the test at once and would
    // keep the handler installed for later tests.
    LogFile::install(nullptr);
    qInfo("after");
    const QStringList lines = linesOf(log->filePath());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" INFO  [LocalServices] spawned server pid=42")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" WARN  a warning")));
}

} // namespace
