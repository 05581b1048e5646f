// Restoring an account's key bundle from the key wraps on its Drive, or making a new one for an account
// that has none, over a Drive held in memory that logs every call.
#include "TarselMacCore/Drive/AssistantKeyBundleRestore.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Assistant/AssistantTestKeys.h"
#include "support/TaskRunner.h"

#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using TestSupport::runTask;
namespace Checks = ZuzodozizOrir::AssistantDriveChecks;

namespace {

// Every restore in these tests asks for this account. WrapDrive starts out signed in to it and
// wrapUnder seals for it by default, so a case that changes nothing matches on all sides.
const QString account = AssistantTestKeys::scope;

// Each override calls enter first and only then answers or throws, so the log holds a call even
// when that call fails. The tests compare the whole log, which pins the order of the steps and the
// point where a restore stops.
class WrapDrive final : public AssistantDriveSyncTransport {
public:
    // The transport's methods are const, so the log must be mutable for enter to append to it.
    mutable QStringList calls;
    // Listed in this order, which is also the order in which the tests expect the wraps to be
    // tried.
    QList<QByteArray> wraps;
    // Lets a test change the server between calls (a sign-out, a cancellation) or fail one.
    std::function<void(const QString &)> beforeCall;
    // Clearing or changing this makes the next verify throw noSession, which is how a test signs
    // the account out halfway.
    QString signedInAccount = account;
    // When set, it is served for whatever key id and digest is asked, so the bytes can disagree
    // with the listed digest.
    std::optional<QByteArray> downloadOverride;
    // Lets a listing claim a length without that many blobs being sealed.
    std::optional<qsizetype> listedCount;

    QCoro::Task<> verifyAssistantAccount(QString scope) const override
    {
        enter("verify");
        // Compared after enter has run the hook, so a sign-out made during an earlier call or
        // during this one is seen here.
        if (scope != signedInAccount)
            throw TarselTransportError::noSession();
        co_return;
    }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override
    {
        enter("listEvents");
        co_return NativeAssistantDriveListing{};
    }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString) const override
    {
        enter("downloadEvent");
        co_return QByteArray();
    }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry) const override
    {
        enter("uploadEvent");
        co_return NativeAssistantDriveReceipt{};
    }
    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override
    {
        enter("listWraps");
        NativeAssistantKeyWrapListing listing;
        listing.revisions = {QString(43, u'v'), QString(43, u'g')};
        // Each entry is worked out from the blob itself: the key id is the 16 bytes from offset 5
        // and the digest covers the whole blob. The download matches on the same two values, so
        // the listing and the lookup cannot drift apart.
        for (const QByteArray &blob : wraps)
            listing.keyWraps.append({Checks::base64Url(blob.mid(5, 16)), Checks::sha256Hex(blob),
                                     "wrap-" + Checks::sha256Hex(blob).left(8), std::nullopt});
        // Growing the list repeats the first entry: with two wraps and a count of 1001, 999 copies
        // of it are added.
        if (listedCount)
            listing.keyWraps.resize(*listedCount, listing.keyWraps.value(0));
        co_return listing;
    }
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const override
    {
        // The first eight digits of the digest go into the log, so a test can tell which wrap was
        // fetched and not just how many.
        enter("downloadWrap:" + digest.left(8));
        // Checked before the lookup, so the override wins even when the wrap asked for exists.
        if (downloadOverride)
            co_return *downloadOverride;
        // Both values must match. Wraps sealed with the default key id share that id, so only the
        // digest tells them apart.
        for (const QByteArray &blob : wraps)
            if (Checks::base64Url(blob.mid(5, 16)) == keyID && Checks::sha256Hex(blob) == digest)
                co_return blob;
        throw TarselTransportError::server(404, std::nullopt);
    }
    QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray) const override
    {
        // The blob is dropped and wraps stays as it was. The log entry is what would betray an
        // upload.
        enter("uploadWrap");
        co_return NativeAssistantKeyWrapReceipt{};
    }
    QCoro::Task<NativeAssistantKeyWrapDeleteReceipt> deleteAssistantKeyWrap(QString, QString,
                                                                            QString) const override
    {
        enter("deleteWrap");
        co_return NativeAssistantKeyWrapDeleteReceipt{};
    }

private:
    void enter(const QString &name) const
    {
        // Logged before the hook runs, so a call that the hook fails still appears. The failed
        // download case counts on its downloadWrap entry being the last one.
        calls.append(name);
        if (beforeCall)
            beforeCall(name);
    }
};

// Differs from the test recovery key, so wraps sealed under it stay shut during a restore.
AssistantRecoveryKey otherRecoveryKey()
{
    return AssistantRecoveryKey::fromRawRepresentation(QByteArray(32, '\x77'));
}

// The data key inside is the same for every wrap; only the recovery key, the account and the key
// id around it vary. A bundle with the expected data key therefore shows that a wrap was really
// opened.
QByteArray wrapUnder(const AssistantRecoveryKey &key, const QString &accountID = account,
                     const AssistantKeyID &keyID = AssistantTestKeys::keyID())
{
    return AssistantKeyEnvelopeCodec::wrap(AssistantTestKeys::dataKey(), key, accountID, keyID);
}

// The recovery key and the account are fixed here, so a case can differ only in its drive and its
// token.
AssistantKeyBundle restore(const std::shared_ptr<WrapDrive> &drive, CancellationToken token = {})
{
    return runTask(
        restoreOrCreateAssistantKeyBundle(drive, AssistantTestKeys::recoveryKey(), account, token));
}

// A restore that succeeds gives nullopt, which equals no kind and so fails the caller's
// comparison. Exceptions of other types pass through and fail the test.
std::optional<TarselTransportError::Kind> transportFailure(const std::shared_ptr<WrapDrive> &drive)
{
    try {
        restore(drive);
    } catch (const TarselTransportError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// Must cut to the same eight digits as the log entry in downloadAssistantKeyWrap, or no expected
// call would match.
QString digestPrefix(const QByteArray &blob)
{
    return Checks::sha256Hex(blob).left(8);
}

} // namespace

TEST(AssistantKeyBundleRestoreTest, AnAccountWithoutWrapsGetsANewKeyAndNothingIsSent)
{
    auto drive = std::make_shared<WrapDrive>();
    const AssistantKeyBundle first = restore(drive);
    // The account is confirmed again after the listing, before an empty answer leads to a new key.
    // The log ends there: the new bundle is returned to the caller and no upload is made.
    EXPECT_EQ(drive->calls, (QStringList{"verify", "listWraps", "verify"}));
    EXPECT_EQ(first.keyID().rawRepresentation().size(), 16);
    EXPECT_EQ(first.dataKey().copyRawRepresentation().size(), 32);
    // The recovery key is the caller's; the data key and key id are new every time.
    EXPECT_TRUE(first ==
                AssistantKeyBundle(AssistantTestKeys::recoveryKey(), first.dataKey(), first.keyID()));
    // The first restore stored nothing, so the same drive still lists no wraps and a second key is
    // made.
    const AssistantKeyBundle second = restore(drive);
    EXPECT_FALSE(first.dataKey() == second.dataKey());
    EXPECT_NE(first.keyID(), second.keyID());
}

TEST(AssistantKeyBundleRestoreTest, TheFirstWrapThatOpensGivesTheBundleAndShutWrapsStay)
{
    auto drive = std::make_shared<WrapDrive>();
    // Right account, wrong recovery key.
    const QByteArray foreignKey = wrapUnder(otherRecoveryKey());
    // Right recovery key, wrong account. That it stays shut shows that the account is bound into
    // the wrap and is more than a label.
    const QByteArray foreignAccount =
        wrapUnder(AssistantTestKeys::recoveryKey(), "account-v1-" + QString(64, u'0'));
    const QByteArray ours = wrapUnder(AssistantTestKeys::recoveryKey());
    const QByteArray oursAgain = wrapUnder(AssistantTestKeys::recoveryKey());
    // The two that stay shut come first, so the restore has to get past them. The fourth would
    // open as well, and its absence from the log shows that the search ends at the third.
    drive->wraps = {foreignKey, foreignAccount, ours, oursAgain};

    const AssistantKeyBundle bundle = restore(drive);
    EXPECT_TRUE(bundle.dataKey() == AssistantTestKeys::dataKey());
    EXPECT_EQ(bundle.keyID(), AssistantTestKeys::keyID());
    // One wrap after the other, the identity confirmed after each; it stops at the one that opens.
    EXPECT_EQ(drive->calls,
              (QStringList{"verify", "listWraps", "verify", "downloadWrap:" + digestPrefix(foreignKey),
                           "verify", "downloadWrap:" + digestPrefix(foreignAccount), "verify",
                           "downloadWrap:" + digestPrefix(ours), "verify"}));
    EXPECT_EQ(drive->wraps.size(), 4);
}

TEST(AssistantKeyBundleRestoreTest, WrapsThatNoneOpensAreUnreadableAndNoKeyIsMade)
{
    auto drive = std::make_shared<WrapDrive>();
    drive->wraps = {wrapUnder(otherRecoveryKey()), wrapUnder(otherRecoveryKey())};
    // A new key is only for an account that lists no wraps. Here wraps exist, so a fresh key would
    // hide that the account already has one that this recovery key does not open.
    EXPECT_EQ(transportFailure(drive), TarselTransportError::Kind::unreadable);
    // Both wraps were tried before giving up; one that stays shut does not end the search.
    EXPECT_EQ(drive->calls.filter("downloadWrap").size(), 2);
    EXPECT_TRUE(drive->calls.filter("upload").isEmpty());
}

TEST(AssistantKeyBundleRestoreTest, RefusedAnswersEndTheRestore)
{
    const QByteArray ours = wrapUnder(AssistantTestKeys::recoveryKey());
    // The exact log is part of each case, so a restore that fails with the right kind but at the
    // wrong step is caught too.
    struct Case {
        const char *name;
        std::function<void(WrapDrive &)> arrange;
        TarselTransportError::Kind kind;
        QStringList calls;
    };
    const QList<Case> cases{
        // The listing's limit, held even for a transport that builds listings itself.
        {"1,001 wraps",
         [](WrapDrive &d) { d.listedCount = 1001; },
         TarselTransportError::Kind::unreadable,
         {"verify", "listWraps", "verify"}},
        // The blob served is not the one listed.
        {"another blob",
         [&](WrapDrive &d) { d.downloadOverride = wrapUnder(AssistantTestKeys::recoveryKey()); },
         TarselTransportError::Kind::unreadable,
         {"verify", "listWraps", "verify", "downloadWrap:" + digestPrefix(ours), "verify"}},
        // A download that fails ends it; a later wrap that would open is not tried.
        {"failed download",
         [](WrapDrive &d) {
             // The hook throws from inside enter, before a blob is chosen. The expected log
             // therefore has no verify after the download.
             d.beforeCall = [](const QString &call) {
                 if (call.startsWith("downloadWrap"))
                     throw TarselTransportError::server(503, std::nullopt);
             };
         },
         TarselTransportError::Kind::server,
         {"verify", "listWraps", "verify", "downloadWrap:" + digestPrefix(ours)}},
        // Another account signed in: nothing is listed.
        {"other account",
         [](WrapDrive &d) { d.signedInAccount = "account-v1-" + QString(64, u'1'); },
         TarselTransportError::Kind::noSession,
         {"verify"}},
        // Signed out during the listing, and during a download.
        {"signed out after listing",
         [](WrapDrive &d) {
             // The hook runs within the listing call, which still returns its wraps. The verify
             // that follows is what notices the sign-out, before anything is downloaded.
             d.beforeCall = [&d](const QString &call) {
                 if (call == "listWraps")
                     d.signedInAccount.clear();
             };
         },
         TarselTransportError::Kind::noSession,
         {"verify", "listWraps", "verify"}},
        {"signed out after download",
         [](WrapDrive &d) {
             // The wrap fetched here would open, yet no bundle comes back, because the verify
             // after the download fails first.
             d.beforeCall = [&d](const QString &call) {
                 if (call.startsWith("downloadWrap"))
                     d.signedInAccount.clear();
             };
         },
         TarselTransportError::Kind::noSession,
         {"verify", "listWraps", "verify", "downloadWrap:" + digestPrefix(ours), "verify"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = std::make_shared<WrapDrive>();
        // Both wraps open with the test recovery key. A restore that moved on to the second after
        // a refused first one would succeed, and the case would fail.
        drive->wraps = {ours, wrapUnder(AssistantTestKeys::recoveryKey())};
        c.arrange(*drive);
        EXPECT_EQ(transportFailure(drive), c.kind);
        EXPECT_EQ(drive->calls, c.calls);
    }
}

TEST(AssistantKeyBundleRestoreTest, ACancelledRestoreDownloadsNothingMore)
{
    auto drive = std::make_shared<WrapDrive>();
    drive->wraps = {wrapUnder(otherRecoveryKey()), wrapUnder(AssistantTestKeys::recoveryKey())};
    CancellationSource source;
    const CancellationToken token = source.restart();
    // The cancellation arrives during the first download, which still delivers its blob. That wrap
    // stays shut, so without the token check the restore would go on to the second, which opens.
    drive->beforeCall = [&](const QString &call) {
        if (call.startsWith("downloadWrap"))
            source.cancel();
    };
    EXPECT_THROW(restore(drive, token), OperationCancelled);
    // The second wrap was never asked for.
    EXPECT_EQ(drive->calls.filter("downloadWrap").size(), 1);
}
