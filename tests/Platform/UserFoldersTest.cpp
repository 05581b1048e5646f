// The application's folders under one name in each XDG base directory, and the one-time move of what
// earlier versions wrote under other names: real folders in a scratch home, nothing lost.
#include "Platform/UserFolders.h"
#include "Platform/LogFile.h"
#include "Platform/Preferences.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using Platform::UserFolders;

namespace {

// Creates the missing parent folders and replaces an existing file. It returns void because the
// ASSERT macros need that, and a failed one leaves only this helper, not the calling test.
void write(const QString &path, const QByteArray &bytes, std::optional<time_t> changed = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    // Closed before the time is set, since buffered bytes written later would change the
    // modification time again.
    file.close();
    if (changed) {
        const utimbuf times{*changed, *changed};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
}

QByteArray read(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one, which a bare empty result would
    // not.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file under `root`, by its path below it, with its contents.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden files must be asked for, or ".hidden" would go unseen. Folders get no entry of their
    // own, so trees that differ only in empty folders compare equal.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), read(path));
    }
    return files;
}

// A scratch home whose XDG folders are this process's for the test's length.
class ScratchHome {
public:
    ScratchHome()
    {
        // Saved before the first qputenv below, so the destructor can put back what the process
        // had.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            m_saved.insert(name, qgetenv(name));
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(u".config"_qs)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(u".local/share"_qs)));
        qputenv("XDG_STATE_HOME", QFile::encodeName(path(u".local/state"_qs)));
    }
    ~ScratchHome()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            // A null value means the variable was not set at all, and it is removed again. One
            // that was set but empty is not null and is restored as empty.
            if (it.value().isNull())
                qunsetenv(it.key());
            else
                qputenv(it.key(), it.value());
        }
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    // The keys are string literals compared by address, which is enough here because the map is
    // only walked, never searched by name.
    QMap<const char *, QByteArray> m_saved;
};

TEST(UserFolders, TheThreeFoldersShareOneNameInTheXdgFolders)
{
    ScratchHome home;
    EXPECT_EQ(UserFolders::config(), home.path(u".config/Tarsel"_qs));
    EXPECT_EQ(UserFolders::data(), home.path(u".local/share/Tarsel"_qs));
    EXPECT_EQ(UserFolders::state(), home.path(u".local/state/Tarsel"_qs));
    EXPECT_EQ(Platform::Preferences::defaultFilePath(), home.path(u".config/Tarsel/preferences.json"_qs));
    EXPECT_EQ(Platform::LogFile::defaultFolder(), UserFolders::state());
    // Both values are passed in, so the result is built from /home/a and not from the scratch
    // home.
    EXPECT_EQ(UserFolders::state(u"relative"_qs, u"/home/a"_qs), u"/home/a/.local/state/Tarsel"_qs)
        << "a relative XDG_STATE_HOME is ignored";
}

TEST(UserFolders, WhatEarlierVersionsWroteMovesOnceAndIsReadThere)
{
    ScratchHome home;
    const QString oldConfig = home.path(u".config/com.tarsel/Tarsel"_qs);
    write(oldConfig + u"/preferences.json"_qs, R"({"com.tarsel.TarselMac.appearance":"dark"})");
    // A new file gets its mode from the umask, so the private mode is set explicitly for the move
    // to preserve.
    ASSERT_EQ(::chmod(QFile::encodeName(oldConfig + u"/preferences.json"_qs).constData(), 0600), 0);
    write(home.path(u".local/share/com.tarsel/Tarsel/keychain.lock"_qs), "");
    // The data folder under its present name already held files from the same version that wrote the
    // old ones: the two merge.
    write(home.path(u".local/share/Tarsel/Deliverables/acct.json"_qs), "[1]");
    // The earlier state folder differs from the present one only in its capital letter, so this
    // needs a file system that tells the two apart.
    write(home.path(u".local/state/tarsel/tarsel.log"_qs), "line one\n");
    write(home.path(u".local/state/tarsel/tarsel.log.1"_qs), "older line\n");

    // Takes no paths: it finds the folders through the environment that ScratchHome has
    // redirected.
    UserFolders::moveEarlierFolders();

    Platform::Preferences preferences(Platform::Preferences::defaultFilePath());
    EXPECT_EQ(preferences.stringValue(u"com.tarsel.TarselMac.appearance"_qs), u"dark"_qs);
    // In Qt's permission flags the last two hex digits are group and others, so 0x0077 covers
    // every access beyond the owner's.
    EXPECT_EQ(QFileInfo(Platform::Preferences::defaultFilePath()).permissions() & 0x0077, 0)
        << "the preferences stay private to the user";
    EXPECT_TRUE(QFileInfo::exists(UserFolders::data() + u"/keychain.lock"_qs));
    EXPECT_EQ(read(UserFolders::data() + u"/Deliverables/acct.json"_qs), "[1]");
    EXPECT_EQ(read(Platform::LogFile::defaultFolder() + u"/tarsel.log"_qs), "line one\n");
    EXPECT_EQ(read(UserFolders::state() + u"/tarsel.log.1"_qs), "older line\n");
    for (const char *gone : {".config/com.tarsel", ".local/share/com.tarsel", ".local/state/tarsel"})
        EXPECT_FALSE(QFileInfo::exists(home.path(QString::fromLatin1(gone)))) << gone;

    // A second start finds nothing to move and changes nothing.
    const QMap<QString, QByteArray> before = tree(home.path(u"."_qs));
    // The comparison covers paths and contents in the whole home, but not file times.
    UserFolders::moveEarlierFolders();
    EXPECT_EQ(tree(home.path(u"."_qs)), before);
}

TEST(UserFolders, AHalfMovedFolderMergesAndLosesNothing)
{
    QTemporaryDir scratch;
    const QString from = scratch.filePath(u"old"_qs);
    const QString to = scratch.filePath(u"new"_qs);
    const time_t earlier = 1'700'000'000;
    // One hour apart, so the order is clear even where file times are kept in whole seconds.
    const time_t later = earlier + 3600;
    write(from + u"/only-old.json"_qs, "old only");
    write(to + u"/only-new.json"_qs, "new only");
    // Equal contents need no second copy: the expected tree has no "same.json.earlier", and
    // keptBoth does not list the name.
    write(from + u"/same.json"_qs, "same");
    write(to + u"/same.json"_qs, "same");
    // The incoming copy is newer, 1700003600 against 1700000000, so it takes the name and the copy
    // already there becomes "newer-here.json.earlier".
    write(from + u"/newer-here.json"_qs, "new text", later);
    write(to + u"/newer-here.json"_qs, "new text, written first", earlier);
    write(from + u"/older-here.json"_qs, "written before", earlier);
    write(to + u"/older-here.json"_qs, "written since", later);
    // Occupies the first aside name. The older incoming copy must not overwrite it and goes to
    // "older-here.json.earlier-2" instead.
    write(to + u"/older-here.json.earlier"_qs, "an aside from before");
    // Both sides have this outbox folder with different files, so merging has to go down to single
    // files rather than settle on one folder.
    write(from + u"/Assistant/v1/a/outbox/1.tarsel-event"_qs, "event 1");
    write(to + u"/Assistant/v1/a/outbox/2.tarsel-event"_qs, "event 2");
    write(to + u"/Assistant/v1/b/archive/x"_qs, "x");
    // A file meets a folder of the same name: the folder keeps the name and the file is set aside
    // as "clash.earlier".
    write(from + u"/clash"_qs, "a file where there is now a folder");
    write(to + u"/clash/inside"_qs, "inside");
    // A move that skipped hidden files would leave this one behind, and the earlier folder could
    // not be removed as empty.
    write(from + u"/.hidden"_qs, "hidden");

    const UserFolders::MoveResult result = UserFolders::moveFolder(from, to);

    EXPECT_TRUE(result.leftBehind.isEmpty()) << result.leftBehind.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(from)) << "the emptied earlier folder is removed";
    const QMap<QString, QByteArray> expected{
        {u"only-old.json"_qs, "old only"},
        {u"only-new.json"_qs, "new only"},
        {u"same.json"_qs, "same"},
        // The copy changed last keeps the name; the other stays beside it.
        {u"newer-here.json"_qs, "new text"},
        {u"newer-here.json.earlier"_qs, "new text, written first"},
        {u"older-here.json"_qs, "written since"},
        {u"older-here.json.earlier"_qs, "an aside from before"},
        {u"older-here.json.earlier-2"_qs, "written before"},
        {u"Assistant/v1/a/outbox/1.tarsel-event"_qs, "event 1"},
        {u"Assistant/v1/a/outbox/2.tarsel-event"_qs, "event 2"},
        {u"Assistant/v1/b/archive/x"_qs, "x"},
        {u"clash/inside"_qs, "inside"},
        {u"clash.earlier"_qs, "a file where there is now a folder"},
        {u".hidden"_qs, "hidden"},
    };
    EXPECT_EQ(tree(to), expected);
    // Sorted because the test does not depend on the order of the merge. The list holds the
    // contested names, not the names given to the copies set aside.
    QStringList keptBoth = result.keptBoth;
    keptBoth.sort();
    EXPECT_EQ(keptBoth, (QStringList{u"clash"_qs, u"newer-here.json"_qs, u"older-here.json"_qs}));
}

TEST(UserFolders, AnEmptyFolderAtTheNewNameIsReplacedByOneRename)
{
    QTemporaryDir scratch;
    const QString from = scratch.filePath(u"old"_qs);
    const QString to = scratch.filePath(u"new"_qs);
    write(from + u"/a/b.json"_qs, "b");
    ASSERT_TRUE(QDir().mkpath(to));
    struct stat before {};
    // Taken before the move, while the old path still exists. A rename keeps the inode number,
    // whereas copying into the waiting folder would show that folder's own.
    ASSERT_EQ(::stat(QFile::encodeName(from).constData(), &before), 0);

    // Equal to a default result: nothing was left behind and no name had two copies.
    EXPECT_EQ(UserFolders::moveFolder(from, to), UserFolders::MoveResult{});

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(to).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the earlier folder itself now has the new name";
    EXPECT_EQ(read(to + u"/a/b.json"_qs), "b");
    EXPECT_FALSE(QFileInfo::exists(from));
    // A missing earlier folder does nothing.
    EXPECT_EQ(UserFolders::moveFolder(from, to), UserFolders::MoveResult{});
    // The second call had no source folder, and what the first one moved is still there.
    EXPECT_EQ(read(to + u"/a/b.json"_qs), "b");
}

TEST(UserFolders, AFileAtTheNewFolderNameIsLeftAloneWithTheEarlierFolder)
{
    QTemporaryDir scratch;
    const QString from = scratch.filePath(u"old"_qs);
    const QString to = scratch.filePath(u"new"_qs);
    write(from + u"/kept.json"_qs, "kept");
    write(to, "a file, not a folder");

    const UserFolders::MoveResult result = UserFolders::moveFolder(from, to);

    // Only the presence of a report is checked, not its wording. The reads below show that neither
    // side was changed.
    EXPECT_FALSE(result.leftBehind.isEmpty());
    EXPECT_EQ(read(from + u"/kept.json"_qs), "kept");
    EXPECT_EQ(read(to), "a file, not a folder");
}

} // namespace
