// The event store over the outbox engine in shared-quota mode: what it keeps, its reads by
// conversation, the joint quota of events and segments, and the checking stored-segment value.
#include "AssistantStorageTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>

using namespace ZuzodozizOrir;
using namespace AssistantStorageTest;

TEST(AssistantEncryptedEventStoreTest, KeepsBothEnvelopeVersionsInItsEventsFolder)
{
    QTemporaryDir root;
    AssistantEncryptedEventStore store(folderURL(root.path()));
    EXPECT_EQ(store.directoryURL(), folderURL(root.filePath("events")));
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    const QByteArray envelope = sealedEnvelope(id, thread);
    EXPECT_TRUE(store.append(envelope));
    EXPECT_FALSE(store.append(envelope));
    EXPECT_EQ(outboxFailure([&] { store.append(sealedEnvelope(id, thread)); }), OutboxKind::conflictingEvent);

    // The legacy envelope is kept here, though the upload queue refuses it.
    const QByteArray legacy = legacyEnvelope();
    EXPECT_TRUE(store.append(legacy));
    AssistantEncryptedOutbox outbox(folderURL(root.filePath("outbox")), 128, 5'242'880, 16'777'216);
    const AssistantOpaqueID legacyID =
        *AssistantOpaqueID::untrusted(QStringLiteral("AAECAwQFBgcICQoLDA0ODw"));
    EXPECT_EQ(outboxFailure([&] { outbox.insert(legacy, legacyID); }), OutboxKind::invalidEnvelopeBytes);

    for (const QByteArray &bytes : {QByteArray(), QByteArray("{}"), QByteArray("not json")}) {
        SCOPED_TRACE(bytes.constData());
        EXPECT_EQ(outboxFailure([&] { store.append(bytes); }), OutboxKind::invalidEnvelopeBytes);
    }

    const QList<AssistantEncryptedStoredEvent> all = store.allEvents();
    ASSERT_EQ(all.size(), 2);
    EXPECT_LT(all[0].eventID.rawValue(), all[1].eventID.rawValue());
    EXPECT_EQ(store.events(thread), QList<AssistantEncryptedStoredEvent>({{thread, id, envelope}}));
    EXPECT_TRUE(store.events(AssistantOpaqueID::generate()).isEmpty());
    EXPECT_EQ(store.event(thread, id), (AssistantEncryptedStoredEvent{thread, id, envelope}));
    EXPECT_EQ(store.event(AssistantOpaqueID::generate(), id), std::nullopt);
    EXPECT_EQ(store.event(thread, AssistantOpaqueID::generate()), std::nullopt);
}

TEST(AssistantEncryptedEventStoreTest, EventsAndSegmentsShareOneQuota)
{
    QTemporaryDir root;
    constexpr qsizetype limit = 5;
    AssistantEncryptedEventStore store(folderURL(root.path()), limit, 100'000, 1'000'000);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    for (int i = 0; i < limit - 1; ++i)
        ASSERT_TRUE(store.append(sealedEnvelope(AssistantOpaqueID::generate(), thread)));
    ASSERT_TRUE(
        store.appendSegment(segmentBlob(100), context(thread.rawValue(), "s"), AssistantTestKeys::keyID()));
    EXPECT_EQ(outboxFailure([&] { store.append(sealedEnvelope(AssistantOpaqueID::generate(), thread)); }),
              OutboxKind::capacityExceeded);
    EXPECT_EQ(outboxFailure([&] {
                  store.appendSegment(segmentBlob(100), context(thread.rawValue(), "t"),
                                      AssistantTestKeys::keyID());
              }),
              OutboxKind::capacityExceeded);
    EXPECT_EQ(store.allEvents().size(), limit - 1);

    // Bytes count the events' envelopes and the segments' whole records.
    QTemporaryDir small;
    AssistantEncryptedEventStore bytesStore(folderURL(small.path()), 100, 2'000, 2'000);
    ASSERT_TRUE(bytesStore.appendSegment(segmentBlob(1'000), context("t", "a"), AssistantTestKeys::keyID()));
    EXPECT_EQ(outboxFailure([&] {
                  bytesStore.appendSegment(segmentBlob(1'000), context("t", "b"), AssistantTestKeys::keyID());
              }),
              OutboxKind::capacityExceeded);
    EXPECT_EQ(outboxFailure([&] {
                  bytesStore.appendSegment(segmentBlob(2'001), context("t", "c"), AssistantTestKeys::keyID());
              }),
              OutboxKind::entryTooLarge);

    // A store opened with lower limits over a fuller folder fails every read.
    AssistantEncryptedEventStore lower(folderURL(root.path()), limit - 1, 100'000, 1'000'000);
    EXPECT_EQ(outboxFailure([&] { lower.allEvents(); }), OutboxKind::capacityExceeded);
    EXPECT_EQ(outboxFailure([&] { lower.allSegments(); }), OutboxKind::capacityExceeded);
}

TEST(AssistantEncryptedEventStoreTest, SegmentsByConversationInStoreOrder)
{
    QTemporaryDir root;
    AssistantEncryptedEventStore store(folderURL(root.path()));
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    for (const auto &[thread, segment, revision] : QList<std::tuple<QString, QString, quint64>>{
             {"t", "b", 1}, {"t", "a", 10}, {"u", "a", 1}, {"t", "a", 2}})
        ASSERT_TRUE(store.appendSegment(segmentBlob(60), context(thread, segment, revision), keyID));
    QStringList order;
    for (const AssistantEncryptedStoredSegment &segment : store.segments("t"))
        order.append(segment.context().segmentID() + QString::number(segment.context().revision()));
    EXPECT_EQ(order, QStringList({"a2", "a10", "b1"}));
    EXPECT_TRUE(store.segments("v").isEmpty());
    EXPECT_EQ(store.allSegments().size(), 4);
}

TEST(AssistantEncryptedEventStoreTest, StoredSegmentChecksItsBlobAgainstTheFixedLimit)
{
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    const auto make = [&](const QByteArray &blob) {
        return outboxFailure([&] { AssistantEncryptedStoredSegment::make(context("t", "s"), keyID, blob); });
    };
    EXPECT_EQ(make(segmentBlob(5'242'880)), std::nullopt);
    EXPECT_EQ(make(segmentBlob(5'242'881)), OutboxKind::invalidSegmentBytes);
    EXPECT_EQ(make(segmentBlob(48)), OutboxKind::invalidSegmentBytes);
    EXPECT_EQ(make(segmentBlob(60, AssistantKeyID::generate())), OutboxKind::segmentKeyIDMismatch);

    // A store that allows larger objects still refuses a larger segment.
    QTemporaryDir root;
    AssistantEncryptedEventStore store(folderURL(root.path()), 10, 6'000'000, 12'000'000);
    EXPECT_EQ(outboxFailure([&] { store.appendSegment(segmentBlob(5'242'881), context("t", "s"), keyID); }),
              OutboxKind::entryTooLarge);
}

namespace {

// Real calls that count the opens of stored event and segment files (not the lock, the folder or
// temporary files), the reads an insert would make of what is already stored.
struct CountingCalls {
    std::shared_ptr<AssistantOutboxSystemCalls> calls =
        std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
    std::shared_ptr<int> storedOpens = std::make_shared<int>(0);

    CountingCalls()
    {
        calls->openat = [real = AssistantOutboxSystemCalls::real(),
                         opens = storedOpens](int directory, const char *name, int flags, mode_t mode) {
            const QByteArrayView text(name, qsizetype(strlen(name)));
            if (AssistantOutboxFileNames::eventIDFrom(text) ||
                AssistantOutboxFileNames::segmentIdentityDigestFrom(text))
                ++*opens;
            return real->openat(directory, name, flags, mode);
        };
    }
};

} // namespace

TEST(AssistantEncryptedEventStoreTest, AnAppendReadsOnlyWhatItHasNotSeen)
{
    QTemporaryDir root;
    CountingCalls counting;
    AssistantEncryptedEventStore store(folderURL(root.path()), 200, 100'000, 10'000'000, counting.calls);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto appendBoth = [&](int i) {
        ASSERT_TRUE(store.append(sealedEnvelope(AssistantOpaqueID::generate(), thread)));
        ASSERT_TRUE(store.appendSegment(segmentBlob(100), context(thread.rawValue(), QString::number(i)),
                                        AssistantTestKeys::keyID()));
    };
    for (int i = 0; i < 40; ++i)
        appendBoth(i);

    // With 80 files stored, one more of each kind opens its own name (absent) and the one file that the
    // previous append wrote: never the whole folder again.
    *counting.storedOpens = 0;
    appendBoth(40);
    EXPECT_LE(*counting.storedOpens, 4);

    // The reads still open and check every file.
    *counting.storedOpens = 0;
    EXPECT_EQ(store.allSegments().size(), 41);
    EXPECT_GE(*counting.storedOpens, 41);

    // A fresh instance reading segments, then events (as a conversation loads): the joint quota of the
    // second read counts the segments from the first, so no segment file is opened twice.
    AssistantEncryptedEventStore fresh(folderURL(root.path()), 200, 100'000, 10'000'000, counting.calls);
    *counting.storedOpens = 0;
    EXPECT_EQ(fresh.allSegments().size(), 41);
    EXPECT_EQ(fresh.allEvents().size(), 41);
    EXPECT_EQ(*counting.storedOpens, 41 + 2 * 41);
}

TEST(AssistantEncryptedEventStoreTest, TheQuotaFollowsWhatOtherInstancesChange)
{
    // Two queues on one folder in shared-quota mode, as two processes of one account would be.
    QTemporaryDir root;
    const QUrl folder = folderURL(root.filePath("queue"));
    AssistantEncryptedOutbox first(folder, 4, 100'000, 1'000'000, false);
    AssistantEncryptedOutbox second(folder, 4, 100'000, 1'000'000, false);
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    const AssistantOpaqueID one = AssistantOpaqueID::generate();
    ASSERT_TRUE(first.insert(sealedEnvelope(one), one));
    ASSERT_TRUE(first.insertSegment(segmentBlob(100), context("t", "a"), keyID));
    const QByteArray secondBlob = segmentBlob(100);
    ASSERT_TRUE(second.insertSegment(secondBlob, context("t", "b"), keyID));
    const AssistantOpaqueID two = AssistantOpaqueID::generate();
    ASSERT_TRUE(second.insert(sealedEnvelope(two), two));
    // The first queue has seen two of the four files: the other two count all the same.
    const AssistantOpaqueID three = AssistantOpaqueID::generate();
    EXPECT_EQ(outboxFailure([&] { first.insert(sealedEnvelope(three), three); }),
              OutboxKind::capacityExceeded);
    EXPECT_EQ(outboxFailure([&] { first.insertSegment(segmentBlob(100), context("t", "c"), keyID); }),
              OutboxKind::capacityExceeded);

    // An identity stored by the other queue is recognised here, as the same record or a conflict.
    EXPECT_FALSE(first.insertSegment(secondBlob, context("t", "b"), keyID));
    EXPECT_EQ(outboxFailure([&] { first.insertSegment(segmentBlob(100), context("t", "b"), keyID); }),
              OutboxKind::conflictingSegment);

    // What the other queue removes makes room again, once.
    ASSERT_TRUE(second.acknowledgeSegment(context("t", "b"), keyID));
    EXPECT_TRUE(first.insert(sealedEnvelope(three), three));
    const AssistantOpaqueID four = AssistantOpaqueID::generate();
    EXPECT_EQ(outboxFailure([&] { first.insert(sealedEnvelope(four), four); }), OutboxKind::capacityExceeded);
    EXPECT_EQ(first.pendingEntries().size(), 3);
}

namespace {

// Logs the durability calls of the engine: "datasync" and "fsync file" of a new file, "fsync folder",
// "link"; a data sync can be made to fail.
struct DurabilityLog {
    std::shared_ptr<AssistantOutboxSystemCalls> calls =
        std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
    std::shared_ptr<QStringList> entries = std::make_shared<QStringList>();
    std::shared_ptr<int> failDataSyncAt = std::make_shared<int>(0); // 1-based; 0 never

    DurabilityLog()
    {
        auto newFiles = std::make_shared<QSet<int>>();
        const auto real = AssistantOutboxSystemCalls::real();
        calls->openat = [real, newFiles](int directory, const char *name, int flags, mode_t mode) {
            const int file = real->openat(directory, name, flags, mode);
            if (file >= 0 && (flags & O_EXCL))
                newFiles->insert(file);
            return file;
        };
        calls->fsync = [real, newFiles, log = entries](int file) {
            log->append(newFiles->contains(file) ? "fsync file" : "fsync folder");
            return real->fsync(file);
        };
        calls->fdatasync = [real, log = entries, failAt = failDataSyncAt](int file) {
            log->append("datasync");
            if (*failAt == log->count(QStringLiteral("datasync"))) {
                errno = EIO;
                return -1;
            }
            return real->fdatasync(file);
        };
        calls->linkat = [real, log = entries](int from, const char *a, int to, const char *b, int flags) {
            log->append("link");
            return real->linkat(from, a, to, b, flags);
        };
    }
};

} // namespace

// A batch of segments becomes durable at one point: every record's data synced before any has its final
// name, the folder synced once after the last link. A failed data sync leaves nothing of the batch (not
// even a temporary file), and a conflict is found before anything is written.
TEST(AssistantEncryptedEventStoreTest, ABatchIsStoredOnlyOnceAllOfItIsDurable)
{
    QTemporaryDir root;
    DurabilityLog log;
    AssistantEncryptedEventStore store(folderURL(root.path()), 200, 100'000, 10'000'000, log.calls);
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    const auto segment = [&](const QString &id, const QByteArray &blob) {
        return AssistantEncryptedStoredSegment::make(context("t", id), keyID, blob);
    };
    const auto present = segment("present", segmentBlob(100));
    ASSERT_TRUE(store.appendSegment(present.envelopeBytes(), present.context(), keyID));
    const auto a = segment("a", segmentBlob(100));

    // Data sync failing for the second of three new records.
    log.entries->clear();
    *log.failDataSyncAt = 2;
    EXPECT_EQ(outboxFailure([&] {
                  store.appendSegments({a, segment("b", segmentBlob(100)), segment("c", segmentBlob(100))});
              }),
              OutboxKind::storageFailure);
    EXPECT_EQ(*log.entries, QStringList({"datasync", "datasync"}));
    EXPECT_EQ(store.allSegments(), QList{present});
    EXPECT_EQ(QDir(root.filePath("events")).entryList(QDir::Files | QDir::Hidden).size(),
              2); // lock + present

    *log.failDataSyncAt = 0;
    log.entries->clear();
    const auto b = segment("b", segmentBlob(100));
    const auto c = segment("c", segmentBlob(100));
    EXPECT_EQ(store.appendSegments({a, present, b, a, c}), QList<bool>({true, false, true, false, true}));
    EXPECT_EQ(*log.entries,
              QStringList({"datasync", "datasync", "datasync", "link", "link", "link", "fsync folder"}));
    EXPECT_EQ(store.allSegments(), QList({a, b, c, present}));

    // Another record under a stored identity, or two different ones in one batch: nothing is written.
    log.entries->clear();
    EXPECT_EQ(outboxFailure([&] {
                  store.appendSegments({segment("d", segmentBlob(100)), segment("a", segmentBlob(100))});
              }),
              OutboxKind::conflictingSegment);
    EXPECT_EQ(outboxFailure([&] {
                  store.appendSegments({segment("e", segmentBlob(100)), segment("e", segmentBlob(100))});
              }),
              OutboxKind::conflictingSegment);
    EXPECT_TRUE(log.entries->isEmpty());
    EXPECT_EQ(store.allSegments().size(), 4);
}

TEST(AssistantEncryptedEventStoreTest, TheSegmentIndexHandsOutWhatIsNewSinceACursor)
{
    QTemporaryDir root;
    AssistantEncryptedEventStore store(folderURL(root.path()), 200, 100'000, 10'000'000);
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    const auto names = [](const AssistantEncryptedOutbox::IndexedSegments &index) {
        QSet<QString> segmentIDs;
        for (const AssistantEncryptedOutbox::IndexedSegment &segment : index.segments)
            segmentIDs.insert(segment.segmentID);
        return segmentIDs;
    };
    const auto add = [&](AssistantEncryptedEventStore &into, const QString &thread, const QString &segment,
                         quint64 revision = 1) {
        ASSERT_TRUE(into.appendSegment(segmentBlob(100), context(thread, segment, revision), keyID));
    };

    AssistantEncryptedOutbox::IndexedSegments index = store.segmentIndex("t");
    EXPECT_TRUE(index.everything);
    EXPECT_TRUE(index.segments.isEmpty());
    add(store, "t", "a");
    add(store, "t", "b");
    add(store, "u", "x");
    index = store.segmentIndex("t", index.next);
    EXPECT_EQ(names(index), QSet<QString>({"a", "b"}));
    index = store.segmentIndex("t", index.next);
    EXPECT_FALSE(index.everything);
    EXPECT_TRUE(index.segments.isEmpty());

    // Its own append, a new revision, and what another instance stored in the folder meanwhile: only
    // those, and the other conversation's never.
    add(store, "t", "c");
    add(store, "t", "a", 2);
    AssistantEncryptedEventStore other(folderURL(root.path()), 200, 100'000, 10'000'000);
    add(other, "t", "d");
    add(other, "u", "y");
    index = store.segmentIndex("t", index.next);
    EXPECT_FALSE(index.everything);
    EXPECT_EQ(index.segments.size(), 3);
    EXPECT_EQ(names(index), QSet<QString>({"a", "c", "d"}));
    const AssistantEncryptedOutbox::IndexCursor settled = index.next;
    EXPECT_TRUE(store.segmentIndex("t", settled).segments.isEmpty());
    EXPECT_EQ(names(store.segmentIndex("u", {})), QSet<QString>({"x", "y"}));

    // A file of the conversation gone from the folder (by another writer, which the lock file tells):
    // a cursor from before hands out the whole conversation as it is now.
    AssistantEncryptedOutbox sameFolder(folderURL(root.filePath("events")), 200, 100'000, 10'000'000, false);
    ASSERT_TRUE(sameFolder.acknowledgeSegment(context("t", "b"), keyID));
    index = store.segmentIndex("t", settled);
    EXPECT_TRUE(index.everything);
    EXPECT_EQ(index.segments.size(), 4);
    EXPECT_EQ(names(index), QSet<QString>({"a", "c", "d"}));
    EXPECT_TRUE(store.segmentIndex("t", index.next).segments.isEmpty());
}

TEST(AssistantEncryptedEventStoreTest, AQueueAcknowledgementStartsOnlyItsConversationAfresh)
{
    QTemporaryDir root;
    AssistantEncryptedOutbox queue(folderURL(root.path()), 128, 100'000, 10'000'000);
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    for (const char *segment : {"a", "b"}) {
        ASSERT_TRUE(queue.insertSegment(segmentBlob(100), context("t", segment), keyID));
        ASSERT_TRUE(queue.insertSegment(segmentBlob(100), context("u", segment), keyID));
    }
    const AssistantEncryptedOutbox::IndexCursor t = queue.indexedSegments("t").next;
    const AssistantEncryptedOutbox::IndexCursor u = queue.indexedSegments("u").next;
    // One gone and one come: as many as before, but a reader must not take the list for unchanged.
    ASSERT_TRUE(queue.acknowledgeSegment(context("t", "a"), keyID));
    ASSERT_TRUE(queue.insertSegment(segmentBlob(100), context("t", "c"), keyID));
    const AssistantEncryptedOutbox::IndexedSegments afterT = queue.indexedSegments("t", t);
    EXPECT_TRUE(afterT.everything);
    QStringList segmentIDs;
    for (const AssistantEncryptedOutbox::IndexedSegment &segment : afterT.segments)
        segmentIDs.append(segment.segmentID);
    segmentIDs.sort();
    EXPECT_EQ(segmentIDs, QStringList({"b", "c"}));
    const AssistantEncryptedOutbox::IndexedSegments afterU = queue.indexedSegments("u", u);
    EXPECT_FALSE(afterU.everything);
    EXPECT_TRUE(afterU.segments.isEmpty());
}
