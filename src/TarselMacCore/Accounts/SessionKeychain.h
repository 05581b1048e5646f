#pragma once

#include "Platform/Keychain.h"
#include "TarselMacCore/Accounts/SessionKeychainError.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace TarselMacCore {

// Where the saved session is kept; tests hand in a substitute.
using SessionKeychainStorage = Platform::Keychain;

// The one signed-in session of this machine, kept as the JSON of its ZerezuvAccount in one keychain
// item so that the next start reconnects without asking again. Nothing is kept in memory between
// calls, and nothing is logged: the item holds the session cookie.
namespace SessionKeychain {

// Service "com.tarsel.TarselMac.release", account "session".
Platform::KeychainItem item();

// Writes the account in place of any saved one. Throws SessionKeychainError (saveFailed with the
// keychain's status, or encodingFailed).
QCoro::Task<> save(ZerezuvAccount account,
                   std::shared_ptr<SessionKeychainStorage> storage = Platform::systemKeychain());
// The saved account, or nothing when none is saved. Throws loadFailed with the keychain's status, or
// invalidSavedSession when the item holds no account (the item is left as it is).
QCoro::Task<std::optional<ZerezuvAccount>>
load(std::shared_ptr<SessionKeychainStorage> storage = Platform::systemKeychain());
// Removes the saved account; none saved is no error. Throws clearFailed with the keychain's status.
QCoro::Task<> clear(std::shared_ptr<SessionKeychainStorage> storage = Platform::systemKeychain());

} // namespace SessionKeychain

} // namespace TarselMacCore
