// Pending Drive deletions in one file: rules on entries, order without duplicates, damaged files left
// alone, and no file for an empty list.
#include "ZuzodozizOrir/Memory/MemoryDriveDeletionStore.h"
#include "ZuzodozizOrir/Memory/MemoryDriveAttachment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Error = MemoryDriveDeletionError;

namespace {

QString driveID(char fill)
{
    return MemoryDriveOpaqueID::fromRawBytes(QByteArray(16, fill)).rawValue();
}

template <typename F> std::optional<Error> failureOf(F &&operation)
{
    try {
        operation();
    } catch (const MemoryDriveDeletionFailure &failure) {
        return failure.error;
    }
    return std::nullopt;
}

// The marker keeps a missing file apart from an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT leaves only this helper, not the calling test. WriteOnly truncates, so no old bytes
    // stay behind.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(MemoryDriveDeletionStore, QueueOrderAndLastRemoval)
{
    QTemporaryDir root;
    const QString path = root.filePath("a/b/deletions.json");
    const MemoryDriveDeletionStore store(path);
    // Reading without a file gives an empty list and must not create the missing folders; the
    // first enqueue does that.
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a")));

    store.enqueue(driveID('b'), "zed");
    EXPECT_EQ(contents(path), "[{\"accountUserID\":\"zed\",\"memoryID\":\"" + driveID('b').toUtf8() + "\"}]");
    const QDateTime written = QFileInfo(path).lastModified();
    store.enqueue(driveID('b'), "zed");
    // An entry already queued must not cause a write, which the modification time would show.
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
    store.enqueue(driveID('b'), "amy");
    store.enqueue(driveID('a'), "zed");
    // Sorted by account and then by ID text, whatever the order of the calls: amy comes before
    // zed, and YWFh before YmJi because W precedes m.
    EXPECT_EQ(store.all(), (QList<MemoryDriveDeletion>{
                               {driveID('b'), "amy"}, {driveID('a'), "zed"}, {driveID('b'), "zed"}}));

    // Removing an unknown entry changes nothing, and an invalid one is not refused as enqueue
    // would refuse it.
    store.remove({driveID('c'), "nobody"});
    store.remove({"not valid at all", " x"});
    EXPECT_EQ(store.all().size(), 3);
    store.remove({driveID('b'), "amy"});
    store.remove({driveID('a'), "zed"});
    EXPECT_TRUE(QFileInfo::exists(path));
    // Removing the last entry deletes the file and leaves no empty list behind.
    store.remove({driveID('b'), "zed"});
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(store.all().isEmpty());
}

TEST(MemoryDriveDeletionStore, EntryRules)
{
    QTemporaryDir root;
    const MemoryDriveDeletionStore store(root.filePath("deletions.json"));
    const QString good = driveID('k');
    // The account limit counts characters as a reader sees them: in the second row all 128 accents
    // join the last e, which leaves 128 characters in 256 code units.
    const struct {
        QString memoryID, account;
        bool accepted;
    } cases[] = {
        {good, QString(128, u'u'), true},
        {good, QString(128, u'e') + QString(128, u'\u0301'), true}, // 128 characters, 256 code units
        {good, QString(129, u'u'), false},
        {good, "", false},
        {good, " amy", false},
        {good, "amy\n", false},
        {good.left(20) + "+A", "amy", false},
        {good.left(20) + "/A", "amy", false},
        {good + "==", "amy", false},
        {good.left(21) + "B", "amy", false},
    };
    for (const auto &c : cases) {
        // A bad account is reported as invalidMemoryID too.
        EXPECT_EQ(failureOf([&] { store.enqueue(c.memoryID, c.account); }),
                  c.accepted ? std::nullopt : std::optional(Error::invalidMemoryID))
            << c.memoryID.toStdString() << " / " << c.account.toStdString();
    }
}

TEST(MemoryDriveDeletionStore, DamagedAndHandWrittenFiles)
{
    QTemporaryDir root;
    const QString path = root.filePath("deletions.json");
    const MemoryDriveDeletionStore store(path);
    // No bytes, an object in place of a list, an entry without an account, and one whose account
    // breaks the entry rules: a single bad entry makes the whole file unreadable.
    for (const QByteArray &damaged : QList<QByteArray>{
             QByteArray(), QByteArray("{}"), QByteArray("[{\"memoryID\":\"x\"}]"),
             QByteArray("[{\"memoryID\":\"" + driveID('a').toUtf8() + "\",\"accountUserID\":\" amy\"}]")}) {
        write(path, damaged);
        EXPECT_EQ(failureOf([&] { store.all(); }), Error::unreadable) << damaged.constData();
        // Arguments are checked before the file is read, so the caller's mistake shows first.
        EXPECT_EQ(failureOf([&] { store.enqueue("bad", "amy"); }), Error::invalidMemoryID);
        EXPECT_EQ(failureOf([&] { store.enqueue(driveID('b'), "amy"); }), Error::unreadable);
        // The file stays byte for byte as it was; overwriting it would lose whatever deletions it
        // still names.
        EXPECT_EQ(contents(path), damaged);
    }

    write(path, "[]");
    EXPECT_TRUE(store.all().isEmpty());
    // Nothing matches, so nothing is written, and the file stays although its list is empty.
    store.remove({driveID('a'), "amy"});
    EXPECT_EQ(contents(path), "[]");

    const QByteArray a = driveID('a').toUtf8(), b = driveID('b').toUtf8();
    const QByteArray handWritten = "[{\"memoryID\":\"" + b +
                                   "\",\"accountUserID\":\"amy\",\"note\":1},"
                                   "{\"memoryID\":\"" +
                                   a +
                                   "\",\"accountUserID\":\"amy\"},"
                                   "{\"memoryID\":\"" +
                                   b + "\",\"accountUserID\":\"amy\"}]";
    write(path, handWritten);
    // Sorting and dropping duplicates happen in memory; reading leaves the file alone.
    EXPECT_EQ(store.all(), (QList<MemoryDriveDeletion>{{driveID('a'), "amy"}, {driveID('b'), "amy"}}));
    EXPECT_EQ(contents(path), handWritten);
    // "Y2Nj…" (the id of 'c' bytes) sorts before "YWFh…" and "YmJi…".
    store.enqueue(driveID('c'), "amy");
    const QByteArray c = driveID('c').toUtf8();
    // The next write saves the tidied list: sorted, with the duplicate and the note gone and the
    // keys in alphabetical order. Digits come before letters, hence Y2Nj first.
    EXPECT_EQ(contents(path), "[{\"accountUserID\":\"amy\",\"memoryID\":\"" + c +
                                  "\"},{\"accountUserID\":\"amy\","
                                  "\"memoryID\":\"" +
                                  a + "\"},{\"accountUserID\":\"amy\",\"memoryID\":\"" + b + "\"}]");
}
