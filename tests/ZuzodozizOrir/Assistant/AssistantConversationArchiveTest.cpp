// The conversation archive over a real event store and outbox: loading in both modes, appending with
// revisions and previous hashes, the ancestry walk, and the migration of legacy events to segments.
#include "AssistantStorageTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QDebug>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantStorageTest;
using ArchiveKind = AssistantConversationArchiveError::Kind;
using Role = AssistantConversationRole;

namespace {

// Returns the archive error that the operation threw, or nullopt if it finished, so comparing with
// nullopt asserts success. Only this error type is caught; an outbox or ciphertext error passes
// through and fails the test, which is why some tests below use their own try block.
template <typename F> std::optional<AssistantConversationArchiveError> archiveFailure(F &&operation)
{
    try {
        operation();
    } catch (const AssistantConversationArchiveError &error) {
        return error;
    }
    return std::nullopt;
}

// Builds the expected error for a comparison of kind and id together. Kinds that name no event
// leave the id at its default.
AssistantConversationArchiveError error(ArchiveKind kind, const AssistantOpaqueID &id = {})
{
    return AssistantConversationArchiveError(kind, id);
}

// An id whose text begins with `first` (any first character keeps the text canonical), trusted.
AssistantOpaqueID idStartingWith(char first)
{
    AssistantOpaqueID id = AssistantOpaqueID::generate();
    // Draws whole new ids until one fits instead of editing the text, so the result is still
    // something generate() produced.
    while (id.rawValue().front() != QLatin1Char(first))
        id = AssistantOpaqueID::generate();
    return id;
}

// Two archives share one store and one outbox: `segments` is built from the key bundle and writes
// sealed segments, `legacy` from the recovery key at epoch 1 and writes version-2 envelopes. What
// one writes the other can therefore be asked to read, and the helpers can put items into the
// store that append would refuse.
class AssistantConversationArchiveTest : public ::testing::Test {
protected:
    AssistantConversationArchiveTest()
        : store(std::make_shared<AssistantEncryptedEventStore>(folderURL(root.filePath("archive"))))
        , outbox(std::make_shared<AssistantEncryptedOutbox>(folderURL(root.filePath("outbox")), 128,
                                                            5'242'880, 16'777'216))
        , bundle(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(), AssistantTestKeys::keyID())
        , segments(store, outbox, bundle, AssistantTestKeys::scope)
        , legacy(store, outbox, AssistantTestKeys::recoveryKey(), AssistantTestKeys::scope, 1)
    {
    }

    // Role and time are fixed, so two calls with the same id, parents and text describe the same
    // event. The migration tests rely on this when they compare an envelope with a segment of one
    // id.
    static AssistantConversationEvent event(const AssistantOpaqueID &id,
                                            QList<AssistantOpaqueID> parents = {},
                                            const QString &text = QStringLiteral("hello"))
    {
        return AssistantConversationEvent::make(Role::user, std::move(parents), 1'000, text, id);
    }

    // A segment written straight into the store, at the revision given.
    QByteArray storeSegment(const AssistantOpaqueID &id, quint64 revision,
                            QList<AssistantOpaqueID> parents = {},
                            const QString &text = QStringLiteral("hello"),
                            const QString &scope = AssistantTestKeys::scope,
                            const AssistantKeyID &keyID = AssistantTestKeys::keyID())
    {
        // The revision is taken as given and no previous hash is passed, so a test can store a
        // parentless event at revision 5 or one whose parent does not exist. Such segments still
        // load; the archive's own append is what chains them properly.
        const auto context =
            AssistantTranscriptSegmentContext::make(scope, thread.rawValue(), id.rawValue(), revision);
        const QByteArray blob =
            AssistantTranscriptSegmentCodec::seal(event(id, std::move(parents), text).encodedPayload(),
                                                  AssistantTestKeys::dataKey(), keyID, context);
        // EXPECT is used because ASSERT can only return from a void function, and this one hands
        // back the sealed bytes for tests that hash them.
        EXPECT_TRUE(store->appendSegment(blob, context, keyID));
        return blob;
    }

    // A version-2 legacy event stored and queued as the legacy mode does.
    void storeLegacy(const AssistantOpaqueID &id, QList<AssistantOpaqueID> parents = {},
                     const QString &text = QStringLiteral("hello"))
    {
        // Epoch 1, the recovery key and the scope match those of the `legacy` archive; with others
        // it could not be expected to read this envelope.
        const QByteArray bytes =
            AssistantCiphertextCodec()
                .seal(event(id, std::move(parents), text).encodedPayload(), AssistantTestKeys::recoveryKey(),
                      1, AssistantTestKeys::scope, thread, id)
                .toBytes();
        // A failed ASSERT here leaves only this helper; the calling test goes on and reports its
        // own failures after it.
        ASSERT_TRUE(store->append(bytes));
        ASSERT_TRUE(outbox->insert(bytes, id));
    }

    // Looks in the store and not in the archive, because the tests need the revision and previous
    // hash from the segment's context.
    AssistantEncryptedStoredSegment storedSegment(const AssistantOpaqueID &id)
    {
        std::optional<AssistantEncryptedStoredSegment> found;
        for (const AssistantEncryptedStoredSegment &segment : store->segments(thread.rawValue())) {
            if (segment.context().segmentID() == id.rawValue())
                found = segment;
        }
        EXPECT_TRUE(found.has_value());
        return *found;
    }

    static QStringList ids(const QList<AssistantConversationArchiveRecord> &records)
    {
        QStringList texts;
        for (const AssistantConversationArchiveRecord &record : records)
            texts.append(record.eventID.rawValue());
        return texts;
    }

    // The order of these members matters. They are initialised from top to bottom, and the stores
    // need the folder while the archives need the stores and the bundle. Destruction runs the
    // other way, so the temporary folder is removed last.
    QTemporaryDir root;
    AssistantOpaqueID thread = AssistantOpaqueID::generate();
    std::shared_ptr<AssistantEncryptedEventStore> store;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
    AssistantKeyBundle bundle;
    AssistantConversationArchive segments;
    AssistantConversationArchive legacy;
};

} // namespace

TEST_F(AssistantConversationArchiveTest, InitialisersRefuseEpochZeroAndAnEmptyScope)
{
    // The two bad arguments fail with different error types: epoch 0 with the archive's own error,
    // the empty scope with a ciphertext error, hence the other helper for the second check.
    EXPECT_EQ(archiveFailure([&] {
                  AssistantConversationArchive(store, outbox, AssistantTestKeys::recoveryKey(),
                                               AssistantTestKeys::scope, 0);
              }),
              error(ArchiveKind::invalidKeyEpoch));
    EXPECT_EQ(
        AssistantTestKeys::failure([&] { AssistantConversationArchive(store, outbox, bundle, QString()); }),
        AssistantCiphertextError::Kind::invalidAccountScope);
}

TEST_F(AssistantConversationArchiveTest, AppendsChainRevisionsAndHashesAndBothModesReadThem)
{
    EXPECT_TRUE(segments.loadEvents(thread).isEmpty());
    EXPECT_TRUE(legacy.loadEvents(thread).isEmpty());

    const AssistantConversationArchiveRecord first = segments.append(Role::user, "hi", thread, {}, 5);
    // The version number counts within its own format: a segment reports 1 and a legacy-mode
    // envelope 2. A higher number does not mean the newer format, so isLegacyJSON is what tells
    // them apart.
    EXPECT_EQ(first.envelopeVersion, 1u);
    EXPECT_FALSE(first.isLegacyJSON);
    EXPECT_EQ(storedSegment(first.eventID).context().revision(), 1u);
    // An event without parents starts at revision 1 and has nothing to hash, so its previous hash
    // is empty, not a hash of empty input.
    EXPECT_TRUE(storedSegment(first.eventID).context().previousEncryptedSegmentHash().isEmpty());
    EXPECT_EQ(segments.loadEvents(thread), QList<AssistantConversationArchiveRecord>({first}));
    ASSERT_EQ(outbox->pendingSegments().size(), 1);

    // A legacy-mode append is a version-2 envelope, stored and queued; the segment mode reads it.
    const AssistantConversationArchiveRecord old = legacy.append(Role::assistant, "yo", thread, {}, 6);
    EXPECT_EQ(old.envelopeVersion, 2u);
    EXPECT_TRUE(old.isLegacyJSON);
    EXPECT_EQ(legacy.loadEvents(thread).size(), 1); // the legacy mode does not read segments
    EXPECT_EQ(outbox->pendingEntries().size(), 1);
    // The segment mode merges both formats into one list: the segment appended first and the
    // envelope just written by the legacy mode.
    EXPECT_EQ(segments.loadEvents(thread).size(), 2);

    // The legacy mode checks its parents too, although its envelopes are not chained by hash.
    EXPECT_EQ(archiveFailure([&] {
                  legacy.append(Role::user, "x", thread, {AssistantOpaqueID::generate()}, 7);
              })->kind(),
              ArchiveKind::parentNotFound);
}

TEST_F(AssistantConversationArchiveTest, MergeRevisionIsOneAboveTheLargestAndHashesTheFirstParent)
{
    const AssistantOpaqueID a = AssistantOpaqueID::generate();
    const AssistantOpaqueID b = AssistantOpaqueID::generate();
    // Unequal revisions on parentless events let the loop tell "largest" from "first": in one
    // order the first parent has the larger revision, in the other the smaller.
    const QByteArray aBlob = storeSegment(a, 3);
    const QByteArray bBlob = storeSegment(b, 5);
    for (const auto &[parents, hashed] :
         QList<std::pair<QList<AssistantOpaqueID>, QByteArray>>{{{a, b}, aBlob}, {{b, a}, bBlob}}) {
        const AssistantConversationArchiveRecord merge = segments.append(Role::user, "m", thread, parents, 9);
        const AssistantTranscriptSegmentContext context = storedSegment(merge.eventID).context();
        // The larger of 3 and 5 plus one gives 6 in both orders. The hash instead follows the
        // list: a's bytes for {a, b}, b's bytes for {b, a}. Taking either value by the other's
        // rule would fail one of the two passes.
        EXPECT_EQ(context.revision(), 6u);
        EXPECT_EQ(context.previousEncryptedSegmentHash(), AssistantCrypto::sha256(hashed));
        EXPECT_EQ(merge.message.parentEventIDs(), parents);
    }

    // Absent parents: the first in list order is named, and nothing new is stored.
    const AssistantOpaqueID missing = AssistantOpaqueID::generate();
    const AssistantOpaqueID alsoMissing = AssistantOpaqueID::generate();
    EXPECT_EQ(archiveFailure([&] {
                  segments.append(Role::user, "x", thread, {a, missing, alsoMissing}, 1);
              }),
              error(ArchiveKind::parentNotFound, missing));
    // The four are the two parents and the two merges, so the refused append left no event behind.
    EXPECT_EQ(segments.loadEvents(thread).size(), 4);
}

TEST_F(AssistantConversationArchiveTest, LoadOrderSegmentPreferenceAndForeignItems)
{
    // Stored out of order on purpose. The expected order is by character code, 0 (48), A (65), _
    // (95), b (98); a locale-aware or case-insensitive sort would place them differently.
    for (const char first : {'b', 'A', '_', '0'})
        storeSegment(idStartingWith(first), 1);
    QStringList firsts;
    for (const QString &id : ids(segments.loadEvents(thread)))
        firsts.append(id.left(1));
    EXPECT_EQ(firsts, QStringList({"0", "A", "_", "b"}));

    // A legacy envelope and a segment of one event: one record, the segment's.
    const AssistantOpaqueID both = AssistantOpaqueID::generate();
    storeLegacy(both);
    storeSegment(both, 1);
    const auto records = segments.loadEvents(thread);
    ASSERT_EQ(records.size(), 5);
    const auto record =
        std::find_if(records.cbegin(), records.cend(), [&](const auto &r) { return r.eventID == both; });
    EXPECT_FALSE(record->isLegacyJSON);
    EXPECT_EQ(record->envelopeVersion, 1u);

    // A segment of another account, or under another key id, fails the whole load.
    storeSegment(AssistantOpaqueID::generate(), 1, {}, "x", "account-v1-" + QString(64, u'0'));
    // Five events were readable a moment ago, yet the load throws and does not return those five
    // without the foreign one. A caller never gets a silently shortened conversation in this case.
    EXPECT_EQ(archiveFailure([&] { segments.loadEvents(thread); }),
              error(ArchiveKind::invalidStoredEnvelope));
}

// Kept apart from the foreign-account case because one bad segment already makes every load of
// that thread fail, which would hide whether the second was noticed.
TEST_F(AssistantConversationArchiveTest, SegmentUnderAnotherKeyFailsTheLoad)
{
    // The blob is sealed with the usual data key and scope; only the key id recorded with it is
    // different, so that mismatch alone must cause the failure.
    storeSegment(AssistantOpaqueID::generate(), 1, {}, "x", AssistantTestKeys::scope,
                 AssistantKeyID::generate());
    EXPECT_EQ(archiveFailure([&] { segments.loadEvents(thread); }),
              error(ArchiveKind::invalidStoredEnvelope));
}

TEST_F(AssistantConversationArchiveTest, AncestryIsPostOrderWithTheFirstParentFirst)
{
    const AssistantOpaqueID a = AssistantOpaqueID::generate();
    const AssistantOpaqueID b = AssistantOpaqueID::generate();
    const AssistantOpaqueID c = AssistantOpaqueID::generate();
    const AssistantOpaqueID d = AssistantOpaqueID::generate();
    const AssistantOpaqueID e = AssistantOpaqueID::generate();
    storeSegment(a, 1);
    storeSegment(b, 2, {a});
    storeSegment(c, 2, {a});
    // A diamond: a is reached through both b and c but must be listed once. The walk finishes the
    // first parent's side, a then b, before it turns to c, and puts d last, since an event follows
    // all its parents.
    storeSegment(d, 3, {b, c});
    const QStringList chain = ids(segments.causalAncestryContext(thread, b));
    // The walk goes only upwards from the head, so c and d, which are stored but are not ancestors
    // of b, stay out.
    EXPECT_EQ(chain, QStringList({a.rawValue(), b.rawValue()}));
    EXPECT_EQ(ids(segments.causalAncestryContext(thread, d)),
              QStringList({a.rawValue(), b.rawValue(), c.rawValue(), d.rawValue()}));

    // d after [b, c] where b follows c: c comes first, once.
    const AssistantOpaqueID b2 = AssistantOpaqueID::generate();
    const AssistantOpaqueID c2 = AssistantOpaqueID::generate();
    const AssistantOpaqueID d2 = AssistantOpaqueID::generate();
    storeSegment(c2, 1);
    storeSegment(b2, 2, {c2});
    storeSegment(d2, 3, {b2, c2});
    EXPECT_EQ(ids(segments.causalAncestryContext(thread, d2)),
              QStringList({c2.rawValue(), b2.rawValue(), d2.rawValue()}));

    // Nothing is stored under e yet, so the head itself is missing. Once e is stored with an
    // absent parent the kind changes to missingAncestor and the error names the parent, not the
    // head.
    EXPECT_EQ(archiveFailure([&] { segments.causalAncestryContext(thread, e); }),
              error(ArchiveKind::headNotFound, e));
    const AssistantOpaqueID never = AssistantOpaqueID::generate();
    storeSegment(e, 2, {never});
    EXPECT_EQ(archiveFailure([&] { segments.causalAncestryContext(thread, e); }),
              error(ArchiveKind::missingAncestor, never));
    const AssistantOpaqueID x = AssistantOpaqueID::generate();
    const AssistantOpaqueID y = AssistantOpaqueID::generate();
    // x names y before y exists. Append would refuse that, so a loop can only be set up by writing
    // segments directly.
    storeSegment(x, 1, {y});
    storeSegment(y, 1, {x});
    EXPECT_EQ(archiveFailure([&] { segments.causalAncestryContext(thread, x); })->kind(),
              ArchiveKind::cyclicAncestry);
}

TEST_F(AssistantConversationArchiveTest, AFullOutboxStillArchivesTheEvent)
{
    auto full =
        std::make_shared<AssistantEncryptedOutbox>(folderURL(root.filePath("full")), 1, 5'242'880, 5'242'880);
    // This outbox is made with a limit of one item, and an unrelated segment takes that place, so
    // the append below has no room to queue.
    ASSERT_TRUE(full->insertSegment(segmentBlob(60), context("t", "s"), AssistantTestKeys::keyID()));
    AssistantConversationArchive archive(store, full, bundle, AssistantTestKeys::scope);
    try {
        // Append stores the event before it queues it. When queueing fails it throws instead of
        // returning the record, so the error has to carry both the event id and the outbox's own
        // error as the reason.
        archive.append(Role::user, "kept", thread, {}, 1);
        FAIL() << "the full outbox took the event";
    } catch (const AssistantConversationArchiveError &failure) {
        EXPECT_EQ(failure.kind(), ArchiveKind::archivedButNotQueued);
        EXPECT_EQ(failure.reason(), AssistantEncryptedOutboxError(OutboxKind::capacityExceeded));
        const auto records = archive.loadEvents(thread);
        ASSERT_EQ(records.size(), 1);
        // With the id from the error a caller can find the stored event. Appending the same text
        // again would make a second event.
        EXPECT_EQ(records[0].eventID, failure.eventID());
        EXPECT_EQ(records[0].message.text(), "kept");
    }
}

TEST_F(AssistantConversationArchiveTest, MigrationConvertsParentsFirstAndOnlyOnce)
{
    QList<AssistantOpaqueID> generated = {AssistantOpaqueID::generate(), AssistantOpaqueID::generate(),
                                          AssistantOpaqueID::generate()};
    // Sorting makes the id order the reverse of the chain. A migration that simply went through
    // ids in order would reach c first, before its parent b had a segment to hash.
    std::sort(generated.begin(), generated.end(),
              [](const auto &x, const auto &y) { return x.rawValue() < y.rawValue(); });
    // Ids sort c, b, a while the chain runs a <- b <- c.
    const AssistantOpaqueID c = generated[0], b = generated[1], a = generated[2];
    storeLegacy(a);
    storeLegacy(b, {a});
    storeLegacy(c, {b});
    EXPECT_EQ(outbox->pendingEntries().size(), 3);

    EXPECT_EQ(segments.migrateLegacyEvents(thread), 3);
    const AssistantEncryptedStoredSegment sa = storedSegment(a);
    const AssistantEncryptedStoredSegment sb = storedSegment(b);
    const AssistantEncryptedStoredSegment sc = storedSegment(c);
    EXPECT_EQ(sa.context().revision(), 1u);
    EXPECT_EQ(sb.context().revision(), 2u);
    EXPECT_EQ(sc.context().revision(), 3u);
    EXPECT_TRUE(sa.context().previousEncryptedSegmentHash().isEmpty());
    // The hash covers the parent's sealed bytes, which exist only once the parent has been
    // converted. That is why parents go first, and why revisions run 1, 2, 3 from a to c.
    EXPECT_EQ(sb.context().previousEncryptedSegmentHash(), AssistantCrypto::sha256(sa.envelopeBytes()));
    EXPECT_EQ(sc.context().previousEncryptedSegmentHash(), AssistantCrypto::sha256(sb.envelopeBytes()));
    EXPECT_TRUE(outbox->pendingEntries().isEmpty()); // legacy envelopes withdrawn
    EXPECT_EQ(outbox->pendingSegments().size(), 3);

    // A second run finds a segment for each event and returns 0, the number converted, without
    // storing or queueing them again.
    EXPECT_EQ(segments.migrateLegacyEvents(thread), 0);
    EXPECT_EQ(store->allSegments().size(), 3);
    for (const AssistantConversationArchiveRecord &record : segments.loadEvents(thread))
        EXPECT_FALSE(record.isLegacyJSON);
    // The archive built from the recovery key cannot do the migration and says so with the same
    // error kind that a version-one parent causes in the next test.
    EXPECT_EQ(archiveFailure([&] { legacy.migrateLegacyEvents(thread); }),
              error(ArchiveKind::legacyMigrationRequired));
}

TEST_F(AssistantConversationArchiveTest, MigrationStopsAtAVersionOneParentAfterTheRest)
{
    // The stored legacy fixture is event AAECAwQFBgcICQoLDA0ODw of its own thread.
    const QByteArray v1 = legacyEnvelope();
    // The fixture is opened only to learn its thread and event ids, which the following events
    // have to refer to.
    const AssistantOpenedEvent opened =
        AssistantCiphertextCodec().open(AssistantCiphertextEnvelope::fromBytes(v1),
                                        AssistantTestKeys::recoveryKey(), AssistantTestKeys::scope);
    // The fixture's thread replaces the random one, since storeLegacy, storedSegment and the
    // archive calls below all work on this member.
    thread = opened.threadID;
    ASSERT_TRUE(store->append(v1));
    const AssistantOpaqueID child = AssistantOpaqueID::generate();
    const AssistantOpaqueID independent = AssistantOpaqueID::generate();
    storeLegacy(child, {opened.eventID});
    storeLegacy(independent);

    // The error comes after the work that could be done: `independent` is converted, while `child`
    // is not, because its version-1 parent has no segment to chain to. A caller must not read this
    // failure as "nothing changed".
    EXPECT_EQ(archiveFailure([&] { segments.migrateLegacyEvents(thread); }),
              error(ArchiveKind::legacyMigrationRequired));
    EXPECT_EQ(store->segments(thread.rawValue()).size(), 1);
    EXPECT_EQ(storedSegment(independent).context().revision(), 1u);
    // An append after the version-1 event cannot chain to a segment.
    EXPECT_EQ(archiveFailure([&] { segments.append(Role::user, "x", thread, {independent}, 1); }),
              error(ArchiveKind::legacyMigrationRequired));
    // The legacy mode can still continue from the version-1 event, because its envelopes need no
    // parent segment; nullopt means the append went through.
    EXPECT_EQ(archiveFailure([&] { legacy.append(Role::user, "x", thread, {opened.eventID}, 1); }),
              std::nullopt);
}

TEST_F(AssistantConversationArchiveTest, MigrationRefusesADifferingSegment)
{
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    storeLegacy(id, {}, QStringLiteral("one"));
    // The segment has the same id as the envelope but another text, so migration can neither count
    // the event as converted nor overwrite what is stored.
    storeSegment(id, 1, {}, QStringLiteral("two"));
    try {
        segments.migrateLegacyEvents(thread);
        FAIL() << "a differing segment was accepted";
    } catch (const AssistantEncryptedOutboxError &failure) {
        // The conflict arrives as an outbox error, not wrapped in an archive error, so
        // archiveFailure would have let it pass.
        EXPECT_EQ(failure.kind(), OutboxKind::conflictingSegment);
    }
    // The envelope may only leave the queue once a matching segment stands in for it; withdrawing
    // it here would drop the text "one" from what is still to be sent.
    EXPECT_EQ(outbox->pendingEntries().size(), 1); // not withdrawn
}

TEST_F(AssistantConversationArchiveTest, DebugTextShowsTheRoleNeverTheText)
{
    const AssistantConversationArchiveRecord record =
        segments.append(Role::assistant, "secret words", thread, {}, 1);
    EXPECT_EQ(record.debugDescription(),
              "AssistantConversationArchiveRecord(role: assistant, text: <redacted>)");
    QString streamed;
    // The temporary QDebug writes its text out when it is destroyed at the end of this statement,
    // so `streamed` is complete on the next line.
    QDebug(&streamed) << record;
    EXPECT_FALSE(streamed.contains("secret"));
    EXPECT_TRUE(streamed.contains("<redacted>"));
}

TEST_F(AssistantConversationArchiveTest, AnAppendReadsItsParentsAndALoadOpensOnlyWhatIsNew)
{
    // The store's opens of stored files, counted.
    auto calls = std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
    auto opens = std::make_shared<int>(0);
    // The counter is captured as a shared pointer, so the lambda inside the store and the test
    // body see the same number, and the test can reset it between steps.
    calls->openat = [real = AssistantOutboxSystemCalls::real(), opens](int directory, const char *name,
                                                                       int flags, mode_t mode) {
        // Only names that parse as segment files are counted. Opening folders or other files would
        // otherwise blur the limits checked below.
        if (AssistantOutboxFileNames::segmentIdentityDigestFrom(
                QByteArrayView(name, qsizetype(strlen(name)))))
            ++*opens;
        return real->openat(directory, name, flags, mode);
    };
    const QString folder = root.filePath("counted");
    auto counted = std::make_shared<AssistantEncryptedEventStore>(folderURL(folder), 4'096, 5'242'880,
                                                                  536'870'912, calls);
    AssistantConversationArchive archive(counted, outbox, bundle, AssistantTestKeys::scope);
    QList<AssistantOpaqueID> head;
    // Each append becomes the only parent of the next, which gives a straight chain: message 0 has
    // no parent and revision 1, message 39 has revision 40.
    for (int i = 0; i < 40; ++i)
        head = {archive.append(Role::user, QStringLiteral("message %1").arg(i), thread, head, i).eventID};

    // With 40 events stored, an append opens its parent's segment and looks for its own new name.
    *opens = 0;
    const AssistantConversationArchiveRecord next =
        archive.append(Role::assistant, "reply", thread, head, 41);
    // Two opens at most, with 40 events stored. An append that loaded the thread to check its
    // parent would show up here as about 40.
    EXPECT_LE(*opens, 2);

    // A load opens each segment once; the next load none, and after one more append only the new one.
    *opens = 0;
    const QList<AssistantConversationArchiveRecord> first = archive.loadEvents(thread);
    EXPECT_EQ(first.size(), 41);
    // An upper limit and not an exact count, because the archive may already hold some of the
    // events it appended itself.
    EXPECT_LE(*opens, 41);
    *opens = 0;
    EXPECT_EQ(archive.loadEvents(thread), first);
    EXPECT_EQ(*opens, 0);
    const AssistantConversationArchiveRecord last =
        archive.append(Role::user, "more", thread, {next.eventID}, 42);
    *opens = 0;
    const QList<AssistantConversationArchiveRecord> second = archive.loadEvents(thread);
    // The count is exact: the 41 events already read must come from memory, and the new one must
    // really be read from the store.
    EXPECT_EQ(*opens, 1);
    EXPECT_EQ(archive.causalAncestryContext(thread, last.eventID).size(), 42);

    // What it hands out is what a fresh archive reads from the folder, and the chain holds.
    auto fresh =
        std::make_shared<AssistantEncryptedEventStore>(folderURL(folder), 4'096, 5'242'880, 536'870'912);
    // This reader has a new store object on the same folder and no memory of earlier loads, so
    // equality shows that the remembered records match the files.
    AssistantConversationArchive reader(fresh, outbox, bundle, AssistantTestKeys::scope);
    EXPECT_EQ(reader.loadEvents(thread), second);
    EXPECT_EQ(reader.causalAncestryContext(thread, last.eventID),
              archive.causalAncestryContext(thread, last.eventID));
    for (const AssistantEncryptedStoredSegment &segment : fresh->segments(thread.rawValue())) {
        // 40 messages, the reply and "more" make 42 in one line, so the last revision proves that
        // no append along the way took the wrong parent revision.
        if (segment.context().segmentID() == last.eventID.rawValue())
            EXPECT_EQ(segment.context().revision(), 42u);
    }
}

TEST_F(AssistantConversationArchiveTest, RecentAncestryIsTheNewestPartOfTheWalkAndFailsAsItFails)
{
    // a <- b <- c <- d, e after [b, d] (a merge), f after e.
    QList<AssistantOpaqueID> chain;
    for (int i = 0; i < 4; ++i) {
        chain.append(AssistantOpaqueID::generate());
        // Event i gets revision i + 1 and the event before it as its parent; the first gets none.
        storeSegment(chain.last(), quint64(i + 1), i == 0 ? QList<AssistantOpaqueID>{} : QList{chain[i - 1]});
    }
    const AssistantOpaqueID e = AssistantOpaqueID::generate();
    const AssistantOpaqueID f = AssistantOpaqueID::generate();
    // The merge comes after b (revision 2) and d (revision 4), so its revision is 5. Since b is
    // itself an ancestor of d, the walk meets a and b by two routes.
    storeSegment(e, 5, {chain[1], chain[3]});
    storeSegment(f, 6, {e});
    for (const AssistantOpaqueID &head : {chain[0], chain[2], chain[3], e, f}) {
        const QList<AssistantConversationArchiveRecord> whole = segments.causalAncestryContext(thread, head);
        for (const qsizetype count : {1, 2, 3, 5, 16}) {
            SCOPED_TRACE(count);
            // For head f the whole walk is a, b, c, d, e, f. A count of 2 gives mid(4), that is e
            // and f; a count of 16 would start at -10, so the start is held at 0 and all six come
            // back.
            EXPECT_EQ(segments.recentCausalAncestry(thread, head, count),
                      whole.mid(qMax<qsizetype>(0, whole.size() - count)));
        }
    }

    // However few records are asked for, the whole ancestry must be there and acyclic.
    const AssistantOpaqueID never = AssistantOpaqueID::generate();
    QList<AssistantOpaqueID> broken{AssistantOpaqueID::generate()};
    storeSegment(broken.last(), 2, {never});
    // Twenty more events put the missing parent far beyond the two records asked for. Stopping as
    // soon as two were found would hide the break.
    for (int i = 0; i < 20; ++i) {
        broken.append(AssistantOpaqueID::generate());
        storeSegment(broken.last(), quint64(i + 3), {broken[i]});
    }
    EXPECT_EQ(archiveFailure([&] { segments.recentCausalAncestry(thread, broken.last(), 2); }),
              error(ArchiveKind::missingAncestor, never));
    const AssistantOpaqueID x = AssistantOpaqueID::generate();
    const AssistantOpaqueID y = AssistantOpaqueID::generate();
    const AssistantOpaqueID z = AssistantOpaqueID::generate();
    storeSegment(x, 1, {y});
    storeSegment(y, 1, {x});
    // z is not part of the loop between x and y but leads into it, so even a request for one
    // record, z itself, must follow its ancestors and fail.
    storeSegment(z, 2, {x});
    EXPECT_EQ(archiveFailure([&] { segments.recentCausalAncestry(thread, z, 1); })->kind(),
              ArchiveKind::cyclicAncestry);
    EXPECT_EQ(archiveFailure([&] { segments.recentCausalAncestry(thread, never, 1); }),
              error(ArchiveKind::headNotFound, never));

    // A branch found whole stays so as it grows, through this archive and through another writer of the
    // folder; until an event of it is stored again under a higher revision that names a missing parent.
    const AssistantConversationArchiveRecord g = segments.append(Role::user, "g", thread, {f}, 7);
    // The seven are a to g. This call also lets the archive find the branch whole, which the steps
    // below first build on and then break.
    ASSERT_EQ(segments.recentCausalAncestry(thread, g.eventID, 16).size(), 7);
    auto otherStore = std::make_shared<AssistantEncryptedEventStore>(folderURL(root.filePath("archive")));
    AssistantConversationArchive other(otherStore, outbox, bundle, AssistantTestKeys::scope);
    // h is written through another store object on the same folder, so `segments` has to notice a
    // file it did not write itself.
    const AssistantConversationArchiveRecord h = other.append(Role::assistant, "h", thread, {g.eventID}, 8);
    EXPECT_EQ(ids(segments.recentCausalAncestry(thread, h.eventID, 3)),
              QStringList({f.rawValue(), g.eventID.rawValue(), h.eventID.rawValue()}));
    // c is stored again at revision 9 with a parent that does not exist. The higher revision
    // replaces the earlier one, so the earlier finding that the branch is whole no longer holds,
    // even for a request that returns only h.
    storeSegment(chain[2], 9, {never});
    EXPECT_EQ(archiveFailure([&] { segments.recentCausalAncestry(thread, h.eventID, 1); }),
              error(ArchiveKind::missingAncestor, never));
}

TEST_F(AssistantConversationArchiveTest, TheListALoadHandsOutFollowsWhatIsStoredAnywhereInIdOrder)
{
    // The lists from each load are held to the end of the test. If the archive updated a shared
    // list in place, the later loads would change these too.
    const QList<AssistantConversationArchiveRecord> none = segments.loadEvents(thread);
    EXPECT_TRUE(none.isEmpty());
    storeSegment(idStartingWith('M'), 1);
    const QList<AssistantConversationArchiveRecord> one = segments.loadEvents(thread);
    ASSERT_EQ(one.size(), 1);
    // New events before, after and between those the caller still holds, and one read again under a
    // higher revision with another text.
    const AssistantOpaqueID first = idStartingWith('0');
    storeSegment(first, 1);
    storeSegment(idStartingWith('z'), 1);
    storeSegment(idStartingWith('_'), 1);
    const QList<AssistantConversationArchiveRecord> four = segments.loadEvents(thread);
    // Revision 2 takes the place of revision 1 for the same event, so the number and order of ids
    // stay the same and only the text changes.
    storeSegment(first, 2, {}, QStringLiteral("again"));
    const QList<AssistantConversationArchiveRecord> again = segments.loadEvents(thread);

    AssistantConversationArchive reader(
        std::make_shared<AssistantEncryptedEventStore>(folderURL(root.filePath("archive"))), outbox, bundle,
        AssistantTestKeys::scope);
    // The reader starts from the files alone, so this compares a list updated step by step with
    // one built in a single load.
    EXPECT_EQ(again, reader.loadEvents(thread));
    ASSERT_EQ(four.size(), 4);
    EXPECT_EQ(again.front().message.text(), QStringLiteral("again"));
    EXPECT_EQ(four.front().message.text(), QStringLiteral("hello")) << "a list handed out earlier changed";
    EXPECT_EQ(one.size(), 1);
    EXPECT_EQ(ids(four), ids(again));
}

TEST_F(AssistantConversationArchiveTest, ChangesSinceACursorAreWhatALoadWouldAddOrChange)
{
    using Changes = AssistantConversationArchive::Changes;
    QList<AssistantConversationArchiveRecord> kept;
    // Plays the caller's part: it brings the kept list up to date from one batch and returns the
    // cursor for the next call. A batch that is never merged would leave a gap, because the next
    // cursor starts after it.
    const auto merge = [&](const Changes &changes) {
        // With `everything` set, the records are the complete thread, so what was kept before must
        // go; otherwise an event no longer in the thread would stay in the list.
        if (changes.everything)
            kept.clear();
        for (const AssistantConversationArchiveRecord &record : changes.records) {
            const auto same = std::find_if(kept.begin(), kept.end(),
                                           [&](const auto &held) { return held.eventID == record.eventID; });
            // A record with a known id replaces the kept one, as happens when an event is stored
            // again under a higher revision; appending it would leave the event in the list twice.
            if (same != kept.end())
                *same = record;
            else
                kept.append(record);
        }
        // Records are appended at the end, so the list is sorted by id again to match the order of
        // loadEvents, with which it is compared below.
        std::sort(kept.begin(), kept.end(),
                  [](const auto &x, const auto &y) { return x.eventID.rawValue() < y.eventID.rawValue(); });
        return changes.next;
    };

    // An empty cursor means that the caller holds nothing yet, so the answer is marked as
    // everything even though the thread has no events.
    Changes changes = segments.loadEventsSince(thread, {});
    EXPECT_TRUE(changes.everything);
    EXPECT_TRUE(changes.records.isEmpty());
    const AssistantOpaqueID a = AssistantOpaqueID::generate();
    const AssistantOpaqueID b = AssistantOpaqueID::generate();
    storeSegment(a, 1);
    storeSegment(b, 2, {a});
    changes = segments.loadEventsSince(thread, merge(changes));
    EXPECT_FALSE(changes.everything);
    QStringList first({a.rawValue(), b.rawValue()});
    first.sort();
    EXPECT_EQ(ids(changes.records), first);
    AssistantConversationArchive::ChangeCursor cursor = merge(changes);
    // The cursor already covers a and b, so asking again without a new write gives no records.
    EXPECT_TRUE(segments.loadEventsSince(thread, cursor).records.isEmpty());

    // Its own append, an event stored again under a higher revision, and one that another writer of the
    // folder stored: those three, in id order, and nothing else.
    const AssistantConversationArchiveRecord c = segments.append(Role::user, "c", thread, {b}, 3);
    storeSegment(a, 3, {}, QStringLiteral("again"));
    AssistantConversationArchive other(
        std::make_shared<AssistantEncryptedEventStore>(folderURL(root.filePath("archive"))), outbox, bundle,
        AssistantTestKeys::scope);
    const AssistantConversationArchiveRecord d = other.append(Role::assistant, "d", thread, {c.eventID}, 4);
    changes = segments.loadEventsSince(thread, cursor);
    EXPECT_FALSE(changes.everything);
    QStringList expected({a.rawValue(), c.eventID.rawValue(), d.eventID.rawValue()});
    expected.sort();
    // b is missing from the expected ids because it has not changed since the cursor, although c
    // was appended after it.
    EXPECT_EQ(ids(changes.records), expected);
    cursor = merge(changes);
    // Three batches merged in turn must give the same list as a full load; this is the promise
    // that lets a caller avoid reloading the thread.
    EXPECT_EQ(kept, segments.loadEvents(thread));
    const auto again =
        std::find_if(kept.cbegin(), kept.cend(), [&](const auto &held) { return held.eventID == a; });
    ASSERT_NE(again, kept.cend());
    EXPECT_EQ(again->message.text(), QStringLiteral("again"));

    // A legacy envelope in the thread: the whole thread every time, as loadEvents reads it.
    storeLegacy(AssistantOpaqueID::generate());
    // The cursor is up to date with a, b, c and d, yet the complete thread comes back. A caller
    // has to look at `everything` on each call, not only on the first.
    changes = segments.loadEventsSince(thread, cursor);
    EXPECT_TRUE(changes.everything);
    merge(changes);
    EXPECT_EQ(kept, segments.loadEvents(thread));
    // a, b, c, d and the legacy event make five; the second version of a is not counted again.
    EXPECT_EQ(kept.size(), 5);
}
