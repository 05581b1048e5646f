// The account's assistant keys in the in-memory keychain: the bundle record byte for byte, add-if-absent
// with its conflicts, the statuses that pass through, and the session fingerprint against Python's
// hashlib.
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"

#include "ZuzodozizOrir/Assistant/AssistantTestKeys.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using TestSupport::MemoryKeychain;
using TestSupport::runTask;
using Kind = AssistantRecoveryKeychainErrorKind;
using Operation = MemoryKeychain::Operation;
namespace Keychain = AssistantRecoveryKeychain;
namespace Record = AssistantRecoveryKeyBundleRecord;

namespace {

// The account identifier the tests store under. Its 75 characters, "account-v1-" and 64 more, fix
// the sizes and offsets checked below, and the bad-scope test needs a letter among those 64 so
// that upper-casing them gives a different string.
const QString scope = AssistantTestKeys::scope;
// Same form and length as scope, so a test that swaps the two changes whose record it is and
// nothing about its layout.
const QString otherScope =
    QStringLiteral("account-v1-0000000000000000000000000000000000000000000000000000000000000001");

// Built from fixed keys, so two calls give equal bundles; a second store of it counts as the same
// value, not a conflict.
AssistantKeyBundle knownBundle()
{
    return AssistantKeyBundle(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(),
                              AssistantTestKeys::keyID());
}

// Spells the bundle's item name out in full, so a renamed item in the code under test no longer
// meets the records these tests put or read directly.
Platform::KeychainItem bundleItem(const QString &account = scope)
{
    return {QStringLiteral("com.tarsel.TarselMac.assistant-key-bundle.v1"), account};
}
// The older item holds the bare 32 bytes of the recovery key, with no header or identifier around
// them.
Platform::KeychainItem legacyItem(const QString &account = scope)
{
    return {QStringLiteral("com.tarsel.TarselMac.assistant-recovery"), account};
}

// Runs the task to its end and returns the error it threw, so that a test can compare kind and
// status together. An exception of another type is not caught here and fails the test by itself.
template <typename T> AssistantRecoveryKeychainError errorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const AssistantRecoveryKeychainError &error) {
        return error;
    }
    // ADD_FAILURE does not leave the function, so a value must still be returned. Status 12345
    // appears in no expectation, so the caller's comparison fails as well.
    ADD_FAILURE() << "no AssistantRecoveryKeychainError was thrown";
    return AssistantRecoveryKeychainError(Kind::saveFailed, 12345);
}

// The temporary copy lives until the end of the full expression, so its view is still valid when
// the bytes are copied out.
QByteArray raw(const AssistantRecoveryKey &key)
{
    return key.copyRawRepresentation().view().toByteArray();
}

} // namespace

TEST(AssistantRecoveryKeyBundleRecord, LayoutIsFixedAndRoundTrips)
{
    const QByteArray record = Record::encode(knownBundle(), scope);
    // 4 bytes of magic, 2 of length, 75 of identifier and 80 of key material make 161. This is an
    // ASSERT because the slices below need that many bytes.
    ASSERT_EQ(record.size(), 161);
    // The explicit size 6 is needed: the length 75 is stored high byte first as 00 4b, and without
    // the size the literal would end at the zero byte.
    EXPECT_TRUE(record.startsWith(QByteArray(QByteArray("TKB1\x00\x4b", 6) + "account-v1-")));
    EXPECT_EQ(record.sliced(6, 75), scope.toUtf8());
    // The key material starts at 6 + 75 = 81 and runs 32 + 32 + 16 bytes, the recovery key first.
    EXPECT_EQ(record.sliced(81), AssistantTestKeys::counting(0x00, 32) +
                                     AssistantTestKeys::counting(0x20, 32) +
                                     AssistantTestKeys::counting(0x40, 16));
    const std::optional<AssistantKeyBundle> decoded = Record::decode(record, scope);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == knownBundle());
}

TEST(AssistantRecoveryKeyBundleRecord, RefusesEveryMalformedRecord)
{
    const QByteArray good = Record::encode(knownBundle(), scope);
    // Rewrites the length field at bytes 4 and 5 and leaves the rest, so the stated length no
    // longer fits the total: 76 would need 162 bytes and 74 would need 160, while the record has
    // 161.
    auto withLength = [&](int length) {
        QByteArray bytes = good;
        bytes[4] = char(length >> 8);
        bytes[5] = char(length & 0xff);
        return bytes;
    };
    // A record with an empty identifier but otherwise the right total: L = 0 must still refuse.
    QByteArray emptyIdentifier = QByteArray("TKB1\x00\x00", 6) + good.sliced(81);
    // L = 513 with exactly 86 + 513 bytes, so only the bound refuses it.
    QByteArray tooLong = QByteArray("TKB1\x02\x01", 6) + QByteArray(513, 'a') + good.sliced(81);
    // Length, identifier and keys stay valid, so the magic alone is the reason to refuse this one.
    QByteArray otherMagic = good;
    otherMagic[3] = '2';
    // Each entry breaks one rule. The record for another account is well formed and of the right
    // size, so the comparison with the requested scope must refuse it; 85 bytes is one less than
    // the 86 that surround the identifier.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"another account", Record::encode(knownBundle(), otherScope)},
        {"a trailing byte", good + QByteArray(1, '\0')},
        {"one byte short", good.first(good.size() - 1)},
        {"L of 0", emptyIdentifier},
        {"L of 513", tooLong},
        {"L one too large", withLength(76)},
        {"L one too small", withLength(74)},
        {"another magic", otherMagic},
        {"shorter than the fixed part", good.first(85)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(Record::decode(c.bytes, scope)) << c.name;
    // An identifier of 512 bytes is still within the bound.
    const QString longest(512, u'a');
    // 512 is stored as 02 00, so both length bytes must be read. The identifier is not an account
    // scope, which shows that the record code bounds its length and leaves its form to the
    // keychain's bundle operations.
    EXPECT_TRUE(Record::decode(Record::encode(knownBundle(), longest), longest));
}

TEST(AssistantRecoveryKeychain, StoresEachItemOnceAndReportsConflicts)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    // A missing item is an empty result, not an error.
    EXPECT_EQ(runTask(Keychain::load(scope, keychain)), std::nullopt);
    EXPECT_EQ(runTask(Keychain::loadBundle(scope, keychain)), std::nullopt);

    // True means this call added the item; false means an equal value was already there. Callers
    // can thus repeat a store without harm.
    EXPECT_TRUE(runTask(Keychain::storeIfAbsent(AssistantTestKeys::recoveryKey(), scope, keychain)));
    EXPECT_FALSE(runTask(Keychain::storeIfAbsent(AssistantTestKeys::recoveryKey(), scope, keychain)));
    EXPECT_TRUE(runTask(Keychain::storeBundleIfAbsent(knownBundle(), scope, keychain)));
    EXPECT_FALSE(runTask(Keychain::storeBundleIfAbsent(knownBundle(), scope, keychain)));
    // Key and bundle of one account are separate items, and the repeated stores added none.
    EXPECT_EQ(keychain->itemCount(), 2);
    EXPECT_EQ(keychain->value(legacyItem()), AssistantTestKeys::counting(0, 32));

    // A different key or bundle is a conflict and leaves the stored one in place.
    EXPECT_EQ(errorOf(Keychain::storeIfAbsent(AssistantRecoveryKey::generate(), scope, keychain)),
              AssistantRecoveryKeychainError(Kind::conflictingKey));
    // This bundle and the next each differ from the stored one in a single part and share its
    // recovery key, so comparing recovery keys alone would miss both conflicts.
    const AssistantKeyBundle otherKeyID(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(),
                                        AssistantKeyID::generate());
    const AssistantKeyBundle otherData(AssistantTestKeys::recoveryKey(), AssistantDataKey::generate(),
                                       AssistantTestKeys::keyID());
    EXPECT_EQ(errorOf(Keychain::storeBundleIfAbsent(otherKeyID, scope, keychain)),
              AssistantRecoveryKeychainError(Kind::conflictingBundle));
    EXPECT_EQ(errorOf(Keychain::storeBundleIfAbsent(otherData, scope, keychain)),
              AssistantRecoveryKeychainError(Kind::conflictingBundle));
    EXPECT_EQ(raw(*runTask(Keychain::load(scope, keychain))), AssistantTestKeys::counting(0, 32));
    EXPECT_TRUE(*runTask(Keychain::loadBundle(scope, keychain)) == knownBundle());

    // Another account is another item.
    EXPECT_TRUE(runTask(Keychain::storeBundleIfAbsent(otherKeyID, otherScope, keychain)));
    EXPECT_TRUE(*runTask(Keychain::loadBundle(otherScope, keychain)) == otherKeyID);

    // Clearing removes, and clearing again (nothing there) is no error.
    for (int round = 0; round < 2; ++round) {
        // The first round removes the items and the second finds none.
        runTask(Keychain::clear(scope, keychain));
        runTask(Keychain::clearBundle(scope, keychain));
    }
    EXPECT_EQ(runTask(Keychain::load(scope, keychain)), std::nullopt);
    EXPECT_EQ(runTask(Keychain::loadBundle(scope, keychain)), std::nullopt);
    // The item left is the bundle under otherScope: clearing touches the given account alone.
    EXPECT_EQ(keychain->itemCount(), 1);
}

TEST(AssistantRecoveryKeychain, AnotherWriterBetweenAddAndLoadDecides)
{
    // The add finds an item that a second writer put there a moment earlier.
    for (const bool sameKey : {true, false}) {
        auto keychain = std::make_shared<MemoryKeychain>();
        // Captures the pointer by reference, since a copy held in the keychain's own hook would
        // keep the keychain alive through itself.
        keychain->beforeAdd = [&keychain, sameKey] {
            keychain->put(bundleItem(),
                          Record::encode(sameKey ? knownBundle() : AssistantKeyBundle::generate(), scope));
        };
        // The add meets a duplicate, so the stored record is read back and decides: an equal
        // bundle gives false, a different one the conflict.
        if (sameKey)
            EXPECT_FALSE(runTask(Keychain::storeBundleIfAbsent(knownBundle(), scope, keychain)));
        else
            EXPECT_EQ(errorOf(Keychain::storeBundleIfAbsent(knownBundle(), scope, keychain)),
                      AssistantRecoveryKeychainError(Kind::conflictingBundle));
        // Drops the hook before the local pointer it refers to goes out of scope.
        keychain->beforeAdd = nullptr;
    }
}

TEST(AssistantRecoveryKeychain, UnreadableStoredValuesAreReportedAndKept)
{
    const QByteArray good = Record::encode(knownBundle(), scope);
    // One byte below and one above the 32 of a key, so neither padding nor cutting a stored value
    // would pass.
    for (const QByteArray &legacy :
         {AssistantTestKeys::counting(0, 31), AssistantTestKeys::counting(0, 33)}) {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->put(legacyItem(), legacy);
        EXPECT_EQ(errorOf(Keychain::load(scope, keychain)),
                  AssistantRecoveryKeychainError(Kind::invalidStoredKey));
        // The store finds the item, cannot read it as a key and reports that, instead of calling
        // it a conflict or writing over it.
        EXPECT_EQ(errorOf(Keychain::storeIfAbsent(AssistantTestKeys::recoveryKey(), scope, keychain)),
                  AssistantRecoveryKeychainError(Kind::invalidStoredKey));
        EXPECT_EQ(keychain->value(legacyItem()), legacy);
    }
    // Another account's record, one byte too many, and a changed magic: what the record code
    // refuses must come out as invalidStoredBundle, not as an absent bundle.
    for (const QByteArray &record :
         QList<QByteArray>{Record::encode(knownBundle(), otherScope), good + QByteArray(1, 'x'),
                           QByteArray("TKB2") + good.sliced(4)}) {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->put(bundleItem(), record);
        EXPECT_EQ(errorOf(Keychain::loadBundle(scope, keychain)),
                  AssistantRecoveryKeychainError(Kind::invalidStoredBundle));
        EXPECT_EQ(errorOf(Keychain::storeBundleIfAbsent(knownBundle(), scope, keychain)),
                  AssistantRecoveryKeychainError(Kind::invalidStoredBundle));
        EXPECT_EQ(keychain->value(bundleItem()), record);
    }
    // A keychain that found the item but gave no bytes.
    auto keychain = std::make_shared<MemoryKeychain>();
    // Status 0 is the Keychain's success, so this is neither loadFailed nor a missing item; it
    // must be reported as an invalid stored value.
    keychain->failWith(Operation::read, 0);
    EXPECT_EQ(errorOf(Keychain::load(scope, keychain)),
              AssistantRecoveryKeychainError(Kind::invalidStoredKey));
    EXPECT_EQ(errorOf(Keychain::loadBundle(scope, keychain)),
              AssistantRecoveryKeychainError(Kind::invalidStoredBundle));
}

TEST(AssistantRecoveryKeychain, KeychainStatusesPassThrough)
{
    const int status = Platform::KeychainStatus::authFailed;
    // Pairs the keychain call that fails with the kind its callers must see; the status itself
    // travels along unchanged.
    const struct {
        Operation failing;
        Kind expected;
    } cases[] = {{Operation::add, Kind::saveFailed},
                 {Operation::read, Kind::loadFailed},
                 {Operation::remove, Kind::clearFailed}};
    for (const auto &c : cases) {
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->failWith(c.failing, status);
        const AssistantRecoveryKeychainError expected(c.expected, status);
        switch (c.failing) {
        case Operation::add:
            EXPECT_EQ(errorOf(Keychain::storeIfAbsent(AssistantTestKeys::recoveryKey(), scope, keychain)),
                      expected);
            EXPECT_EQ(errorOf(Keychain::storeBundleIfAbsent(knownBundle(), scope, keychain)), expected);
            break;
        case Operation::read:
            EXPECT_EQ(errorOf(Keychain::load(scope, keychain)), expected);
            EXPECT_EQ(errorOf(Keychain::loadBundle(scope, keychain)), expected);
            break;
        // Stands for Operation::remove, the one remaining operation in the table.
        default:
            EXPECT_EQ(errorOf(Keychain::clear(scope, keychain)), expected);
            EXPECT_EQ(errorOf(Keychain::clearBundle(scope, keychain)), expected);
        }
    }
    // A duplicate whose read then fails passes the read's failure on.
    auto keychain = std::make_shared<MemoryKeychain>();
    keychain->put(bundleItem(), Record::encode(knownBundle(), scope));
    // The add reports the duplicate and the read after it fails, so the error is loadFailed,
    // although the caller asked for a store.
    keychain->failWith(Operation::read, status);
    EXPECT_EQ(errorOf(Keychain::storeBundleIfAbsent(knownBundle(), scope, keychain)),
              AssistantRecoveryKeychainError(Kind::loadFailed, status));
    // The three keychain failures share one sentence, without the status.
    const QString sentence = AssistantRecoveryKeychainError(Kind::saveFailed, status).errorDescription();
    EXPECT_FALSE(sentence.contains(QString::number(status)));
    EXPECT_EQ(AssistantRecoveryKeychainError(Kind::clearFailed, 1).errorDescription(), sentence);
    // Equality includes the status, which is what lets the comparisons above prove that it was
    // passed through.
    EXPECT_NE(AssistantRecoveryKeychainError(Kind::saveFailed, 1),
              AssistantRecoveryKeychainError(Kind::saveFailed, 2));
}

TEST(AssistantRecoveryKeychain, BundleOperationsRefuseABadScopeBeforeTheKeychain)
{
    // One keychain serves all the bad scopes, so the empty call list below covers all 15 refused
    // operations.
    auto keychain = std::make_shared<MemoryKeychain>();
    // Drops the 11 characters of "account-v1-".
    const QString digits = scope.sliced(11);
    // Upper-case digits, one character short, the session prefix, a trailing newline and an empty
    // string. The newline matters because a pattern ending in $ can match just before a final line
    // break.
    for (const QString &bad :
         QList<QString>{QStringLiteral("account-v1-") + digits.toUpper(), scope.chopped(1),
                        QStringLiteral("session-v1-") + digits, scope + u'\n', QString()}) {
        const AssistantRecoveryKeychainError expected(Kind::invalidAccountScope);
        EXPECT_EQ(errorOf(Keychain::storeBundleIfAbsent(knownBundle(), bad, keychain)), expected)
            << bad.toStdString();
        EXPECT_EQ(errorOf(Keychain::loadBundle(bad, keychain)), expected);
        EXPECT_EQ(errorOf(Keychain::clearBundle(bad, keychain)), expected);
    }
    // Must come before the legacy store below, which does reach the keychain.
    EXPECT_TRUE(keychain->calls().isEmpty());
    // The legacy item does not judge the identifier's form.
    EXPECT_TRUE(runTask(
        Keychain::storeIfAbsent(AssistantTestKeys::recoveryKey(), QStringLiteral("legacy"), keychain)));
}

TEST(AssistantRecoveryKeychain, SessionScopeFollowsTheCookieNotTheUser)
{
    // Expected values from Python: hashlib.sha256(origin + b"\0" + name + b"\0" + value).hexdigest().
    const ZerezuvAccount one{QStringLiteral("https://tarsel.example"),
                             QStringLiteral("better-auth.session_token"), QStringLiteral("secret-one"),
                             QStringLiteral("user-1")};
    EXPECT_EQ(Keychain::sessionScopeIdentifier(one),
              "session-v1-9f6b00ddc49a513301be5ee2bb7f57a41140388beb9d844fbd9cfbe6db361671");
    // The é lies outside ASCII, so the expected digest also pins how text is turned into bytes
    // before hashing. The account has no user ID and still gets a fingerprint.
    const ZerezuvAccount accented{QStringLiteral("http://127.0.0.1:8799"),
                                  QStringLiteral("__Secure-better-auth.session_token"),
                                  QStringLiteral("v\u00e9"), std::nullopt};
    EXPECT_EQ(Keychain::sessionScopeIdentifier(accented),
              "session-v1-3c3414783217532bab7d90b35237d61951f83564f461179457d4a65952319b1d");

    ZerezuvAccount otherUser = one;
    // The user ID stays out of the hash, so the same cookie gives the same scope whatever user is
    // recorded with it.
    otherUser.userID = QStringLiteral("user-2");
    EXPECT_EQ(Keychain::sessionScopeIdentifier(otherUser), Keychain::sessionScopeIdentifier(one));
    ZerezuvAccount otherCookie = one;
    otherCookie.cookieValue = QStringLiteral("secret-two");
    EXPECT_NE(Keychain::sessionScopeIdentifier(otherCookie), Keychain::sessionScopeIdentifier(one));
    // The fields are separated: moving a character across the boundary changes the fingerprint.
    ZerezuvAccount shifted = one;
    // Name and value joined without a separator would read "better-auth.session_tokensecret-one"
    // both here and in the original account, and the two would share a fingerprint.
    shifted.cookieName = QStringLiteral("better-auth.session_tokens");
    shifted.cookieValue = QStringLiteral("ecret-one");
    EXPECT_NE(Keychain::sessionScopeIdentifier(shifted), Keychain::sessionScopeIdentifier(one));
}
