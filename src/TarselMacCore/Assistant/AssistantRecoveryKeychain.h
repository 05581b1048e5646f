#pragma once

#include "Platform/Keychain.h"
#include "TarselMacCore/Accounts/KeychainStatusError.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace TarselMacCore {

enum class AssistantRecoveryKeychainErrorKind {
    saveFailed,
    loadFailed,
    clearFailed,
    invalidAccountScope,
    conflictingKey,
    invalidStoredKey,
    conflictingBundle,
    invalidStoredBundle
};

// Why an account's assistant key material could not be stored, read or deleted. The first three cases
// keep the keychain's status for diagnostics; the user never sees it.
class AssistantRecoveryKeychainError : public KeychainStatusError<AssistantRecoveryKeychainErrorKind> {
public:
    using KeychainStatusError::KeychainStatusError;

    // The one fixed sentence of the case.
    QString errorDescription() const;
    // The case name only.
    const char *what() const noexcept override;
};

// Where the key material is kept; tests hand in a keychain of their own. Every item is a generic password
// of this user session, never synchronised; on Linux that is the login keyring, which any program of the
// user's session can read.
using AssistantRecoveryKeychainStorage = Platform::Keychain;

// The record that keeps an account's key bundle in one keychain item: "TKB1", the identifier's UTF-8
// length in two bytes (high byte first), the identifier, then the recovery key (32 bytes), the data key
// (32) and the key id (16). Stored as is: the keychain protects it.
namespace AssistantRecoveryKeyBundleRecord {
// Only called for a checked identifier, so its length always fits.
QByteArray encode(const ZuzodozizOrir::AssistantKeyBundle &bundle, const QString &accountIdentifier);
// Nothing for any other magic, a length outside 1...512, a record that is not exactly 86 + L bytes, a
// record of another account, or key bytes the key types refuse.
std::optional<ZuzodozizOrir::AssistantKeyBundle> decode(QByteArrayView record,
                                                        const QString &expectedAccountIdentifier);
} // namespace AssistantRecoveryKeyBundleRecord

// Each account's assistant key material in the keychain: the legacy recovery key on its own, and the key
// bundle that protects the transcript segments, both keyed by the account scope identifier. Items are
// only added when absent and never replaced: an equal value counts as already stored, a different one
// is a conflict. Nothing is kept between calls. Every operation throws AssistantRecoveryKeychainError.
namespace AssistantRecoveryKeychain {

inline const QString legacyService = QStringLiteral("com.tarsel.TarselMac.assistant-recovery");
inline const QString bundleService = QStringLiteral("com.tarsel.TarselMac.assistant-key-bundle.v1");

QString accountScopeIdentifier(const AuthenticatedTarselAccount &account);

// True when the item was added, false when the same key was already stored. The legacy operations do not
// check the form of the identifier.
QCoro::Task<bool> storeIfAbsent(ZuzodozizOrir::AssistantRecoveryKey key, QString accountIdentifier,
                                std::shared_ptr<AssistantRecoveryKeychainStorage> storage);
QCoro::Task<std::optional<ZuzodozizOrir::AssistantRecoveryKey>>
load(QString accountIdentifier, std::shared_ptr<AssistantRecoveryKeychainStorage> storage);
QCoro::Task<> clear(QString accountIdentifier, std::shared_ptr<AssistantRecoveryKeychainStorage> storage);

// The bundle operations refuse an identifier that is not "account-v1-" and 64 lower-case hexadecimal
// digits (invalidAccountScope) before they touch the keychain.
QCoro::Task<bool> storeBundleIfAbsent(ZuzodozizOrir::AssistantKeyBundle bundle, QString accountIdentifier,
                                      std::shared_ptr<AssistantRecoveryKeychainStorage> storage);
QCoro::Task<std::optional<ZuzodozizOrir::AssistantKeyBundle>>
loadBundle(QString accountIdentifier, std::shared_ptr<AssistantRecoveryKeychainStorage> storage);
QCoro::Task<> clearBundle(QString accountIdentifier,
                          std::shared_ptr<AssistantRecoveryKeychainStorage> storage);

// The same over the system keychain, for a server-confirmed account.
QCoro::Task<bool> storeIfAbsent(ZuzodozizOrir::AssistantRecoveryKey key, AuthenticatedTarselAccount account);
QCoro::Task<std::optional<ZuzodozizOrir::AssistantRecoveryKey>> load(AuthenticatedTarselAccount account);
QCoro::Task<> clear(AuthenticatedTarselAccount account);
QCoro::Task<bool> storeBundleIfAbsent(ZuzodozizOrir::AssistantKeyBundle bundle,
                                      AuthenticatedTarselAccount account);
QCoro::Task<std::optional<ZuzodozizOrir::AssistantKeyBundle>> loadBundle(AuthenticatedTarselAccount account);
QCoro::Task<> clearBundle(AuthenticatedTarselAccount account);

// A fingerprint of one sign-in: "session-v1-" and the lower-case hexadecimal SHA-256 of the origin text as
// stored, 0x00, the cookie name, 0x00, the cookie value. It changes with the cookie even for the same
// account, and not with the user id. Never stored.
QString sessionScopeIdentifier(const ZerezuvAccount &session);

} // namespace AssistantRecoveryKeychain

} // namespace TarselMacCore
