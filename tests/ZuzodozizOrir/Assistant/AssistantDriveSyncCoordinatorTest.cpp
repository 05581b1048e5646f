// The Drive synchronisation over real stores in temporary folders and an in-memory Drive that can lie,
// fail or stop between any two calls.
#include "AssistantStorageTestSupport.h"
#include "MemoryAssistantDrive.h"
#include "support/TaskRunner.h"

#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include <unistd.h>

using namespace ZuzodozizOrir;
using namespace AssistantStorageTest;
using TestSupport::runTask;
using Kind = AssistantDriveSyncError::Kind;
using Role = AssistantConversationRole;
namespace Checks = ZuzodozizOrir::AssistantDriveSyncChecks;

namespace {

using AssistantDriveTest::grant;
using AssistantDriveTest::view;
using MemoryDrive = AssistantDriveTest::MemoryAssistantDrive;

// Only the four legacy operations: the binary ones keep their failing defaults.
class LegacyOnlyDrive final : public AssistantDriveSyncTransport {
public:
    QCoro::Task<> verifyAssistantAccount(QString) const override { co_return; }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override { co_return {}; }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString) const override { co_return {}; }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry) const override
    {
        throw std::logic_error("nothing to upload");
        co_return {};
    }
};

// One device: its own store, outbox and archive in a folder of its own, the shared Drive, one key.
struct Device {
    Device(std::shared_ptr<MemoryDrive> drive, std::optional<AssistantKeyBundle> bundle,
           qsizetype outboxCapacity = 128,
           std::shared_ptr<const AssistantOutboxSystemCalls> storeCalls = AssistantOutboxSystemCalls::real())
        : drive(std::move(drive))
        , bundle(std::move(bundle))
        , outboxCapacity(outboxCapacity)
        , storeCalls(std::move(storeCalls))
    {
        reopen();
    }

    // New objects over the same folders, as after a restart.
    void reopen()
    {
        const QString root = temporary.path();
        store = std::make_shared<AssistantEncryptedEventStore>(
            QUrl::fromLocalFile(root + "/archive"), AssistantEncryptedEventStore::defaultMaximumEventCount,
            AssistantEncryptedEventStore::defaultMaximumEventBytes,
            AssistantEncryptedEventStore::defaultMaximumTotalBytes, storeCalls);
        outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(root + "/outbox"),
                                                            outboxCapacity, 5'242'880, 16'777'216);
        if (bundle) {
            runner = std::make_shared<AssistantArchiveRunner>(std::make_shared<AssistantConversationArchive>(
                store, outbox, *bundle, AssistantTestKeys::scope));
            coordinator = std::make_unique<AssistantDriveSyncCoordinator>(store, outbox, runner, drive,
                                                                          AssistantTestKeys::scope, *bundle);
        } else {
            runner = std::make_shared<AssistantArchiveRunner>(std::make_shared<AssistantConversationArchive>(
                store, outbox, AssistantTestKeys::recoveryKey(), AssistantTestKeys::scope, 1));
            coordinator = std::make_unique<AssistantDriveSyncCoordinator>(
                store, outbox, runner, drive, AssistantTestKeys::scope, AssistantTestKeys::recoveryKey());
        }
    }

    AssistantConversationArchiveRecord append(const AssistantOpaqueID &thread,
                                              QList<AssistantOpaqueID> parents = {},
                                              const QString &text = "hello")
    {
        return runTask(runner->append(Role::user, text, thread, std::move(parents), 1'000));
    }

    AssistantDriveSyncResult sync() { return runTask(coordinator->synchronize()); }

    std::optional<Kind> syncFailure()
    {
        try {
            sync();
        } catch (const AssistantDriveSyncError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    // The run's failure of any kind, as text; empty when it completed.
    std::string anyFailure()
    {
        try {
            sync();
        } catch (const std::exception &error) {
            return error.what();
        }
        return {};
    }

    QSet<QString> localIdentities()
    {
        QSet<QString> ids;
        for (const AssistantEncryptedStoredSegment &segment : store->allSegments())
            ids.insert(AssistantDriveSyncCoordinator::segmentIdentity(
                segment.context().threadID(), segment.context().segmentID(), segment.context().revision()));
        return ids;
    }

    QTemporaryDir temporary;
    std::shared_ptr<MemoryDrive> drive;
    std::optional<AssistantKeyBundle> bundle;
    qsizetype outboxCapacity;
    std::shared_ptr<const AssistantOutboxSystemCalls> storeCalls;
    std::shared_ptr<AssistantEncryptedEventStore> store;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
    std::shared_ptr<AssistantArchiveRunner> runner;
    std::unique_ptr<AssistantDriveSyncCoordinator> coordinator;
};

AssistantKeyBundle testBundle()
{
    return AssistantKeyBundle(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(),
                              AssistantTestKeys::keyID());
}

// A device's stored segments' bytes by identity.
QMap<QString, QByteArray> segmentBytes(Device &device)
{
    QMap<QString, QByteArray> bytes;
    for (const AssistantEncryptedStoredSegment &segment : device.store->allSegments())
        bytes.insert(AssistantDriveSyncCoordinator::segmentIdentity(segment.context().threadID(),
                                                                    segment.context().segmentID(),
                                                                    segment.context().revision()),
                     segment.envelopeBytes());
    return bytes;
}

QSet<QString> driveIdentities(const MemoryDrive &drive)
{
    const QList<QString> keys = drive.segments.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

} // namespace

// ---- Legacy event mode ----

TEST(AssistantDriveSyncLegacy, EmptyOnBothSidesListsOnceAndCountsNothing)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device device(drive, std::nullopt);
    EXPECT_EQ(device.sync(), AssistantDriveSyncResult{});
    EXPECT_EQ(drive->count("listEvents"), 1);
    EXPECT_EQ(drive->count("download"), 0);
    EXPECT_FALSE(device.coordinator->isSynchronizing());
}

TEST(AssistantDriveSyncLegacy, TwoDevicesExchangeEnvelopesAndCompareWhatBothHold)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, std::nullopt), b(drive, std::nullopt);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    a.append(thread);
    a.append(thread);
    // Queued by the archive, then stored, uploaded and acknowledged.
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{0, 0, 2, 0, 2, 2}));
    EXPECT_TRUE(a.outbox->pendingEntries().isEmpty());
    EXPECT_EQ(drive->envelopes.size(), 2);

    EXPECT_EQ(b.sync(), (AssistantDriveSyncResult{2, 0, 0, 0, 2, 2}));
    EXPECT_EQ(b.store->allEvents(), a.store->allEvents());
    // Both sides hold both: each is fetched and compared again, nothing is stored or sent.
    drive->calls.clear();
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{0, 0, 0, 0, 2, 2}));
    EXPECT_EQ(drive->count("downloadEvent"), 2);
    EXPECT_EQ(drive->count("uploadEvent"), 0);
}

TEST(AssistantDriveSyncLegacy, ListingRules)
{
    const QString id = AssistantOpaqueID::generate().rawValue();
    const QString md5 = QString(32, u'a');
    struct Case {
        const char *name;
        std::function<void(NativeAssistantDriveListing &)> change;
    };
    const QList<Case> cases{
        {"10,001 objects",
         [&](NativeAssistantDriveListing &l) {
             for (int i = 0; i < 10'001; ++i)
                 l.objects.append({"f", AssistantOpaqueID::generate().rawValue(), std::nullopt, md5});
         }},
        {"a 257-byte file id",
         [&](NativeAssistantDriveListing &l) {
             l.objects.append({QString(255, u'x') + QChar(0xE9), id, std::nullopt, md5});
         }},
        {"an empty file id",
         [&](NativeAssistantDriveListing &l) {
             l.objects.append({"", id, std::nullopt, md5});
         }},
        {"an upper-case checksum",
         [&](NativeAssistantDriveListing &l) {
             l.objects.append({"f", id, std::nullopt, md5.toUpper()});
         }},
        {"a 21-character event id",
         [&](NativeAssistantDriveListing &l) {
             l.objects.append({"f", id.left(21), std::nullopt, md5});
         }},
        {"a repeated event id",
         [&](NativeAssistantDriveListing &l) {
             l.objects.append({"f", id, std::nullopt, md5});
             l.objects.append({"f", id, std::nullopt, md5});
         }},
    };
    class ScriptedDrive final : public AssistantDriveSyncTransport {
    public:
        NativeAssistantDriveListing listing;
        mutable int downloads = 0;
        QCoro::Task<> verifyAssistantAccount(QString) const override { co_return; }
        QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override
        {
            co_return listing;
        }
        QCoro::Task<QByteArray> downloadAssistantEnvelope(QString) const override
        {
            ++downloads;
            co_return {};
        }
        QCoro::Task<NativeAssistantDriveReceipt>
        uploadAssistantEnvelope(AssistantEncryptedOutboxEntry) const override
        {
            co_return {};
        }
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        auto drive = std::make_shared<ScriptedDrive>();
        c.change(drive->listing);
        auto store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(dir.path() + "/a"));
        auto outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(dir.path() + "/o"), 128,
                                                                 5'242'880, 16'777'216);
        AssistantDriveSyncCoordinator coordinator(store, outbox, std::make_shared<AssistantArchiveRunner>(),
                                                  drive, AssistantTestKeys::scope,
                                                  AssistantTestKeys::recoveryKey());
        try {
            runTask(coordinator.synchronize());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const AssistantDriveSyncError &error) {
            EXPECT_EQ(error.kind(), Kind::invalidListing) << c.name;
        }
        EXPECT_EQ(drive->downloads, 0) << c.name;
    }
    // The limits themselves pass: 256 bytes of file id, counted in UTF-8.
    QTemporaryDir dir;
    auto drive = std::make_shared<ScriptedDrive>();
    drive->listing.objects.append({QString(254, u'x') + QChar(0xE9), id, std::nullopt, md5});
    auto store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(dir.path() + "/a"));
    auto outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(dir.path() + "/o"), 128,
                                                             5'242'880, 16'777'216);
    AssistantDriveSyncCoordinator coordinator(store, outbox, std::make_shared<AssistantArchiveRunner>(),
                                              drive, AssistantTestKeys::scope,
                                              AssistantTestKeys::recoveryKey());
    // Past the listing check: the empty download no longer decodes.
    try {
        runTask(coordinator.synchronize());
        ADD_FAILURE() << "an empty envelope was accepted";
    } catch (const AssistantDriveSyncError &error) {
        EXPECT_EQ(error.kind(), Kind::invalidEnvelope);
    }
    EXPECT_EQ(drive->downloads, 1);
}

TEST(AssistantDriveSyncLegacy, DriveCopiesThatLieAreRefused)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, std::nullopt), b(drive, std::nullopt);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const QString eventID = a.append(thread).eventID.rawValue();
    a.sync();

    // A checksum that misses the bytes.
    drive->listedMD5.insert(eventID, QString(32, u'0'));
    EXPECT_EQ(b.syncFailure(), Kind::invalidListing);
    EXPECT_TRUE(b.store->allEvents().isEmpty());
    drive->listedMD5.clear();

    // Authentic bytes of one event sealed twice: the checksum matches Drive's copy, the bytes differ from
    // the local one.
    const AssistantOpaqueID sealedTwice = AssistantOpaqueID::generate();
    ASSERT_TRUE(a.store->append(sealedEnvelope(sealedTwice, thread)));
    a.sync();
    drive->envelopes.insert(sealedTwice.rawValue(), sealedEnvelope(sealedTwice, thread));
    EXPECT_EQ(a.syncFailure(), Kind::conflictingEvent);

    // Bytes of another event under this event's name.
    drive->envelopes.insert(sealedTwice.rawValue(), drive->envelopes.value(eventID));
    EXPECT_EQ(a.syncFailure(), Kind::invalidEnvelope);
}

TEST(AssistantDriveSyncLegacy, VersionOneStaysLocalAndAFullOutboxIsDrainedOnce)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device device(drive, std::nullopt, 1);
    const QByteArray legacy = legacyEnvelope();
    ASSERT_FALSE(legacy.isEmpty());
    device.store->append(legacy);
    // Three version-2 events stored, none queued: the one-entry outbox fills at the second.
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    for (int i = 0; i < 3; ++i) {
        const AssistantOpaqueID id = AssistantOpaqueID::generate();
        ASSERT_TRUE(device.store->append(sealedEnvelope(id, thread)));
    }
    const AssistantDriveSyncResult result = device.sync();
    EXPECT_EQ(result.queuedEventCount, 3);
    EXPECT_EQ(result.uploadedEventCount, 3);
    EXPECT_EQ(result.legacyUnsyncedEventCount, 1);
    EXPECT_EQ(result.localEventCount, 4);
    EXPECT_EQ(result.remoteEventCount, 3);
    EXPECT_EQ(drive->envelopes.size(), 3);
    EXPECT_EQ(drive->count("uploadEvent"), 3);
}

TEST(AssistantDriveSyncLegacy, FailedVerificationIsAccountChangedAndTheNextRunWorks)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device device(drive, std::nullopt);
    drive->accountConfirmed = false;
    EXPECT_EQ(device.syncFailure(), Kind::accountChanged);
    EXPECT_FALSE(device.coordinator->isSynchronizing());
    drive->accountConfirmed = true;
    EXPECT_EQ(device.syncFailure(), std::nullopt);
}

TEST(AssistantDriveSyncLegacy, ReceiptThatDiffersInLetterCaseKeepsTheEntry)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device device(drive, std::nullopt);
    device.append(AssistantOpaqueID::generate());
    drive->receiptHashUpperCase = true;
    EXPECT_EQ(device.syncFailure(), Kind::invalidReceipt);
    EXPECT_EQ(device.outbox->pendingEntries().size(), 1);
    drive->receiptHashUpperCase = false;
    EXPECT_EQ(device.sync().uploadedEventCount, 1);
    EXPECT_TRUE(device.outbox->pendingEntries().isEmpty());
}

TEST(AssistantDriveSync, LegacyTransportServesLegacyModeOnlyAndBothModesAdmitOneRun)
{
    QTemporaryDir dir;
    auto store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(dir.path() + "/a"));
    auto outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(dir.path() + "/o"), 128,
                                                             5'242'880, 16'777'216);
    auto legacyDrive = std::make_shared<LegacyOnlyDrive>();
    AssistantDriveSyncCoordinator legacy(store, outbox, std::make_shared<AssistantArchiveRunner>(),
                                         legacyDrive, AssistantTestKeys::scope,
                                         AssistantTestKeys::recoveryKey());
    EXPECT_EQ(runTask(legacy.synchronize()), AssistantDriveSyncResult{});

    auto runner = std::make_shared<AssistantArchiveRunner>(std::make_shared<AssistantConversationArchive>(
        store, outbox, testBundle(), AssistantTestKeys::scope));
    AssistantDriveSyncCoordinator segments(store, outbox, runner, legacyDrive, AssistantTestKeys::scope,
                                           testBundle());
    try {
        runTask(segments.synchronize());
        ADD_FAILURE() << "segment mode ran without binary operations";
    } catch (const AssistantDriveSyncError &error) {
        EXPECT_EQ(error.kind(), Kind::binaryTransportUnavailable);
    }

    // A run held inside its listing keeps a second one out, in either mode, and finishes unaffected.
    for (bool segmentMode : {false, true}) {
        auto drive = std::make_shared<MemoryDrive>();
        Device device(drive, segmentMode ? std::optional(testBundle()) : std::nullopt);
        QCoro::Task<AssistantDriveSyncResult> first = device.coordinator->synchronize();
        // The memory Drive answers at once; the first run is suspended at its first store step.
        EXPECT_TRUE(device.coordinator->isSynchronizing());
        try {
            runTask(device.coordinator->synchronize());
            ADD_FAILURE() << "a second run was admitted";
        } catch (const AssistantDriveSyncError &error) {
            EXPECT_EQ(error.kind(), Kind::synchronizationInProgress);
        }
        EXPECT_NO_THROW(runTask(std::move(first)));
        EXPECT_FALSE(device.coordinator->isSynchronizing());
    }
}

// ---- Segment mode ----

TEST(AssistantDriveSyncSegments, TwoDevicesOfOneKeyHoldTheSameSegmentsAndOneWrap)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, testBundle()), b(drive, testBundle());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto first = a.append(thread);
    a.append(thread, {first.eventID});
    const AssistantDriveSyncResult sent = a.sync();
    EXPECT_EQ(sent.uploadedEventCount, 2);
    EXPECT_EQ(sent.remoteEventCount, 2);
    EXPECT_EQ(drive->wraps.size(), 1);
    EXPECT_EQ(drive->wraps[0].blob.size(), 81);
    EXPECT_TRUE(a.outbox->pendingSegments().isEmpty());

    const AssistantDriveSyncResult received = b.sync();
    EXPECT_EQ(received.downloadedEventCount, 2);
    EXPECT_EQ(received.queuedEventCount, 0);
    EXPECT_EQ(received.localEventCount, 2);
    EXPECT_EQ(b.store->allSegments(), a.store->allSegments());
    EXPECT_EQ(drive->wraps.size(), 1);
    EXPECT_EQ(drive->count("uploadWrap"), 1);

    // Both answer one head: two heads on both after both synchronised.
    a.append(thread, {first.eventID}, "from a");
    b.append(thread, {first.eventID}, "from b");
    a.sync();
    b.sync();
    a.sync();
    EXPECT_EQ(a.localIdentities(), driveIdentities(*drive));
    EXPECT_EQ(b.localIdentities(), driveIdentities(*drive));
    EXPECT_EQ(drive->segments.size(), 4);
    EXPECT_EQ(runTask(b.runner->loadEvents(thread)).size(), 4);
}

TEST(AssistantDriveSyncSegments, AnotherKeyIsRefusedAtTheWrap)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, testBundle());
    a.append(AssistantOpaqueID::generate());
    a.sync();
    Device b(drive, AssistantKeyBundle::generate());
    b.append(AssistantOpaqueID::generate());
    EXPECT_EQ(b.syncFailure(), Kind::invalidKeyWrap);
    EXPECT_EQ(drive->count("downloadWrap"), 1); // only A's read-back: B downloads nothing
    EXPECT_EQ(drive->wraps.size(), 1);
    EXPECT_EQ(drive->count("listSegments"), 1);
}

TEST(AssistantDriveSyncSegments, WrapsThatDoNotOpenArePrunedAgainstAValidOne)
{
    const AssistantKeyBundle bundle = testBundle();
    const QString keyId = AssistantBase64URL::encode(bundle.keyID().rawRepresentation());
    // Sealed for this key id, under another recovery key: it does not open here.
    const AssistantKeyBundle foreign(AssistantRecoveryKey::generate(), AssistantDataKey::generate(),
                                     bundle.keyID());
    const QByteArray broken = foreign.wrapDataKey(AssistantTestKeys::scope);
    const QByteArray valid = bundle.wrapDataKey(AssistantTestKeys::scope);
    const QByteArray validToo = bundle.wrapDataKey(AssistantTestKeys::scope);

    // Rejected, valid, valid: the rejected one goes, replaced by the last valid one; no upload.
    auto drive = std::make_shared<MemoryDrive>();
    drive->wraps = {{keyId, validToo}, {keyId, broken}, {keyId, valid}};
    Device device(drive, bundle);
    EXPECT_EQ(device.syncFailure(), std::nullopt);
    EXPECT_EQ(drive->count("uploadWrap"), 0);
    EXPECT_EQ(drive->count("deleteWrap"), 1);
    EXPECT_TRUE(drive->calls.contains("deleteWrap:" + Checks::sha256Hex(broken).left(8) + ">" +
                                      Checks::sha256Hex(valid).left(8)));
    EXPECT_EQ(drive->wraps.size(), 2);

    // Nothing opens and nothing else is listed: a new wrap, read back, then the old one deleted.
    auto fresh = std::make_shared<MemoryDrive>();
    fresh->wraps = {{keyId, broken}};
    Device second(fresh, bundle);
    EXPECT_EQ(second.syncFailure(), std::nullopt);
    EXPECT_EQ(fresh->count("uploadWrap"), 1);
    ASSERT_EQ(fresh->wraps.size(), 1);
    EXPECT_NE(fresh->wraps[0].blob, broken);

    // Nothing opens and another key id is listed: refused, nothing written.
    auto mixed = std::make_shared<MemoryDrive>();
    mixed->wraps = {{keyId, broken},
                    {AssistantBase64URL::encode(AssistantKeyID::generate().rawRepresentation()), valid}};
    Device third(mixed, bundle);
    EXPECT_EQ(third.syncFailure(), Kind::invalidKeyWrap);
    EXPECT_EQ(mixed->count("uploadWrap") + mixed->count("deleteWrap"), 0);

    // A wrap of this key id that opens to another data key is never replaced.
    const AssistantKeyBundle sameSecret(bundle.recoverySecret(), AssistantDataKey::generate(),
                                        bundle.keyID());
    auto clash = std::make_shared<MemoryDrive>();
    clash->wraps = {{keyId, broken}, {keyId, sameSecret.wrapDataKey(AssistantTestKeys::scope)}};
    Device fourth(clash, bundle);
    EXPECT_EQ(fourth.syncFailure(), Kind::invalidKeyWrap);
    EXPECT_EQ(clash->count("uploadWrap") + clash->count("deleteWrap"), 0);

    // A read-back that differs from the upload: refused, nothing deleted.
    auto lying = std::make_shared<MemoryDrive>();
    lying->wraps = {{keyId, broken}};
    QByteArray altered = valid;
    altered[80] = char(altered[80] ^ 1);
    lying->readBackOverride = altered;
    Device fifth(lying, bundle);
    EXPECT_EQ(fifth.syncFailure(), Kind::invalidKeyWrap);
    EXPECT_EQ(lying->count("uploadWrap"), 1);
    EXPECT_EQ(lying->count("deleteWrap"), 0);
}

TEST(AssistantDriveSyncSegments, ListingAndDownloadsThatLie)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, testBundle());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto root = a.append(thread);
    a.sync();
    ASSERT_EQ(drive->segments.size(), 1);
    const QString identity = drive->segments.firstKey();
    const MemoryDrive::Segment honest = drive->segments.first();

    struct Case {
        const char *name;
        std::function<void(MemoryDrive &)> lie;
        Kind expected;
    };
    const QList<Case> cases{
        {"another key id",
         [](MemoryDrive &d) {
             d.segments.first().object.keyId =
                 AssistantBase64URL::encode(AssistantKeyID::generate().rawRepresentation());
         },
         Kind::invalidListing},
        {"revision 01", [](MemoryDrive &d) { d.segments.first().object.revision = "01"; },
         Kind::invalidListing},
        {"revision 0", [](MemoryDrive &d) { d.segments.first().object.revision = "0"; },
         Kind::invalidListing},
        {"upper-case digest",
         [](MemoryDrive &d) {
             d.segments.first().object.sha256 = d.segments.first().object.sha256.toUpper();
         },
         Kind::invalidListing},
        {"bytes that miss the digest",
         [](MemoryDrive &d) { d.segmentDownloadOverride = d.segments.first().blob + "x"; },
         Kind::invalidListing},
        {"the same identity listed twice",
         [&](MemoryDrive &d) { d.segments.insert(identity + "\u0001", honest); }, Kind::conflictingSegment},
        {"a previous hash on a root",
         [](MemoryDrive &d) { d.segments.first().object.previousHash = QString(64, u'a'); },
         Kind::unauthenticatedEnvelope},
    };
    for (const Case &c : cases) {
        MemoryDrive &d = *drive;
        d.segments = {{identity, honest}};
        d.segmentDownloadOverride.reset();
        c.lie(d);
        Device b(drive, testBundle());
        EXPECT_EQ(b.syncFailure(), c.expected) << c.name;
        EXPECT_TRUE(b.store->allSegments().isEmpty()) << c.name;
    }
    // The honest Drive again: a device that answers the root sends its reply and holds what Drive holds.
    drive->segments = {{identity, honest}};
    drive->segmentDownloadOverride.reset();
    Device b(drive, testBundle());
    EXPECT_EQ(b.syncFailure(), std::nullopt);
    b.append(thread, {root.eventID});
    EXPECT_EQ(b.syncFailure(), std::nullopt);
    EXPECT_EQ(drive->segments.size(), 2);
    EXPECT_EQ(b.localIdentities(), driveIdentities(*drive));
}

// A run with nothing new fetches nothing from Drive, also after a restart: every listed segment is a local
// one by its identity, context, key id and digest. It reports what fetching and comparing them would.
TEST(AssistantDriveSyncSegments, ARunWithNothingNewFetchesNothing)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, testBundle()), b(drive, testBundle());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto root = a.append(thread);
    const auto reply = a.append(thread, {root.eventID});
    a.append(thread, {reply.eventID});
    a.append(AssistantOpaqueID::generate());
    a.sync();
    EXPECT_EQ(b.sync(), (AssistantDriveSyncResult{4, 0, 0, 0, 4, 4}));

    const AssistantDriveSyncResult steady{0, 0, 0, 0, 4, 4};
    for (Device *device : {&a, &b}) {
        for (const bool restarted : {false, true}) {
            if (restarted)
                device->reopen();
            drive->calls.clear();
            EXPECT_EQ(device->sync(), steady) << restarted;
            EXPECT_EQ(drive->count("downloadSegment"), 0) << restarted;
            EXPECT_EQ(drive->count("uploadSegment"), 0) << restarted;
        }
    }

    // Something new on Drive: that alone is fetched.
    a.append(thread, {root.eventID}, "a fork");
    a.sync();
    drive->calls.clear();
    EXPECT_EQ(b.sync(), (AssistantDriveSyncResult{1, 0, 0, 0, 5, 5}));
    EXPECT_EQ(drive->count("downloadSegment"), 1);
    EXPECT_EQ(b.localIdentities(), driveIdentities(*drive));
    EXPECT_EQ(runTask(b.runner->loadEvents(thread)).size(), 4);
}

// A listed segment of a local identity whose digest or context is not the local segment's is fetched and
// checked as any other, and refused as it always was; the local copy stays as it is.
TEST(AssistantDriveSyncSegments, AListedSegmentThatIsNotTheLocalOneIsFetchedAndRefused)
{
    const AssistantKeyBundle bundle = testBundle();
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, bundle);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto root = a.append(thread);
    a.append(thread, {root.eventID});
    a.sync();
    ASSERT_EQ(drive->segments.size(), 2);
    const QString rootIdentity =
        AssistantDriveSyncCoordinator::segmentIdentity(thread.rawValue(), root.eventID.rawValue(), 1);
    ASSERT_TRUE(drive->segments.contains(rootIdentity));
    const QMap<QString, MemoryDrive::Segment> honest = drive->segments;
    const QMap<QString, QByteArray> held = segmentBytes(a);

    // The root's identity sealed again over another text: it opens, and it is not the local root.
    const auto context = AssistantTranscriptSegmentContext::make(AssistantTestKeys::scope, thread.rawValue(),
                                                                 root.eventID.rawValue(), 1);
    const QByteArray resealed = AssistantTranscriptSegmentCodec::seal(
        AssistantConversationEvent::make(Role::user, {}, 1'000, "another text", root.eventID)
            .encodedPayload(),
        bundle.dataKey(), bundle.keyID(), context);

    struct Case {
        const char *name;
        std::function<void(MemoryDrive::Segment &)> lie;
        Kind expected;
        int downloads; // the lying object only, never the honest child
    };
    const QList<Case> cases{
        {"a digest of other bytes",
         [](MemoryDrive::Segment &s) { s.object.sha256 = Checks::sha256Hex(QByteArray(s.blob + "x")); },
         Kind::invalidListing, 1},
        {"other bytes that open under the same identity",
         [&](MemoryDrive::Segment &s) {
             s.blob = resealed;
             s.object.sha256 = Checks::sha256Hex(resealed);
         },
         Kind::conflictingSegment, 1},
        {"a previous hash the local root lacks",
         [](MemoryDrive::Segment &s) { s.object.previousHash = QString(64, u'a'); },
         Kind::unauthenticatedEnvelope, 1},
        // An object listed before in good order is checked again once any of its fields changed.
        {"a revision of 01", [](MemoryDrive::Segment &s) { s.object.revision = "01"; }, Kind::invalidListing,
         0},
        {"an upper-case digest", [](MemoryDrive::Segment &s) { s.object.sha256 = s.object.sha256.toUpper(); },
         Kind::invalidListing, 0},
    };
    for (const Case &c : cases) {
        drive->segments = honest;
        c.lie(drive->segments[rootIdentity]);
        drive->calls.clear();
        EXPECT_EQ(a.syncFailure(), c.expected) << c.name;
        EXPECT_EQ(drive->count("downloadSegment"), c.downloads) << c.name;
        EXPECT_EQ(segmentBytes(a), held) << c.name;
    }
    drive->segments = honest;
    drive->calls.clear();
    EXPECT_EQ(a.syncFailure(), std::nullopt);
    EXPECT_EQ(drive->count("downloadSegment"), 0);
}

// A stored segment whose bytes changed on disk after a run took it in is opened again, not taken for the
// one that opened: the change is found as a device that never saw the old bytes finds it.
TEST(AssistantDriveSyncSegments, AStoredSegmentChangedOnDiskIsOpenedAgain)
{
    const AssistantKeyBundle bundle = testBundle();
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, bundle);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    a.append(thread);
    a.sync();
    const QList<AssistantEncryptedStoredSegment> stored = a.store->allSegments();
    ASSERT_EQ(stored.size(), 1);

    // The file replaced by one whose seal no longer holds (its last byte changed).
    const QString folder = a.temporary.path() + "/archive/events/";
    const QString name = QString::fromLatin1(AssistantOutboxFileNames::segmentFileName(stored[0].context()));
    QFile original(folder + name);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray record = original.readAll();
    original.close();
    record[record.size() - 1] = char(record[record.size() - 1] ^ 1);
    QFile replacement(folder + "replacement");
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    ASSERT_EQ(replacement.write(record), record.size());
    replacement.close();
    ASSERT_EQ(::rename(QFile::encodeName(folder + "replacement").constData(),
                       QFile::encodeName(folder + name).constData()),
              0);
    // Another writer of the folder (as another process would) makes the device's store list it again.
    AssistantEncryptedEventStore other(QUrl::fromLocalFile(a.temporary.path() + "/archive"));
    const AssistantOpaqueID otherID = AssistantOpaqueID::generate();
    const auto otherContext = AssistantTranscriptSegmentContext::make(
        AssistantTestKeys::scope, AssistantOpaqueID::generate().rawValue(), otherID.rawValue(), 1);
    ASSERT_TRUE(other.appendSegment(
        AssistantTranscriptSegmentCodec::seal(
            AssistantConversationEvent::make(Role::user, {}, 1'000, "elsewhere", otherID).encodedPayload(),
            bundle.dataKey(), bundle.keyID(), otherContext),
        otherContext, bundle.keyID()));
    const QList<AssistantEncryptedStoredSegment> changed = other.segments(thread.rawValue());
    ASSERT_EQ(changed.size(), 1);
    ASSERT_NE(changed[0].envelopeBytes(), stored[0].envelopeBytes());

    EXPECT_EQ(a.syncFailure(), Kind::unauthenticatedEnvelope);
    a.reopen(); // nothing kept from before
    EXPECT_EQ(a.syncFailure(), Kind::unauthenticatedEnvelope);
}

TEST(AssistantDriveSyncSegments, LegacyEnvelopesOnDriveAreImportedAndMigrated)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device old(drive, std::nullopt);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto first = old.append(thread);
    old.append(thread, {first.eventID});
    old.sync();
    ASSERT_EQ(drive->envelopes.size(), 2);

    Device current(drive, testBundle());
    const AssistantDriveSyncResult result = current.sync();
    EXPECT_EQ(result.downloadedEventCount, 2);
    EXPECT_EQ(result.uploadedEventCount, 2);
    EXPECT_EQ(result.legacyUnsyncedEventCount, 0);
    EXPECT_EQ(result.localEventCount, 2);
    EXPECT_EQ(result.remoteEventCount, 4); // two legacy ids and two segments
    EXPECT_EQ(drive->segments.size(), 2);
    const auto records = runTask(current.runner->loadEvents(thread));
    ASSERT_EQ(records.size(), 2);
    EXPECT_FALSE(records[0].isLegacyJSON);
}

// A second computer of the same key finds the legacy envelopes and the segments the first one made of
// them: it takes those segments rather than sealing its own (which would differ in every byte, and then
// conflict with Drive's for ever).
TEST(AssistantDriveSyncSegments, ASecondComputerTakesTheSegmentsMadeOfLegacyEnvelopes)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device old(drive, std::nullopt);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto first = old.append(thread);
    old.append(thread, {first.eventID});
    old.sync();
    Device migrated(drive, testBundle());
    migrated.sync();
    ASSERT_EQ(drive->segments.size(), 2);

    Device second(drive, testBundle());
    const AssistantDriveSyncResult result = second.sync();
    EXPECT_EQ(result.queuedEventCount, 0);
    EXPECT_EQ(result.uploadedEventCount, 0);
    EXPECT_EQ(segmentBytes(second), segmentBytes(migrated));
    EXPECT_TRUE(second.outbox->pendingSegments().isEmpty());
    EXPECT_EQ(runTask(second.runner->loadEvents(thread)).size(), 2);
    EXPECT_EQ(second.anyFailure(), "");
}

// A new device stores what it downloads in durable batches: a batch whose data cannot be synced fails the
// run with nothing of it stored or counted, and the next run stores all of it with one folder sync, not two
// syncs per segment.
TEST(AssistantDriveSyncSegments, DownloadedSegmentsCountOnlyOnceTheirBatchIsDurable)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device writer(drive, testBundle());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    std::optional<AssistantOpaqueID> parent;
    for (int i = 0; i < 5; ++i)
        parent = writer.append(thread, parent ? QList{*parent} : QList<AssistantOpaqueID>{}).eventID;
    writer.sync();
    ASSERT_EQ(drive->segments.size(), 5);

    auto calls = std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
    auto failDataSync = std::make_shared<bool>(true);
    auto syncs = std::make_shared<QStringList>();
    calls->fdatasync = [failDataSync, syncs](int file) {
        syncs->append("datasync");
        if (*failDataSync) {
            errno = EIO;
            return -1;
        }
        return ::fdatasync(file);
    };
    calls->fsync = [syncs](int file) {
        syncs->append("fsync");
        return ::fsync(file);
    };
    Device device(drive, testBundle(), 128, calls);
    EXPECT_EQ(device.anyFailure(), "storageFailure");
    EXPECT_TRUE(device.store->allSegments().isEmpty());

    *failDataSync = false;
    syncs->clear();
    const AssistantDriveSyncResult result = device.sync();
    EXPECT_EQ(result.downloadedEventCount, 5);
    EXPECT_EQ(*syncs, QStringList({"datasync", "datasync", "datasync", "datasync", "datasync", "fsync"}));
    EXPECT_EQ(segmentBytes(device), segmentBytes(writer));
}

// The first computer stopped after uploading the segment of a reply but before that of its parent, whose
// bytes are then only in its queue. A second computer must not seal the parent itself (its bytes could
// never match the hash the reply names): it reports the migration as still required, writes nothing to
// Drive, and completes with the first computer's segments once those reach Drive.
TEST(AssistantDriveSyncSegments, ASecondComputerWaitsForAParentOnlyTheFirstOneUploaded)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device old(drive, std::nullopt);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto first = old.append(thread);
    old.append(thread, {first.eventID});
    old.sync();
    Device migrated(drive, testBundle());
    migrated.sync();
    ASSERT_EQ(drive->segments.size(), 2);
    // Back to the moment of the stop: the parent's segment queued on the first computer, not on Drive.
    QString parentIdentity;
    for (auto segment = drive->segments.cbegin(); segment != drive->segments.cend(); ++segment) {
        if (segment->object.segmentId == first.eventID.rawValue())
            parentIdentity = segment.key();
    }
    ASSERT_FALSE(parentIdentity.isEmpty());
    const MemoryDrive::Segment parent = drive->segments.take(parentIdentity);
    for (const AssistantEncryptedStoredSegment &segment : migrated.store->allSegments()) {
        if (segment.context().segmentID() == first.eventID.rawValue())
            ASSERT_TRUE(
                migrated.outbox->insertSegment(segment.envelopeBytes(), segment.context(), segment.keyID()));
    }

    Device second(drive, testBundle());
    const QSet<QString> driveBefore = driveIdentities(*drive);
    EXPECT_EQ(second.syncFailure(), Kind::legacyMigrationRequired);
    EXPECT_EQ(driveIdentities(*drive), driveBefore);
    EXPECT_EQ(drive->segments.size(), 1);
    EXPECT_TRUE(second.outbox->pendingSegments().isEmpty());
    for (const AssistantEncryptedStoredSegment &segment : second.store->allSegments())
        EXPECT_NE(segment.context().segmentID(), first.eventID.rawValue());
    // Still so on a second attempt before the parent arrives.
    EXPECT_EQ(second.syncFailure(), Kind::legacyMigrationRequired);

    EXPECT_EQ(migrated.anyFailure(), "");
    ASSERT_EQ(drive->segments.value(parentIdentity).blob, parent.blob);
    EXPECT_EQ(second.anyFailure(), "");
    EXPECT_EQ(segmentBytes(second), segmentBytes(migrated));
    EXPECT_EQ(runTask(second.runner->loadEvents(thread)).size(), 2);
    EXPECT_EQ(migrated.anyFailure(), "");
    EXPECT_EQ(second.anyFailure(), "");
}

// A run stopped between any two Drive calls (a lost connection, the process gone, the account switched)
// loses nothing: a later run completes, every segment is on Drive once and both sides hold the same.
TEST(AssistantDriveSyncSegments, StoppingBetweenAnyTwoCallsLosesNothing)
{
    for (const bool asAccountChange : {false, true}) {
        for (int stopAt = 1;; ++stopAt) {
            auto drive = std::make_shared<MemoryDrive>();
            Device seed(drive, testBundle());
            const AssistantOpaqueID thread = AssistantOpaqueID::generate();
            const auto root = seed.append(thread);
            seed.sync();

            Device device(drive, testBundle());
            device.sync(); // holds the root to answer
            const auto reply = device.append(thread, {root.eventID}, "reply");
            device.append(thread, {reply.eventID}, "and on");
            device.append(AssistantOpaqueID::generate(), {}, "another thread");

            int calls = 0;
            bool stopped = false;
            QStringList writesAfterStop;
            drive->beforeCall = [&](const QString &name) {
                if (stopped && (name.startsWith("upload") || name.startsWith("delete")))
                    writesAfterStop.append(name);
                if (++calls != stopAt)
                    return;
                stopped = true;
                if (asAccountChange)
                    drive->accountConfirmed = false;
                else
                    throw std::runtime_error("connection lost");
            };
            const std::string failure = device.anyFailure();
            drive->beforeCall = nullptr;
            drive->accountConfirmed = true;
            if (!stopped) {
                EXPECT_EQ(failure, "");
                break; // past the last call of a complete run
            }
            EXPECT_NE(failure, "") << stopAt;
            if (asAccountChange) {
                EXPECT_EQ(failure, "accountChanged") << stopAt;
                EXPECT_TRUE(writesAfterStop.isEmpty()) << stopAt << writesAfterStop.join(",").toStdString();
            }

            device.reopen();
            EXPECT_EQ(device.syncFailure(), std::nullopt) << stopAt;
            seed.sync();
            EXPECT_EQ(drive->segments.size(), 4) << stopAt;
            EXPECT_EQ(device.localIdentities(), driveIdentities(*drive)) << stopAt;
            EXPECT_EQ(seed.localIdentities(), driveIdentities(*drive)) << stopAt;
            EXPECT_TRUE(device.outbox->pendingSegments().isEmpty()) << stopAt;
            EXPECT_EQ(drive->wraps.size(), 1) << stopAt;
            ASSERT_LT(stopAt, 200) << "a run never ends";
        }
    }
}

TEST(AssistantDriveSyncSegments, AFullOutboxIsDrainedOnceBeforeTheInsertIsTriedAgain)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, testBundle());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    AssistantOpaqueID parent = a.append(thread).eventID;
    for (int i = 0; i < 3; ++i)
        parent = a.append(thread, {parent}).eventID;
    a.sync();
    // B holds the four segments locally but none is on Drive: its one-entry outbox fills on each insert.
    auto empty = std::make_shared<MemoryDrive>();
    empty->wraps = drive->wraps;
    Device b(empty, testBundle(), 1);
    for (const AssistantEncryptedStoredSegment &segment : a.store->allSegments())
        b.store->appendSegment(segment.envelopeBytes(), segment.context(), segment.keyID());
    const AssistantDriveSyncResult result = b.sync();
    EXPECT_EQ(result.queuedEventCount, 4);
    EXPECT_EQ(result.uploadedEventCount, 4);
    EXPECT_EQ(empty->segments.size(), 4);
}

// A long history is fetched in groups checked together; the run must still end as if each segment were
// checked as it came: the first object that fails in listing order decides the error, even when a
// download after it fails as well, and the batches completed before it stay stored, no more.
TEST(AssistantDriveSyncSegments, ALongHistoryFailsAtItsFirstBadSegmentWithTheBatchesBeforeItStored)
{
    constexpr int historySize = 140;
    auto drive = std::make_shared<MemoryDrive>();
    Device writer(drive, testBundle(), 256);
    for (int i = 0; i < historySize; ++i)
        writer.append(AssistantOpaqueID::generate());
    writer.sync();
    ASSERT_EQ(drive->segments.size(), historySize);
    const QMap<QString, MemoryDrive::Segment> honest = drive->segments;
    const QList<QString> listed = honest.keys();

    struct Case {
        std::optional<int> unopenableAt; // listing position whose bytes are another segment's
        std::optional<int> lostAt;       // listing position whose download fails
        std::string failure;
        int stored;
    };
    const std::string unopenable = AssistantDriveSyncError(Kind::unauthenticatedEnvelope).what();
    const QList<Case> cases{
        {std::nullopt, 135, "connection lost", 128},
        {129, 135, unopenable, 128},
        {5, 7, unopenable, 0},
        {129, std::nullopt, unopenable, 128},
    };
    for (const Case &c : cases) {
        const std::string name =
            std::to_string(c.unopenableAt.value_or(-1)) + "/" + std::to_string(c.lostAt.value_or(-1));
        drive->segments = honest;
        if (c.unopenableAt) {
            // Its digest listed for the bytes served, so only opening them can tell.
            MemoryDrive::Segment &lie = drive->segments[listed[*c.unopenableAt]];
            lie.blob = honest.value(listed[*c.unopenableAt + 1]).blob;
            lie.object.sha256 = Checks::sha256Hex(lie.blob);
        }
        int downloads = 0;
        drive->beforeCall = [&](const QString &call) {
            if (call == "downloadSegment" && c.lostAt && downloads++ == *c.lostAt)
                throw std::runtime_error("connection lost");
        };
        Device device(drive, testBundle());
        EXPECT_EQ(device.anyFailure(), c.failure) << name;
        drive->beforeCall = nullptr;
        const QMap<QString, QByteArray> stored = segmentBytes(device);
        EXPECT_EQ(stored.size(), c.stored) << name;
        EXPECT_EQ(stored.keys(), listed.mid(0, c.stored)) << name;

        drive->segments = honest;
        const AssistantDriveSyncResult completed = device.sync();
        EXPECT_EQ(completed.downloadedEventCount, historySize - c.stored) << name;
        EXPECT_EQ(segmentBytes(device), segmentBytes(writer)) << name;
    }
}

// After a run that finished, the next one asks Drive only for what changed since that run's listing, and
// still takes in what another device stored, checks it as any download, and sees what Drive lost.
TEST(AssistantDriveSyncSegments, ALaterRunAsksOnlyForChangesAndSeesEveryChange)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, testBundle()), b(drive, testBundle());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto root = a.append(thread);
    const auto reply = a.append(thread, {root.eventID});
    a.sync();
    b.sync();
    ASSERT_EQ(drive->answers, (QStringList{"whole", "whole"}));

    // Nothing new: one change listing, named by the revision of this device's last listing (the first one
    // of all, not b's after it).
    drive->answers.clear();
    drive->calls.clear();
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{0, 0, 0, 0, 2, 2}));
    EXPECT_EQ(drive->answers, QStringList{"changes"});
    EXPECT_EQ(drive->askedSince, QStringList{MemoryDrive::listingRevision(1)});
    EXPECT_EQ(drive->count("downloadSegment"), 0);
    EXPECT_EQ(drive->count("uploadSegment"), 0);

    // Another device's segment is fetched, opened and stored; one that lies about its digest is refused.
    b.append(thread, {reply.eventID}, "from b");
    b.sync();
    drive->calls.clear();
    drive->answers.clear();
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{1, 0, 0, 0, 3, 3}));
    EXPECT_EQ(drive->answers, QStringList{"changes"});
    EXPECT_EQ(drive->count("downloadSegment"), 1);
    EXPECT_EQ(a.localIdentities(), driveIdentities(*drive));
    const auto lie = b.append(thread, {reply.eventID}, "a lie");
    b.sync();
    const QString lieIdentity =
        AssistantDriveSyncCoordinator::segmentIdentity(thread.rawValue(), lie.eventID.rawValue(), 3);
    const MemoryDrive::Segment honest = drive->segments.value(lieIdentity);
    drive->segments[lieIdentity].blob[60] = char(drive->segments[lieIdentity].blob[60] ^ 1);
    drive->answers.clear();
    EXPECT_EQ(a.syncFailure(), Kind::invalidListing);
    EXPECT_EQ(drive->answers, QStringList{"changes"});
    drive->segments[lieIdentity] = honest;
    drive->answers.clear();
    EXPECT_EQ(a.sync().downloadedEventCount, 1);
    EXPECT_EQ(drive->answers, QStringList{"whole"}) << "a failed run leaves no revision to start from";

    // A segment gone from Drive is uploaded again from this device.
    const QString rootIdentity =
        AssistantDriveSyncCoordinator::segmentIdentity(thread.rawValue(), root.eventID.rawValue(), 1);
    const MemoryDrive::Segment lost = drive->segments.value(rootIdentity);
    drive->removeSegment(rootIdentity);
    drive->answers.clear();
    drive->calls.clear();
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{0, 1, 1, 0, 4, 4}));
    EXPECT_EQ(drive->answers, QStringList{"changes"});
    ASSERT_TRUE(drive->segments.contains(rootIdentity));
    EXPECT_EQ(drive->segments.value(rootIdentity).blob, lost.blob);
    EXPECT_EQ(a.localIdentities(), driveIdentities(*drive));
    EXPECT_EQ(b.sync(), (AssistantDriveSyncResult{0, 0, 0, 0, 4, 4}));

    // So is one this device uploaded after its last listing, which that listing never held.
    const auto mine = a.append(thread, {reply.eventID}, "from a");
    EXPECT_EQ(a.sync().uploadedEventCount, 1);
    const QString mineIdentity =
        AssistantDriveSyncCoordinator::segmentIdentity(thread.rawValue(), mine.eventID.rawValue(), 3);
    ASSERT_TRUE(drive->segments.contains(mineIdentity));
    drive->removeSegment(mineIdentity);
    drive->answers.clear();
    EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{0, 1, 1, 0, 5, 5}));
    EXPECT_EQ(drive->answers, QStringList{"changes"});
    EXPECT_TRUE(drive->segments.contains(mineIdentity));
}

// A Drive that keeps no changes, or no longer knows the revision asked about, answers whole, and the runs
// go on as with whole listings; an answer to another revision than the one asked about is not laid over
// what this device knows.
TEST(AssistantDriveSyncSegments, AWholeAnswerToAChangeListingServesAsTheListing)
{
    auto drive = std::make_shared<MemoryDrive>();
    Device a(drive, testBundle()), b(drive, testBundle());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    auto head = a.append(thread);
    a.sync();
    b.sync();
    struct Case {
        const char *name;
        std::function<void()> before;
        QStringList answers;
    };
    const QList<Case> cases{
        {"a Drive that keeps no changes", [&] { drive->answersChanges = false; }, {"whole"}},
        {"a revision the Drive forgot", [&] { drive->forgetRevisions(); }, {"whole"}},
        {"a Drive that knows changes again", [&] { drive->answersChanges = true; }, {"changes"}},
    };
    int events = 1;
    for (const Case &c : cases) {
        head = b.append(thread, {head.eventID}, QString::fromLatin1(c.name));
        b.sync();
        ++events;
        c.before();
        drive->answers.clear();
        drive->calls.clear();
        EXPECT_EQ(a.sync(), (AssistantDriveSyncResult{1, 0, 0, 0, events, events})) << c.name;
        EXPECT_EQ(drive->answers, c.answers) << c.name;
        EXPECT_EQ(drive->count("downloadSegment"), 1) << c.name;
        EXPECT_EQ(a.localIdentities(), driveIdentities(*drive)) << c.name;
    }
}

// A run that stops anywhere leaves nothing to start the next one's listing from: the same coordinator lists
// everything again and ends in step.
TEST(AssistantDriveSyncSegments, AChangeRunStoppedAnywhereIsFollowedByAWholeListing)
{
    for (int stopAt = 1;; ++stopAt) {
        auto drive = std::make_shared<MemoryDrive>();
        Device seed(drive, testBundle()), device(drive, testBundle());
        const AssistantOpaqueID thread = AssistantOpaqueID::generate();
        const auto root = seed.append(thread);
        seed.sync();
        device.sync();
        seed.append(thread, {root.eventID}, "from the seed");
        seed.sync();
        device.append(thread, {root.eventID}, "from the device");

        int calls = 0;
        bool stopped = false;
        drive->beforeCall = [&](const QString &) {
            if (++calls == stopAt) {
                stopped = true;
                throw std::runtime_error("connection lost");
            }
        };
        drive->answers.clear();
        const std::string failure = device.anyFailure();
        drive->beforeCall = nullptr;
        if (!stopped) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(drive->answers, QStringList{"changes"});
            break;
        }
        EXPECT_NE(failure, "") << stopAt;
        drive->answers.clear();
        EXPECT_EQ(device.syncFailure(), std::nullopt) << stopAt;
        EXPECT_EQ(drive->answers, QStringList{"whole"}) << stopAt;
        seed.sync();
        EXPECT_EQ(drive->segments.size(), 3) << stopAt;
        EXPECT_EQ(device.localIdentities(), driveIdentities(*drive)) << stopAt;
        EXPECT_EQ(seed.localIdentities(), driveIdentities(*drive)) << stopAt;
        EXPECT_TRUE(device.outbox->pendingSegments().isEmpty()) << stopAt;
        ASSERT_LT(stopAt, 200) << "a run never ends";
    }
}
