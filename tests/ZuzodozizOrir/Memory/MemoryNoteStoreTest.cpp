// Notes kept one file each: what the files look like, listing newest first with damaged files named,
// days decided in a time zone, deleting, and the modes of what the store creates.
#include "ZuzodozizOrir/Memory/MemoryNoteStore.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Memory/MemoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

using namespace ZuzodozizOrir;

namespace {

QDateTime utc(const char *text)
{
    // This format keeps milliseconds, which the save test needs in order to show that they are
    // dropped on disk.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

MemoryNote note(const char *startedAt, const QString &transcript = QStringLiteral("words"))
{
    MemoryNote note;
    note.id = QUuid::createUuid();
    note.startedAt = utc(startedAt);
    note.endedAt = note.startedAt.addSecs(60);
    // A source is set so that the saved notes carry a filled list through the JSON form.
    note.sources = {MemoryCaptureSource::iPhone};
    note.transcript = transcript;
    return note;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it. The file is closed
    // when the helper returns, so the bytes are on disk before the store reads them.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int modeOf(const QString &path)
{
    // A failed stat gives -1, which no real mode can equal, so a missing file fails the
    // comparison. The mask drops the file type and keeps the permission bits.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

TEST(MemoryNoteStore, NoFolderYet)
{
    QTemporaryDir root;
    // None of the three folder levels exists. Reading and deleting must cope with that without
    // creating anything, which the last check confirms on the outermost folder.
    const MemoryNoteStore store(root.filePath("a/b/notes"));
    const auto listing = store.all();
    EXPECT_TRUE(listing.notes.isEmpty());
    EXPECT_TRUE(listing.unreadable.isEmpty());
    EXPECT_TRUE(store.notesOn(QDate(2026, 3, 4), QTimeZone::utc()).isEmpty());
    EXPECT_EQ(store.load(QUuid::createUuid()), std::nullopt);
    EXPECT_NO_THROW(store.remove(QUuid::createUuid()));
    EXPECT_NO_THROW(store.removeAll());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a")));
}

TEST(MemoryNoteStore, SavesPrivateFilesAtomicallyInStoredForm)
{
    QTemporaryDir root;
    const MemoryNoteStore store(root.filePath("a/b/notes"));
    MemoryNote first = note("2026-03-04T09:00:00.400Z", QStringLiteral("first"));
    store.save(first);

    // The file name is the id in lower case without braces, followed by the extension.
    const QString name = first.id.toString(QUuid::WithoutBraces).toLower() + ".json";
    // Hidden entries are listed too, so a temporary file left behind by the write would make this
    // fail.
    EXPECT_EQ(QDir(store.directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{name});
    EXPECT_EQ(modeOf(store.directory()), 0700);
    // The parent folders that the store had to create are as private as the notes folder itself.
    EXPECT_EQ(modeOf(root.filePath("a")), 0700);
    EXPECT_EQ(modeOf(QDir(store.directory()).filePath(name)), 0600);

    QFile file(QDir(store.directory()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The end is 60 s after 09:00:00.400, and its fraction is dropped on writing, which gives
    // 09:01:00Z. The compact form on one line with endedAt first is part of what is fixed here.
    EXPECT_TRUE(bytes.startsWith("{\"endedAt\":\"2026-03-04T09:01:00Z\",\"id\":\"")) << bytes.constData();
    EXPECT_FALSE(bytes.contains('\n'));

    // Read back without the fraction.
    const auto loaded = store.load(first.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->startedAt, utc("2026-03-04T09:00:00Z"));

    // Saved again with new content: still one file, holding the later content.
    first.transcript = QStringLiteral("changed");
    store.save(first);
    EXPECT_EQ(
        QDir(store.directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(store.load(first.id)->transcript, QStringLiteral("changed"));

    // A statistic with no JSON form: the save fails and the earlier file stays.
    MemoryNote broken = first;
    // The note keeps the id of the saved one, so both share a file name. If the file were opened
    // for writing before the JSON was built, the failed save would destroy the earlier content.
    broken.fragments = QList<MemoryFragment>{MemoryFragment::make(
        QUuid::createUuid(), "x", first.startedAt, first.endedAt, MemoryCaptureSource::iPhone, std::nullopt,
        MemoryVoiceSignature{std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0})};
    EXPECT_THROW(store.save(broken), MemoryStoreError);
    EXPECT_EQ(store.load(first.id)->transcript, QStringLiteral("changed"));
}

TEST(MemoryNoteStore, ListingOrderAndDamagedFiles)
{
    QTemporaryDir root;
    const MemoryNoteStore store(root.filePath("notes"));
    const MemoryNote nine = note("2026-03-04T09:00:00Z"), noon = note("2026-03-04T12:00:00Z"),
                     ten = note("2026-03-04T10:00:00Z");
    // The notes are saved in neither rising nor falling order, so the order of the listing cannot
    // come from the order of saving.
    for (const auto &n : {nine, noon, ten})
        store.save(n);
    const QDir dir(store.directory());

    // Someone else's files: upper-case names, other extensions, broken JSON, fractional dates.
    const MemoryNote shouted = note("2026-03-05T08:00:00Z");
    writeFile(dir.filePath(shouted.id.toString(QUuid::WithoutBraces).toUpper() + ".json"),
              Json::serialize(shouted.toJson()));
    // The extension must be ".json" in lower case. This file and the text file are passed over in
    // silence: they show up neither as notes nor as unreadable.
    writeFile(dir.filePath("notes.JSON"), "{}");
    writeFile(dir.filePath("readme.txt"), "hello");
    writeFile(dir.filePath("b-broken.json"), "{\"id\":");
    QByteArray fractional = Json::serialize(note("2026-03-04T11:00:00Z").toJson());
    // Only the start matches this text, because the end is a minute later at 11:01:00. The
    // fraction alone makes an otherwise valid note unreadable, so dates are read as strictly as
    // they are written.
    fractional.replace("T11:00:00Z", "T11:00:00.5Z");
    writeFile(dir.filePath("a-fraction.json"), fractional);

    const auto listing = store.all();
    QList<QDateTime> starts;
    for (const auto &n : listing.notes)
        starts.append(n.startedAt);
    EXPECT_EQ(starts, (QList<QDateTime>{shouted.startedAt, noon.startedAt, ten.startedAt, nine.startedAt}));
    // Damaged files are named in alphabetical order, although "b-broken.json" was written first.
    // They do not stop the good notes from being listed.
    EXPECT_EQ(listing.unreadable, (QStringList{"a-fraction.json", "b-broken.json"}));
    // The upper-case name is listed but never found by id.
    EXPECT_EQ(store.load(shouted.id), std::nullopt);

    const QString damagedName = MemoryNoteStore::fileName(nine.id);
    // This overwrites a note that was saved properly, so the file is found by its id but cannot be
    // decoded.
    writeFile(dir.filePath(damagedName), "not json");
    try {
        // A missing note gives an empty optional, but a damaged one throws. The try block is used
        // because the kind and detail of the error are checked as well, and the failure line is
        // reached only if nothing was thrown.
        store.load(nine.id);
        ADD_FAILURE() << "a damaged note loaded";
    } catch (const MemoryStoreError &error) {
        EXPECT_EQ(error.kind(), MemoryStoreError::Kind::unreadable);
        EXPECT_EQ(error.detail(), damagedName);
    }

    store.remove(noon.id);
    EXPECT_EQ(store.load(noon.id), std::nullopt);
    // The folder itself goes, along with the files in it that the store did not write. The next
    // save has to create it again.
    store.removeAll();
    EXPECT_FALSE(dir.exists());
    store.save(ten);
    EXPECT_EQ(store.all().notes.size(), 1);
}

TEST(MemoryNoteStore, DaysAreDecidedInTheGivenTimeZone)
{
    QTemporaryDir root;
    const MemoryNoteStore store(root.filePath("notes"));
    // At UTC+8 this start is 07:30 on the 5th, while the other note's start becomes 08:10 on the
    // 4th. In UTC both fall on the 4th.
    const MemoryNote late = note("2026-03-04T23:30:00Z");
    const MemoryNote early = note("2026-03-04T00:10:00Z");
    store.save(late);
    store.save(early);
    // This constructor takes an offset in seconds, so the zone has no daylight saving and the
    // expected days stay fixed.
    const QTimeZone plusEight(8 * 3600);
    const auto ids = [](const QList<MemoryNote> &notes) {
        QList<QUuid> result;
        for (const auto &n : notes)
            result.append(n.id);
        return result;
    };
    // The notes of one day also come newest first.
    EXPECT_EQ(ids(store.notesOn(QDate(2026, 3, 4), QTimeZone::utc())), (QList<QUuid>{late.id, early.id}));
    EXPECT_EQ(ids(store.notesOn(QDate(2026, 3, 4), plusEight)), QList<QUuid>{early.id});
    EXPECT_EQ(ids(store.notesOn(QDate(2026, 3, 5), plusEight)), QList<QUuid>{late.id});
}
