// Where an account's encrypted history lives, and the recognition of another device's recovery key after a
// failed synchronisation: pure over the listing, one listing request only for a key-wrap failure.
#include "TarselMacCore/Assistant/AssistantRecoveryKeyConflict.h"
#include "TarselMacCore/Assistant/AssistantAccountStoragePaths.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "ZuzodozizOrir/Assistant/AssistantAccountScope.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <stdexcept>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace TestSupport;
using namespace TransportTest;
using ZuzodozizOrir::AssistantDriveSyncError;
using ZuzodozizOrir::AssistantKeyID;

namespace {

// Tests two things: how storage folders are derived for a confirmed account, and how a listing of
// key wraps decides that the account belongs to another recovery key. The account is obtained
// through the identity client against a local test server, so its scope comes from that server's
// origin and the answered user id. The foreign-key rule is tested on hand-built listings, then
// through diagnose with a fake transport that can answer the key-wrap listing and throws for other
// requests. That fake is shared by the steps of the last test, where its listing is swapped and
// its call count adds up, so those steps depend on their order.
AuthenticatedTarselAccount confirmedAccount(TestHttpServer &server)
{
    server.setHandler([](const RecordedRequest &) {
        return ScriptedReply::json(200, R"({"session":{"userId":"u1"},"user":{"id":"u1"}})");
    });
    return runTask(AccountIdentityClient(TransportCore(accountFor(server))).authenticatedAccountIdentity());
}

// Answers the key-wrap listing it is given (or fails), and counts what it was asked.
class KeyWrapListingTransport final : public AssistantDriveSyncTransport {
public:
    // Empty means the request throws. A listing with no wraps is a different case: the request
    // succeeds and the account simply has none.
    std::optional<NativeAssistantKeyWrapListing> listing;
    // Mutable because the transport's methods are const. Refused requests are counted too, so a
    // count of zero proves that no method of the transport was called.
    mutable int calls = 0;

    QCoro::Task<> verifyAssistantAccount(QString) const override { co_await unexpected(); }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override
    {
        co_await unexpected();
        // Never reached, because the awaited call throws; it gives the coroutine a formal result
        // for its return type.
        co_return {};
    }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString) const override
    {
        co_await unexpected();
        co_return {};
    }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(ZuzodozizOrir::AssistantEncryptedOutboxEntry) const override
    {
        co_await unexpected();
        co_return {};
    }
    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override
    {
        ++calls;
        // The listing is read at the time of the call, so a test can swap it between two diagnoses
        // on the same transport.
        if (!listing)
            throw std::runtime_error("offline");
        co_return *listing;
    }
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString, QString) const override
    {
        co_await unexpected();
        co_return {};
    }
    QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray) const override
    {
        co_await unexpected();
        co_return {};
    }
    QCoro::Task<NativeAssistantKeyWrapDeleteReceipt> deleteAssistantKeyWrap(QString, QString,
                                                                            QString) const override
    {
        co_await unexpected();
        co_return {};
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const override
    {
        co_await unexpected();
        co_return {};
    }
    QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject) const override
    {
        co_await unexpected();
        co_return {};
    }
    QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry) const override
    {
        co_await unexpected();
        co_return {};
    }

private:
    QCoro::Task<> unexpected() const
    {
        // Counted before the throw, so a stray request still shows in the count when the code
        // under test swallows the exception.
        ++calls;
        throw std::logic_error("the conflict check asks only for the key-wrap listing");
        // Unreachable, but its presence makes this function a coroutine. The exception is then
        // carried by the task and rethrown at the co_await, not thrown out of the plain call.
        co_return;
    }
};

NativeAssistantKeyWrapListing listingOf(const QList<QString> &keyIDs)
{
    NativeAssistantKeyWrapListing listing;
    // Entries differ in key ID and in the file ID built from it: "AAAA" gives "file-AAAA". The
    // 64-character field is the same in each entry, so the verdict cannot hinge on it.
    for (const QString &keyID : keyIDs)
        listing.keyWraps.append({keyID, QString(64, u'a'), QStringLiteral("file-") + keyID, std::nullopt});
    return listing;
}

std::exception_ptr failure(AssistantDriveSyncError::Kind kind)
{
    // Stores the error under its concrete type without throwing it, so the receiver can rethrow
    // and catch it by that type.
    return std::make_exception_ptr(AssistantDriveSyncError(kind));
}

} // namespace

TEST(AssistantAccountStoragePaths, FoldersOfOneAccount)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    const AuthenticatedTarselAccount account = confirmedAccount(server);
    const QString scope = account.accountScopeIdentifier();
    // The user id must be the one the scripted server answered, and the origin the one of this
    // server; a different value in either place would name a different folder.
    ASSERT_EQ(scope, ZuzodozizOrir::AssistantAccountScope::identifier(accountFor(server).origin, "u1"));

    // A path that needs normalising: "./" drops out and "x/.." cancels, which leaves
    // /home/ada/.local/share.
    const AssistantAccountStoragePaths paths(account, QUrl::fromLocalFile("/home/ada/.local/share/./x/.."));
    const QString root = "/home/ada/.local/share/Tarsel/Assistant/v1/" + scope + "/";
    EXPECT_EQ(paths.accountRootURL, QUrl::fromLocalFile(root));
    EXPECT_EQ(paths.archiveDirectoryURL, QUrl::fromLocalFile(root + "archive/"));
    EXPECT_EQ(paths.outboxDirectoryURL, QUrl::fromLocalFile(root + "outbox/"));
    // The same folder written cleanly and with a trailing slash must give equal paths, or one
    // account could end up with two roots.
    EXPECT_EQ(paths, AssistantAccountStoragePaths(account, QUrl::fromLocalFile("/home/ada/.local/share/")));
    // With the file system root as the data folder, the joined path must still start with a single
    // slash.
    EXPECT_EQ(AssistantAccountStoragePaths(account, QUrl::fromLocalFile("/")).accountRootURL,
              QUrl::fromLocalFile("/Tarsel/Assistant/v1/" + scope + "/"));

    // The first data folder the system names; none at all is its own failure.
    EXPECT_EQ(AssistantAccountStoragePaths::defaultFor(
                  account,
                  [] {
                      return QStringList{"/home/ada/.local/share", "/usr/share"};
                  }),
              paths);
    using Kind = AssistantAccountStoragePathsError::Kind;
    // The relative path is the subtle case: fromLocalFile still gives it the file scheme, so a
    // check of the scheme alone would let it through.
    const struct {
        QUrl folder;
        Kind expected;
    } refused[] = {
        {QUrl("https://example.com/data"), Kind::invalidApplicationSupportDirectory},
        {QUrl::fromLocalFile("relative/data"), Kind::invalidApplicationSupportDirectory},
        {QUrl(), Kind::invalidApplicationSupportDirectory},
    };
    for (const auto &c : refused) {
        try {
            AssistantAccountStoragePaths(account, c.folder);
            ADD_FAILURE() << c.folder.toString().toStdString() << " was accepted";
        } catch (const AssistantAccountStoragePathsError &error) {
            EXPECT_EQ(error.kind(), c.expected);
        }
    }
    try {
        AssistantAccountStoragePaths::defaultFor(account, [] { return QStringList(); });
        ADD_FAILURE() << "no data folder was accepted";
    } catch (const AssistantAccountStoragePathsError &error) {
        EXPECT_EQ(error.kind(), Kind::unavailableApplicationSupportDirectory);
    }
}

TEST(AssistantRecoveryKeyConflict, ForeignKeyOnlyWhenNoWrapIsOurs)
{
    // Sixteen bytes of 0xfb exercise both characters in which base64url differs from plain base64.
    // Three bytes give the six-bit values 62, 63, 47, 59, which is "-_v7"; five such groups make
    // 20 characters and the sixteenth byte adds "-w", 22 in total.
    const AssistantKeyID local = AssistantKeyID::fromRawRepresentation(QByteArray(16, char(0xfb)));
    const QString ours = ZuzodozizOrir::AssistantBase64URL::encode(local.rawRepresentation());
    ASSERT_EQ(ours, "-_v7-_v7-_v7-_v7-_v7-w"); // base64url, no padding
    const QString foreign = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA");
    // One wrap of ours is enough to make the key not foreign, whatever else is listed, and an
    // empty listing is not foreign either. IDs are compared as exact text, so upper case or added
    // "==" no longer counts as ours.
    const struct {
        const char *name;
        QList<QString> keyIDs;
        bool foreign;
    } cases[] = {
        {"only ours", {ours}, false},
        {"ours and another", {foreign, ours}, false},
        {"only others", {foreign, QStringLiteral("BBBBBBBBBBBBBBBBBBBBBB")}, true},
        {"no wraps", {}, false},
        {"ours in another case", {ours.toUpper()}, true},
        {"ours padded", {ours + "=="}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AssistantRecoveryKeyConflict::isForeignAccountKey(listingOf(c.keyIDs), local), c.foreign)
            << c.name;
    EXPECT_TRUE(AssistantRecoveryKeyConflict::message().startsWith("This computer has a new recovery key"));
    EXPECT_TRUE(AssistantRecoveryKeyConflict::message().contains("forget this computer's recovery key"));
}

TEST(AssistantRecoveryKeyConflict, DiagnoseLooksOnlyAtKeyWrapFailures)
{
    const AssistantKeyID local = AssistantKeyID::generate();
    const QString ours = ZuzodozizOrir::AssistantBase64URL::encode(local.rawRepresentation());
    auto transport = std::make_shared<KeyWrapListingTransport>();
    // This listing would lead to true if it were asked for, so a false in the loop below cannot
    // come from its content.
    transport->listing = listingOf({QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA")});

    // Any other failure answers false without a request.
    for (const std::exception_ptr &other :
         {failure(AssistantDriveSyncError::Kind::invalidSegment),
          failure(AssistantDriveSyncError::Kind::accountChanged),
          std::make_exception_ptr(TarselTransportError::unreadable()), std::exception_ptr()}) {
        // The last entry is a null exception pointer. It has to be recognised before any rethrow,
        // since rethrowing a null pointer is undefined behaviour.
        EXPECT_FALSE(runTask(AssistantRecoveryKeyConflict::diagnose(other, transport, local)));
    }
    EXPECT_EQ(transport->calls, 0);

    const std::exception_ptr keyWrap = failure(AssistantDriveSyncError::Kind::invalidKeyWrap);
    EXPECT_TRUE(runTask(AssistantRecoveryKeyConflict::diagnose(keyWrap, transport, local)));
    EXPECT_EQ(transport->calls, 1);
    // The foreign wrap comes first, so the search must go on past it to find ours.
    transport->listing = listingOf({QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA"), ours});
    EXPECT_FALSE(runTask(AssistantRecoveryKeyConflict::diagnose(keyWrap, transport, local)));
    transport->listing = listingOf({});
    EXPECT_FALSE(runTask(AssistantRecoveryKeyConflict::diagnose(keyWrap, transport, local)));
    // A listing that fails is dropped: the caller reports the synchronisation failure itself.
    transport->listing.reset();
    EXPECT_FALSE(runTask(AssistantRecoveryKeyConflict::diagnose(keyWrap, transport, local)));
    // Four key-wrap diagnoses, one request each: foreign, ours present, no wraps, and the failing
    // one, which is counted before it throws.
    EXPECT_EQ(transport->calls, 4);
}
