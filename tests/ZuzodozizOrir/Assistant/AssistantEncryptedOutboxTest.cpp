// The outbox folder engine and its queue operations in one process: creation and modes, the refusals of
// links and foreign file types, orphan clean-up, the write that already linked, conflicts, quotas, order
// and acknowledgements.
#include "AssistantStorageTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"
#include "ZuzodozizOrir/Assistant/AssistantSegmentRecord.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace ZuzodozizOrir;
using namespace AssistantStorageTest;

namespace {

// Exercises the outbox through real files in a temporary folder that each test gets for itself.
// The fixture builds outboxes over that folder and the tests then insert, read and acknowledge,
// checking both the returned value and what is left on disk. True means the call changed the
// queue, false that there was nothing to do, and a refusal arrives as a failure kind caught by
// outboxFailure. Where a fault or a count is needed, a copied table of system calls with some
// entries replaced is handed to the outbox. Several tests put files in the folder behind the
// outbox's back, so the order of construction, tampering and the next operation matters.
constexpr qsizetype mebibytes5 = 5'242'880;
constexpr qsizetype mebibytes16 = 16'777'216;

class AssistantEncryptedOutboxTest : public ::testing::Test {
protected:
    QString path(const QString &name = QStringLiteral("outbox")) const { return root.filePath(name); }
    // The three numbers are the entry count, the bytes of one entry and the bytes in total.
    // Constructing the outbox creates the folder but not yet .outbox.lock, which is why tests can
    // plant their own lock entry between this call and the first operation.
    std::unique_ptr<AssistantEncryptedOutbox>
    outbox(const QString &folder = QStringLiteral("outbox"),
           std::shared_ptr<const AssistantOutboxSystemCalls> calls = AssistantOutboxSystemCalls::real()) const
    {
        return std::make_unique<AssistantEncryptedOutbox>(folderURL(path(folder)), 128, mebibytes5,
                                                          mebibytes16, true, std::move(calls));
    }
    // A plain substring match, so it also returns names that only resemble a temporary file and
    // that the clean-up leaves alone.
    QStringList temporaryFiles(const QString &folder = QStringLiteral("outbox")) const
    {
        return namesIn(path(folder)).filter(QStringLiteral(".assistant-outbox-"));
    }
    // Returns void because ASSERT_TRUE needs that; a failed open ends only this helper, not the
    // calling test. The bytes reach the disk when the QFile closes at the end of the scope.
    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Deleted with its contents when the fixture goes, after the outboxes that the test body holds
    // as locals.
    QTemporaryDir root;
};

// Real calls, except that removing a temporary file fails while `failTemporaryRemoval` is set, or the
// folder sync fails while `failFolderSync` is set.
struct FailingCalls {
    // A copy of the real table, so replacing two entries here leaves the shared real one untouched
    // for other outboxes.
    std::shared_ptr<AssistantOutboxSystemCalls> calls =
        std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
    // Shared pointers, because the lambdas keep their own reference: a test can flip the flag
    // after the outbox has taken the calls.
    std::shared_ptr<bool> failTemporaryRemoval = std::make_shared<bool>(false);
    std::shared_ptr<bool> failFolderSync = std::make_shared<bool>(false);
    std::shared_ptr<int> folderDescriptor = std::make_shared<int>(-1);

    FailingCalls()
    {
        const auto real = AssistantOutboxSystemCalls::real();
        // Only names that count as temporary files fail, so removing a stored event or segment
        // still works while the flag is set. Failure follows the system call's convention, -1 with
        // errno set.
        calls->unlinkat = [real, fail = failTemporaryRemoval](int directory, const char *name, int flags) {
            if (*fail && AssistantOutboxFileNames::isTemporaryFileName(
                             QByteArrayView(name, qsizetype(strlen(name))))) {
                errno = EIO;
                return -1;
            }
            return real->unlinkat(directory, name, flags);
        };
        // The same call syncs files and folders, so fstat tells them apart. File syncs stay real,
        // which lets a write get as far as its link before the folder sync fails.
        calls->fsync = [real, fail = failFolderSync](int file) {
            struct stat status {};
            if (*fail && ::fstat(file, &status) == 0 && S_ISDIR(status.st_mode)) {
                errno = EIO;
                return -1;
            }
            return real->fsync(file);
        };
    }
};

// qInstallMessageHandler takes a plain function pointer that cannot capture, so the handler's
// state has to live at namespace scope.
QtMessageHandler previousHandler = nullptr;
QStringList *capturedLog = nullptr;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // Messages are dropped while no list is set, so the pointer must be cleared before the list it
    // points to goes out of scope.
    if (capturedLog)
        capturedLog->append(message);
}

} // namespace

TEST_F(AssistantEncryptedOutboxTest, CreationRefusesUnusableArguments)
{
    const QUrl url = folderURL(path());
    // The columns are name, URL, entry count, bytes per entry and total bytes. In the first case a
    // total of 99 could never hold one entry of 100.
    const QList<std::tuple<const char *, QUrl, qsizetype, qsizetype, qsizetype>> cases = {
        {"total below one entry", url, 128, 100, 99},
        {"no entries", url, 0, 100, 100},
        {"no bytes", url, 1, 0, 100},
        {"no total", url, 1, 1, 0},
        {"not a file URL", QUrl(QStringLiteral("https://example.com/outbox")), 1, 1, 1},
        {"empty URL", QUrl(), 1, 1, 1},
    };
    for (const auto &[name, where, count, entry, total] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outboxFailure([&] { AssistantEncryptedOutbox(where, count, entry, total); }),
                  OutboxKind::invalidDirectory);
    }
    // The arguments are refused before the folder is made, so a bad call leaves nothing behind.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(AssistantEncryptedOutboxTest, FoldersAre0700AndFiles0600WhateverTheUmask)
{
    // Mask 000 takes nothing away, so a file created with too wide a mode shows up; under 077 a
    // request for 0666 would still end as 0600 and look right.
    for (const mode_t mask : {mode_t(000), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process, so it is put back before the checks run. The
        // insert has to happen under the mask too, since the lock and event files are created by
        // it.
        const mode_t previous = ::umask(mask);
        // The mask is printed in decimal: 000 gives umask0/a/b and 077 gives umask63/a/b, so the
        // two rounds never share a folder.
        const QString folder = QStringLiteral("umask%1/a/b").arg(mask);
        auto queue = outbox(folder);
        const AssistantOpaqueID id = AssistantOpaqueID::generate();
        EXPECT_TRUE(queue->insert(sealedEnvelope(id), id));
        ::umask(previous);
        EXPECT_EQ(modeOf(path(folder)), 0700u);
        // A parent folder made on the way gets the same private mode as the outbox folder itself.
        EXPECT_EQ(modeOf(path(QStringLiteral("umask%1/a").arg(mask))), 0700u);
        EXPECT_EQ(modeOf(path(folder) + "/.outbox.lock"), 0600u);
        EXPECT_EQ(modeOf(path(folder) + "/" + id.rawValue() + ".tarsel-event"), 0600u);
        // An id is random base64url: one that starts with "-" is listed before the lock file.
        QStringList names = namesIn(path(folder));
        // Exactly these two names: a finished insert leaves no temporary file.
        QStringList expected{QStringLiteral(".outbox.lock"), id.rawValue() + ".tarsel-event"};
        names.sort();
        expected.sort();
        EXPECT_EQ(names, expected);
    }
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("open"))));
    // The mode that mkpath gives depends on the umask, so it is set by hand. Opening an existing
    // folder must narrow 0755 to 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("open"))).constData(), 0755), 0);
    outbox(QStringLiteral("open"));
    EXPECT_EQ(modeOf(path(QStringLiteral("open"))), 0700u);
}

TEST_F(AssistantEncryptedOutboxTest, LinksAndForeignFileTypesAreUnsafe)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("real"))));
    writeFile(path(QStringLiteral("file")), "x");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("linkToFolder"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("file")), path(QStringLiteral("linkToFile"))));
    // The first link leads to a perfectly usable folder and is still refused, so the path itself
    // is judged and not its target. The refusal already comes from the constructor.
    for (const char *folder : {"linkToFolder", "linkToFile", "file"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(outboxFailure([&] { outbox(QString::fromLatin1(folder)); }), OutboxKind::unsafeStorage);
    }

    // The lock file a link or a folder: every operation refuses, before reading anything.
    auto linked = outbox(QStringLiteral("lockLink"));
    // This works only because the constructor has not created the lock file; after a first
    // operation the name would be taken.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("file")), path(QStringLiteral("lockLink/.outbox.lock"))));
    EXPECT_EQ(outboxFailure([&] { linked->pendingEntries(); }), OutboxKind::unsafeStorage);
    auto folderLock = outbox(QStringLiteral("lockFolder"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("lockFolder/.outbox.lock"))));
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    EXPECT_EQ(outboxFailure([&] { folderLock->insert(sealedEnvelope(id), id); }), OutboxKind::unsafeStorage);

    // A stored file replaced by a link to a valid envelope outside: refused, not followed.
    auto queue = outbox();
    const QByteArray envelope = sealedEnvelope(id);
    ASSERT_TRUE(queue->insert(envelope, id));
    const QString stored = path() + "/" + id.rawValue() + ".tarsel-event";
    // The outside copy holds the same bytes as the stored file, so only the link can be the reason
    // for the refusal.
    writeFile(path(QStringLiteral("outside")), envelope);
    ASSERT_TRUE(QFile::remove(stored));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), stored));
    EXPECT_EQ(outboxFailure([&] { queue->pendingEntries(); }), OutboxKind::unsafeStorage);
    EXPECT_EQ(outboxFailure([&] { queue->acknowledge(id); }), OutboxKind::unsafeStorage);
    // A FIFO under a stored name is refused at once, not waited on.
    ASSERT_TRUE(QFile::remove(stored));
    // Opening a FIFO for reading normally blocks until a writer appears, so an outbox that did so
    // would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stored).constData(), 0600), 0);
    EXPECT_EQ(outboxFailure([&] { queue->pendingEntries(); }), OutboxKind::unsafeStorage);
    EXPECT_TRUE(QFileInfo(stored).exists()); // never repaired or deleted
}

TEST_F(AssistantEncryptedOutboxTest, EveryOperationRemovesOnlyCanonicalOrphans)
{
    auto queue = outbox();
    // The three names share prefix and suffix. Only the upper-case UUID is the form the outbox
    // counts as its own; the same UUID in lower case and the word "note" must survive.
    const QString upper = ".assistant-outbox-0F8FAD5B-D9CB-469F-A165-70867728950E.tmp";
    const QString lowerName = ".assistant-outbox-0f8fad5b-d9cb-469f-a165-70867728950e.tmp";
    const QString other = ".assistant-outbox-note.tmp";
    for (const QString &name : {upper, lowerName, other})
        writeFile(path() + "/" + name, "partial");
    EXPECT_TRUE(queue->pendingEntries().isEmpty()); // a read runs the clean-up too
    EXPECT_EQ(temporaryFiles(), QStringList({lowerName, other}));
}

TEST_F(AssistantEncryptedOutboxTest, AWriteThatLinkedReportsSuccessWhateverFollows)
{
    FailingCalls failing;
    auto queue = outbox(QStringLiteral("outbox"), failing.calls);
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    const QByteArray envelope = sealedEnvelope(id);

    *failing.failTemporaryRemoval = true;
    // The event is stored once its final name is linked, so failing to remove the temporary name
    // afterwards must not turn the result into a failure: the caller would take a queued event for
    // a lost one.
    EXPECT_TRUE(queue->insert(envelope, id));
    EXPECT_EQ(temporaryFiles().size(), 1); // left for the next operation
    *failing.failTemporaryRemoval = false;
    // With removal working again, this read clears the leftover and still returns the event once,
    // with its bytes intact.
    const QList<AssistantEncryptedOutboxEntry> pending = queue->pendingEntries();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].envelopeBytes, envelope);
    EXPECT_TRUE(temporaryFiles().isEmpty());
    EXPECT_FALSE(queue->insert(envelope, id)); // the same bytes again: already there

    // A failed folder sync after the link: true, and one log line without names or bytes.
    QStringList log;
    capturedLog = &log;
    // Installed just before the failing insert and removed right after it, so the count of one
    // below covers that insert alone.
    previousHandler = qInstallMessageHandler(captureLog);
    *failing.failFolderSync = true;
    const AssistantOpaqueID second = AssistantOpaqueID::generate();
    EXPECT_TRUE(queue->insert(sealedEnvelope(second), second));
    *failing.failFolderSync = false;
    // Restored before the assertions, because a failed ASSERT returns at once and would leave the
    // handler pointing at a dead local list.
    qInstallMessageHandler(previousHandler);
    capturedLog = nullptr;
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[AssistantStore] folder sync failed: ")))
        << log[0].toStdString();
    EXPECT_FALSE(log[0].contains(second.rawValue()));
    // The second event stays queued although its folder sync failed.
    EXPECT_EQ(queue->pendingEntries().size(), 2);
}

TEST_F(AssistantEncryptedOutboxTest, ConflictsKeepTheStoredFile)
{
    auto queue = outbox();
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const QByteArray first = sealedEnvelope(id, thread);
    ASSERT_TRUE(queue->insert(first, id));
    EXPECT_FALSE(queue->insert(first, id));
    // Sealing again for the same event and thread gives different bytes, so this is a conflict and
    // not a repeat. Identical bytes return false; different bytes under a stored id are refused.
    EXPECT_EQ(outboxFailure([&] { queue->insert(sealedEnvelope(id, thread), id); }),
              OutboxKind::conflictingEvent);

    // The qualified name is needed, since the variable being declared hides the function of the
    // same name. The segment id is deliberately the event's id: the two kinds must not collide.
    const auto context = AssistantStorageTest::context(thread.rawValue(), id.rawValue());
    const QByteArray blob = segmentBlob(100);
    ASSERT_TRUE(queue->insertSegment(blob, context, AssistantTestKeys::keyID()));
    EXPECT_FALSE(queue->insertSegment(blob, context, AssistantTestKeys::keyID()));
    EXPECT_EQ(
        outboxFailure([&] { queue->insertSegment(segmentBlob(100), context, AssistantTestKeys::keyID()); }),
        OutboxKind::conflictingSegment);
    // The first bytes win, and the refused attempts neither replaced them nor left a temporary
    // file.
    EXPECT_EQ(queue->pendingEntries(), QList<AssistantEncryptedOutboxEntry>({{id, first}}));
    ASSERT_EQ(queue->pendingSegments().size(), 1);
    EXPECT_EQ(queue->pendingSegments()[0].envelopeBytes, blob);
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(AssistantEncryptedOutboxTest, CallerBytesAreCheckedBeforeTheFolder)
{
    auto queue = outbox();
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    const QByteArray good = sealedEnvelope(id);
    const auto envelope = AssistantCiphertextEnvelope::fromBytes(good);
    // Parses a good envelope, changes one field and writes it out again, so the JSON stays well
    // formed and only that field can cause the refusal.
    const auto changed = [&](auto change) {
        AssistantCiphertextEnvelope copy = envelope;
        change(copy);
        return copy.toBytes();
    };
    // Inserting at position 1 lands just after the opening brace, so the extra and repeated keys
    // leave valid JSON syntax. The last case adds 5'242'880 spaces to a good envelope, which JSON
    // would tolerate, so the size must be what refuses it.
    const QList<std::tuple<const char *, QByteArray, std::optional<OutboxKind>>> cases = {
        {"empty", {}, OutboxKind::invalidEnvelopeBytes},
        {"not JSON", "{", OutboxKind::invalidEnvelopeBytes},
        {"extra key", QByteArray(good).insert(1, "\"x\":1,"), OutboxKind::invalidEnvelopeBytes},
        {"repeated key", QByteArray(good).insert(1, "\"v\":2,"), OutboxKind::invalidEnvelopeBytes},
        {"other event", sealedEnvelope(AssistantOpaqueID::generate()), OutboxKind::eventIDMismatch},
        {"key epoch 0", changed([](auto &e) { e.keyEpoch = 0; }), OutboxKind::invalidEnvelopeBytes},
        {"hash of other bytes", changed([](auto &e) { e.ciphertextHash = QString(64, u'0'); }),
         OutboxKind::invalidEnvelopeBytes},
        {"short nonce", changed([](auto &e) { e.nonce.chop(1); }), OutboxKind::invalidEnvelopeBytes},
        {"over the size limit", good + QByteArray(mebibytes5, ' '), OutboxKind::entryTooLarge},
    };
    for (const auto &[name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outboxFailure([&] { queue->insert(bytes, id); }), expected);
    }
    const AssistantOpaqueID legacyID =
        *AssistantOpaqueID::untrusted(QStringLiteral("AAECAwQFBgcICQoLDA0ODw"));
    // Without the third argument a legacy envelope is refused even under its own id; the quota
    // test passes true to let one in.
    EXPECT_EQ(outboxFailure([&] { queue->insert(legacyEnvelope(), legacyID); }),
              OutboxKind::invalidEnvelopeBytes);
    // Asks for 5'242'881 bytes, one more than an entry may have.
    EXPECT_EQ(outboxFailure([&] {
                  queue->insertSegment(segmentBlob(mebibytes5 + 1), context("t", "s"),
                                       AssistantTestKeys::keyID());
              }),
              OutboxKind::entryTooLarge);
    // None of the refused inputs left an event behind.
    EXPECT_TRUE(queue->pendingEntries().isEmpty());
}

TEST_F(AssistantEncryptedOutboxTest, SeparateQuotasKeepVersionsAndSegmentsApart)
{
    auto queue = outbox();
    const AssistantOpaqueID legacyID =
        *AssistantOpaqueID::untrusted(QStringLiteral("AAECAwQFBgcICQoLDA0ODw"));
    // Queued first, so the loop below shows that a legacy envelope takes no place from the 128
    // version-2 ones.
    ASSERT_TRUE(queue->insert(legacyEnvelope(), legacyID, true));
    for (int i = 0; i < 128; ++i) {
        const AssistantOpaqueID id = AssistantOpaqueID::generate();
        ASSERT_TRUE(queue->insert(sealedEnvelope(id), id)) << i;
    }
    const AssistantOpaqueID extra = AssistantOpaqueID::generate();
    // The 129th version-2 event is one too many.
    EXPECT_EQ(outboxFailure([&] { queue->insert(sealedEnvelope(extra), extra); }),
              OutboxKind::capacityExceeded);
    // Segments have their own quota.
    EXPECT_TRUE(queue->insertSegment(segmentBlob(100), context("t", "s"), AssistantTestKeys::keyID()));
    // 128 version-2 events plus the legacy one; the refused extra is not among them.
    EXPECT_EQ(queue->pendingEntries().size(), 129);

    // The queued legacy envelope cannot be acknowledged and stays; a version-2 one goes.
    EXPECT_EQ(outboxFailure([&] { queue->acknowledge(legacyID); }), OutboxKind::invalidEnvelopeBytes);
    EXPECT_TRUE(QFile::exists(path() + "/AAECAwQFBgcICQoLDA0ODw.tarsel-event"));
    const AssistantOpaqueID first = queue->pendingEntries().constFirst().eventID;
    // The ids are random, so the legacy event may be listed first; the next one is then taken, as
    // the legacy one cannot be acknowledged.
    const AssistantOpaqueID victim = first == legacyID ? queue->pendingEntries()[1].eventID : first;
    EXPECT_TRUE(queue->acknowledge(victim));
    EXPECT_FALSE(queue->acknowledge(victim));
    // The acknowledgement brought the count to 127, so the event refused above now fits.
    EXPECT_TRUE(queue->insert(sealedEnvelope(extra), extra));

    // A folder above its quota stops every load of that kind.
    auto smaller =
        std::make_unique<AssistantEncryptedOutbox>(folderURL(path()), 100, mebibytes5, mebibytes16);
    // With a limit of 100 and 128 version-2 events on disk the load fails as a whole instead of
    // returning the first 100. The one segment is counted apart and still loads.
    EXPECT_EQ(outboxFailure([&] { smaller->pendingEntries(); }), OutboxKind::capacityExceeded);
    EXPECT_EQ(smaller->pendingSegments().size(), 1);
}

TEST_F(AssistantEncryptedOutboxTest, SegmentsComeBackInThreadSegmentRevisionOrder)
{
    auto queue = outbox();
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    // Inserted out of order on purpose. Capitals sort before small letters, so thread A precedes a
    // and segment S precedes a; revisions compare as numbers, so 2 comes before 10, which a text
    // sort would reverse.
    const QList<std::tuple<QString, QString, quint64>> identities = {
        {"b", "a", 1}, {"a", "s", 10}, {"a", "s", 2}, {"a", "a", 3}, {"A", "z", 1}, {"a", "S", 5},
    };
    for (const auto &[thread, segment, revision] : identities)
        ASSERT_TRUE(queue->insertSegment(segmentBlob(60), context(thread, segment, revision), keyID));
    QStringList order;
    for (const AssistantEncryptedSegmentOutboxEntry &entry : queue->pendingSegments())
        order.append(entry.context.threadID() + "/" + entry.context.segmentID() + "/" +
                     QString::number(entry.context.revision()));
    EXPECT_EQ(order, QStringList({"A/z/1", "a/S/5", "a/a/3", "a/s/2", "a/s/10", "b/a/1"}));

    // Acknowledging with another key id or previous hash keeps the file.
    const auto withHash = AssistantTranscriptSegmentContext::make(AssistantTestKeys::scope, "a", "s", 2,
                                                                  QByteArray(32, '\x01'));
    EXPECT_EQ(outboxFailure([&] { queue->acknowledgeSegment(withHash, keyID); }),
              OutboxKind::conflictingSegment);
    EXPECT_EQ(
        outboxFailure([&] { queue->acknowledgeSegment(context("a", "s", 2), AssistantKeyID::generate()); }),
        OutboxKind::conflictingSegment);
    EXPECT_TRUE(queue->acknowledgeSegment(context("a", "s", 2), keyID));
    EXPECT_FALSE(queue->acknowledgeSegment(context("a", "s", 2), keyID));
    // Six were stored and one removed; the two refused acknowledgements took nothing.
    EXPECT_EQ(queue->pendingSegments().size(), 5);
}

TEST_F(AssistantEncryptedOutboxTest, DamagedOrMisnamedFilesStopTheirKind)
{
    auto queue = outbox();
    const auto stored = context("t", "s", 1);
    ASSERT_TRUE(queue->insertSegment(segmentBlob(60), stored, AssistantTestKeys::keyID()));
    const QString name =
        path() + "/" + QString::fromLatin1(AssistantOutboxFileNames::segmentFileName(stored));
    // The name that revision 2 would have. Copying revision 1's file there gives a record that is
    // intact but contradicts its own file name.
    const QString otherName =
        path() + "/" + QString::fromLatin1(AssistantOutboxFileNames::segmentFileName(context("t", "s", 2)));

    // Files put there by another hand are found by the next instance, whose first operation lists the
    // folder. A valid record under another valid name:
    ASSERT_TRUE(QFile::copy(name, otherName));
    queue = outbox();
    EXPECT_EQ(outboxFailure([&] { queue->pendingSegments(); }), OutboxKind::unsafeStorage);
    EXPECT_TRUE(queue->pendingEntries().isEmpty()); // the upload queue's events are another kind
    ASSERT_TRUE(QFile::remove(otherName));

    // A record that grew one byte past the read limit.
    writeFile(otherName, QByteArray(mebibytes5 + 2'001, 'x'));
    queue = outbox();
    EXPECT_EQ(outboxFailure([&] { queue->pendingSegments(); }), OutboxKind::entryTooLarge);
    ASSERT_TRUE(QFile::remove(otherName));
    // A fresh instance again, so its first operation comes after the oddly named files are in
    // place and has to pass over them.
    queue = outbox();

    // A name with a final line break is no name of ours: never read.
    writeFile(name + "\n", "garbage");
    writeFile(path() + "/AAECAwQFBgcICQoLDA0ODw.tarsel-event\n", "garbage");
    EXPECT_EQ(queue->pendingSegments().size(), 1);
    EXPECT_TRUE(queue->pendingEntries().isEmpty());
    // Foreign names are ignored, not cleaned up.
    EXPECT_TRUE(QFile::exists(name + "\n"));
}

TEST_F(AssistantEncryptedOutboxTest, TheFolderIsListedOnceAndAgainOnlyAfterAnotherWriterChangedIt)
{
    auto calls = std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
    auto listings = std::make_shared<int>(0);
    // The outbox opens "." to list its folder, so counting those calls counts the listings. The
    // other instance uses the real table and does not add to the count.
    calls->openat = [real = AssistantOutboxSystemCalls::real(), listings](int directory, const char *name,
                                                                          int flags, mode_t mode) {
        if (std::strcmp(name, ".") == 0)
            ++*listings;
        return real->openat(directory, name, flags, mode);
    };
    auto queue = outbox(QStringLiteral("outbox"), calls);
    // Another instance on the folder, as another process of the account would be.
    auto other = outbox();
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(queue->insertSegment(segmentBlob(60), context("t", QStringLiteral("s%1").arg(i)), keyID));
    EXPECT_EQ(queue->pendingSegments().size(), 5);
    EXPECT_TRUE(queue->acknowledgeSegment(context("t", "s0"), keyID));
    // Five inserts, one read and one acknowledgement share the single listing made by the first of
    // them.
    EXPECT_EQ(*listings, 1); // its own changes keep what it knows of the folder current

    // What the other instance adds or removes is seen at the next operation, which lists once.
    ASSERT_TRUE(other->insertSegment(segmentBlob(60), context("t", "x"), keyID));
    // Four of its own are left after s0 went, and x from the other instance makes five.
    EXPECT_EQ(queue->pendingSegments().size(), 5);
    EXPECT_EQ(*listings, 2);
    ASSERT_TRUE(other->acknowledgeSegment(context("t", "s1"), keyID));
    // The other instance already removed s1, so there is nothing to acknowledge; acting on the
    // earlier listing would miss that.
    EXPECT_FALSE(queue->acknowledgeSegment(context("t", "s1"), keyID));
    EXPECT_EQ(queue->pendingSegments().size(), 4);
    // The remaining four are s2, s3, s4 and x. x was stored by the other instance, yet different
    // bytes for it still conflict.
    EXPECT_EQ(outboxFailure([&] { queue->insertSegment(segmentBlob(61), context("t", "x"), keyID); }),
              OutboxKind::conflictingSegment);
    // The last three operations needed one listing between them, made by the first.
    EXPECT_EQ(*listings, 3);
}
