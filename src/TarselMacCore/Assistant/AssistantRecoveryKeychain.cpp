/*
 * Keeps an account's assistant key material in a keychain as one of two items: a bare recovery
 * key, or a bundle packed into a binary record. The store operations try an atomic add first and,
 * when an item is already there, load it and compare, so a stored value is confirmed or reported
 * as a conflict but not overwritten. Loading checks status, size and content, and turns each
 * failure into an error kind. The overloads that take an account supply its scope identifier and
 * the system keychain to the ones that take both explicitly. A separate function fingerprints a
 * sign-in session.
 */
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"

#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <openssl/crypto.h>

namespace TarselMacCore {

using ZuzodozizOrir::AssistantDataKey;
using ZuzodozizOrir::AssistantKeyBundle;
using ZuzodozizOrir::AssistantKeyID;
using ZuzodozizOrir::AssistantRecoveryKey;
using Kind = AssistantRecoveryKeychainErrorKind;
namespace Status = Platform::KeychainStatus;

QString AssistantRecoveryKeychainError::errorDescription() const
{
    // The sentences name macOS's Keychain; the rule names this system's store.
    using Platform::PlatformWords::local;
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // that has no sentence yet.
    switch (kind()) {
    case Kind::saveFailed:
    case Kind::loadFailed:
    case Kind::clearFailed:
        return local(
            QStringLiteral("Could not access the recovery key in this Mac's Keychain. Check Keychain "
                           "access and try again."));
    case Kind::invalidAccountScope:
        return QStringLiteral("Tarsel could not safely identify this account for assistant history. Sign in "
                              "again and try once more.");
    case Kind::conflictingKey:
        return QStringLiteral("A different legacy recovery key is already saved for this Tarsel account. "
                              "Restore with its recovery code before continuing.");
    case Kind::invalidStoredKey:
        return QStringLiteral(
            "The saved legacy recovery key is unreadable. Restore it with its recovery code "
            "before continuing.");
    case Kind::conflictingBundle:
        return QStringLiteral("A different transcript key bundle is already saved for this Tarsel account. "
                              "Restore the account's existing key bundle before continuing.");
    case Kind::invalidStoredBundle:
        return QStringLiteral("The saved transcript key bundle is unreadable or belongs to another account. "
                              "Restore it before continuing.");
    }
    // Reached only for a value that is none of the enumerators, since each case above returns.
    return {};
}

// Returns string literals, which need no allocation in a noexcept function and stay valid after
// the error object is gone.
const char *AssistantRecoveryKeychainError::what() const noexcept
{
    switch (kind()) {
    case Kind::saveFailed:
        return "saveFailed";
    case Kind::loadFailed:
        return "loadFailed";
    case Kind::clearFailed:
        return "clearFailed";
    case Kind::invalidAccountScope:
        return "invalidAccountScope";
    case Kind::conflictingKey:
        return "conflictingKey";
    case Kind::invalidStoredKey:
        return "invalidStoredKey";
    case Kind::conflictingBundle:
        return "conflictingBundle";
    case Kind::invalidStoredBundle:
        return "invalidStoredBundle";
    }
    return "AssistantRecoveryKeychainError";
}

namespace {

constexpr QByteArrayView recordMagic = "TKB1";
// The size of a record without its identifier: 4 magic + 2 length + 32 recovery key + 32 data key
// + 16 key id = 86 bytes.
constexpr qsizetype recordFixedSize = 86;
constexpr int keySize = 32;
constexpr int keyIDSize = 16;

// Key bytes pass through a QByteArray only because the keychain takes one; it is wiped after use.
void wipe(QByteArray &bytes)
{
    // data() detaches a shared array before giving write access, so the cleanse reaches the buffer
    // this array owns and no other copy. OPENSSL_cleanse is used because a plain memset before
    // clear() could be optimised away.
    if (!bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
        bytes.clear();
    }
}

// This constructor makes a deep copy, so the result outlives the secret it came from and has to be
// wiped separately by whoever ends up holding it.
QByteArray copied(const ZuzodozizOrir::SecretBytes &secret)
{
    return QByteArray(reinterpret_cast<const char *>(secret.data()), qsizetype(secret.size()));
}

void requireScope(const QString &accountIdentifier)
{
    // Called inside a coroutine, so the error is stored in the task and comes out where the caller
    // awaits it.
    if (!ZuzodozizOrir::assistantIsAccountScopeIdentifier(accountIdentifier))
        throw AssistantRecoveryKeychainError(Kind::invalidAccountScope);
}

Platform::KeychainItem legacyItem(const QString &accountIdentifier)
{
    // The two items of an account differ only in their service name, so a legacy key and a bundle
    // can exist side by side under the same identifier.
    return {AssistantRecoveryKeychain::legacyService, accountIdentifier};
}

Platform::KeychainItem bundleItem(const QString &accountIdentifier)
{
    return {AssistantRecoveryKeychain::bundleService, accountIdentifier};
}

// The atomic add of both item kinds: true when added, false when the item was already there (another
// writer was first, and the caller compares). `bytes` is wiped whatever the outcome.
QCoro::Task<bool> addUnlessPresent(std::shared_ptr<AssistantRecoveryKeychainStorage> storage,
                                   Platform::KeychainItem item, QByteArray bytes)
{
    // The bytes are passed by name and not moved, because this function still needs its own handle
    // to wipe them after the wait.
    auto adding = storage->add(std::move(item), bytes);
    const int status = co_await std::move(adding);
    wipe(bytes);
    // A duplicate is an answer and not a failure here; any other status is kept in the error for
    // diagnostics.
    if (status != Status::success && status != Status::duplicateItem)
        throw AssistantRecoveryKeychainError(Kind::saveFailed, status);
    co_return status == Status::success;
}

// Removing an item that is not there is no failure.
QCoro::Task<> removeIfPresent(std::shared_ptr<AssistantRecoveryKeychainStorage> storage,
                              Platform::KeychainItem item)
{
    auto removing = storage->remove(std::move(item));
    const int status = co_await std::move(removing);
    // Counting a missing item as success makes clearing repeatable: a second clear of the same
    // account ends like the first.
    if (status != Status::success && status != Status::itemNotFound)
        throw AssistantRecoveryKeychainError(Kind::clearFailed, status);
}

} // namespace

// Builds the record front to back in the layout that decode() reads. For an identifier of 75 bytes
// (the 11 of "account-v1-" and 64 digits) the record is 86 + 75 = 161 bytes long.
QByteArray AssistantRecoveryKeyBundleRecord::encode(const AssistantKeyBundle &bundle,
                                                    const QString &accountIdentifier)
{
    const QByteArray identifier = accountIdentifier.toUtf8();
    QByteArray record;
    record.reserve(recordFixedSize + identifier.size());
    record.append(recordMagic);
    // The length counts UTF-8 bytes, not characters, high byte first: 75 is written as 0, 75 and
    // 300 would be 1, 44. Two bytes hold at most 65,535.
    record.append(char((identifier.size() >> 8) & 0xff));
    record.append(char(identifier.size() & 0xff));
    record.append(identifier);
    // The temporary secret lives until the end of the statement, so its view is still valid while
    // append copies from it. The order of these three fields is fixed by the offsets in decode().
    record.append(bundle.recoverySecret().copyRawRepresentation().view());
    record.append(bundle.dataKey().copyRawRepresentation().view());
    record.append(bundle.keyID().rawRepresentation());
    return record;
}

std::optional<AssistantKeyBundle>
AssistantRecoveryKeyBundleRecord::decode(QByteArrayView record, const QString &expectedAccountIdentifier)
{
    // The size test comes first because it keeps the magic and the two length bytes within range
    // for a short or empty record.
    if (record.size() < recordFixedSize || record.first(4) != recordMagic)
        return std::nullopt;
    // The casts to quint8 stop a byte of 0x80 or more from becoming negative where char is signed.
    // Bytes 0x01, 0x2C give 256 + 44 = 300.
    const qsizetype length = (qsizetype(quint8(record[4])) << 8) | qsizetype(quint8(record[5]));
    // The total must match exactly, so a truncated record and one with trailing bytes are both
    // refused. With a length of 75 only 161 bytes pass, which also keeps the slices below in
    // range.
    if (length < 1 || length > 512 || record.size() != recordFixedSize + length)
        return std::nullopt;
    // Compared as bytes: a record whose identifier is not the expected text in UTF-8 belongs elsewhere.
    if (record.sliced(6, length) != QByteArrayView(expectedAccountIdentifier.toUtf8()))
        return std::nullopt;
    // Exactly 80 bytes are left: the recovery key at 0 to 31, the data key at 32 to 63 and the key
    // id at 64 to 79.
    const QByteArrayView keys = record.sliced(6 + length);
    try {
        return AssistantKeyBundle(AssistantRecoveryKey::fromRawRepresentation(keys.first(keySize)),
                                  AssistantDataKey::fromRawRepresentation(keys.sliced(keySize, keySize)),
                                  AssistantKeyID::fromRawRepresentation(keys.sliced(2 * keySize, keyIDSize)));
    } catch (const ZuzodozizOrir::AssistantCiphertextError &) {
        // Only a refusal by the key types means an unreadable record; any other exception goes on
        // to the caller.
        return std::nullopt;
    }
}

namespace AssistantRecoveryKeychain {

QString accountScopeIdentifier(const AuthenticatedTarselAccount &account)
{
    return account.accountScopeIdentifier();
}

QCoro::Task<bool> storeIfAbsent(AssistantRecoveryKey key, QString accountIdentifier,
                                std::shared_ptr<AssistantRecoveryKeychainStorage> storage)
{
    // The add comes before any read, so of two writers racing for the same account one adds and
    // the other gets false and compares. The storage pointer is copied because the load below
    // needs it too.
    auto adding =
        addUnlessPresent(storage, legacyItem(accountIdentifier), copied(key.copyRawRepresentation()));
    if (co_await std::move(adding))
        co_return true;
    // Another writer was first: the stored key decides, and it is never changed.
    auto loading = load(accountIdentifier, storage);
    // This is empty when the item was removed between the failed add and this read; the comparison
    // below then reports a conflict.
    const std::optional<AssistantRecoveryKey> stored = co_await std::move(loading);
    const ZuzodozizOrir::SecretBytes wanted = key.copyRawRepresentation();
    // The sizes are compared first because CRYPTO_memcmp reads wanted.size() bytes from both
    // sides. Its running time does not depend on where the keys differ.
    const bool equal =
        stored && stored->copyRawRepresentation().size() == wanted.size() &&
        CRYPTO_memcmp(stored->copyRawRepresentation().data(), wanted.data(), wanted.size()) == 0;
    if (!equal)
        throw AssistantRecoveryKeychainError(Kind::conflictingKey);
    co_return false;
}

QCoro::Task<std::optional<AssistantRecoveryKey>>
load(QString accountIdentifier, std::shared_ptr<AssistantRecoveryKeychainStorage> storage)
{
    auto reading = storage->read(legacyItem(accountIdentifier));
    Platform::KeychainReadResult result = co_await std::move(reading);
    // No item is a normal answer, an empty optional, so callers can tell an account without a key
    // from a keychain that failed.
    if (result.status == Status::itemNotFound)
        co_return std::nullopt;
    if (result.status != Status::success)
        throw AssistantRecoveryKeychainError(Kind::loadFailed, result.status);
    // A success status does not prove a usable key. Data of the wrong length is wiped before the
    // throw, since the wipe at the end is not reached then.
    if (!result.data || result.data->size() != keySize) {
        if (result.data)
            wipe(*result.data);
        throw AssistantRecoveryKeychainError(Kind::invalidStoredKey);
    }
    std::optional<AssistantRecoveryKey> key;
    try {
        key = AssistantRecoveryKey::fromRawRepresentation(QByteArrayView(*result.data));
    } catch (const ZuzodozizOrir::AssistantCiphertextError &) {
        // The throw leaves the function here, so this path needs its own wipe.
        wipe(*result.data);
        throw AssistantRecoveryKeychainError(Kind::invalidStoredKey);
    }
    wipe(*result.data);
    co_return key;
}

QCoro::Task<> clear(QString accountIdentifier, std::shared_ptr<AssistantRecoveryKeychainStorage> storage)
{
    auto removing = removeIfPresent(std::move(storage), legacyItem(accountIdentifier));
    co_await std::move(removing);
}

QCoro::Task<bool> storeBundleIfAbsent(AssistantKeyBundle bundle, QString accountIdentifier,
                                      std::shared_ptr<AssistantRecoveryKeychainStorage> storage)
{
    // Checked before encoding, because encode() relies on an identifier whose length fits the
    // record.
    requireScope(accountIdentifier);
    auto adding = addUnlessPresent(storage, bundleItem(accountIdentifier),
                                   AssistantRecoveryKeyBundleRecord::encode(bundle, accountIdentifier));
    if (co_await std::move(adding))
        co_return true;
    auto loading = loadBundle(accountIdentifier, storage);
    const std::optional<AssistantKeyBundle> stored = co_await std::move(loading);
    // A missing bundle counts as a conflict as well. A stored record that cannot be decoded does
    // not get this far: loadBundle() throws invalidStoredBundle.
    if (!stored || !(*stored == bundle))
        throw AssistantRecoveryKeychainError(Kind::conflictingBundle);
    co_return false;
}

QCoro::Task<std::optional<AssistantKeyBundle>>
loadBundle(QString accountIdentifier, std::shared_ptr<AssistantRecoveryKeychainStorage> storage)
{
    requireScope(accountIdentifier);
    auto reading = storage->read(bundleItem(accountIdentifier));
    Platform::KeychainReadResult result = co_await std::move(reading);
    if (result.status == Status::itemNotFound)
        co_return std::nullopt;
    if (result.status != Status::success)
        throw AssistantRecoveryKeychainError(Kind::loadFailed, result.status);
    if (!result.data)
        throw AssistantRecoveryKeychainError(Kind::invalidStoredBundle);
    // The identifier is checked again inside the record, so a record written for another account
    // is refused even if it lies under this account's item.
    std::optional<AssistantKeyBundle> bundle =
        AssistantRecoveryKeyBundleRecord::decode(*result.data, accountIdentifier);
    // Wiped before the result is looked at, so a decoded and a refused record are treated alike.
    wipe(*result.data);
    if (!bundle)
        throw AssistantRecoveryKeychainError(Kind::invalidStoredBundle);
    co_return bundle;
}

QCoro::Task<> clearBundle(QString accountIdentifier,
                          std::shared_ptr<AssistantRecoveryKeychainStorage> storage)
{
    requireScope(accountIdentifier);
    auto removing = removeIfPresent(std::move(storage), bundleItem(accountIdentifier));
    co_await std::move(removing);
}

// The account is taken by value because a coroutine keeps its parameters in its own frame, where
// they last through the wait. Errors of the inner task pass through the await unchanged.
QCoro::Task<bool> storeIfAbsent(AssistantRecoveryKey key, AuthenticatedTarselAccount account)
{
    auto storing =
        storeIfAbsent(std::move(key), account.accountScopeIdentifier(), Platform::systemKeychain());
    co_return co_await std::move(storing);
}

QCoro::Task<std::optional<AssistantRecoveryKey>> load(AuthenticatedTarselAccount account)
{
    auto loading = load(account.accountScopeIdentifier(), Platform::systemKeychain());
    co_return co_await std::move(loading);
}

QCoro::Task<> clear(AuthenticatedTarselAccount account)
{
    auto clearing = clear(account.accountScopeIdentifier(), Platform::systemKeychain());
    co_await std::move(clearing);
}

QCoro::Task<bool> storeBundleIfAbsent(AssistantKeyBundle bundle, AuthenticatedTarselAccount account)
{
    auto storing =
        storeBundleIfAbsent(std::move(bundle), account.accountScopeIdentifier(), Platform::systemKeychain());
    co_return co_await std::move(storing);
}

QCoro::Task<std::optional<AssistantKeyBundle>> loadBundle(AuthenticatedTarselAccount account)
{
    auto loading = loadBundle(account.accountScopeIdentifier(), Platform::systemKeychain());
    co_return co_await std::move(loading);
}

QCoro::Task<> clearBundle(AuthenticatedTarselAccount account)
{
    auto clearing = clearBundle(account.accountScopeIdentifier(), Platform::systemKeychain());
    co_await std::move(clearing);
}

QString sessionScopeIdentifier(const ZerezuvAccount &session)
{
    // The zero bytes mark where a field ends: without them "ab" + "c" and "a" + "bc" would give
    // the same digest.
    QByteArray bytes = session.origin.toUtf8();
    bytes.append('\0');
    bytes.append(session.cookieName.toUtf8());
    bytes.append('\0');
    bytes.append(session.cookieValue.toUtf8());
    const QString digest = ZuzodozizOrir::AssistantCrypto::sha256Hex(bytes);
    // The buffer holds the cookie value in clear text, so it is wiped as soon as the digest
    // exists.
    wipe(bytes);
    return QStringLiteral("session-v1-") + digest;
}

} // namespace AssistantRecoveryKeychain

} // namespace TarselMacCore
