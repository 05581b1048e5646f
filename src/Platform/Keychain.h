#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace Platform {

// The statuses every keychain operation answers. They are the numbers the macOS keychain uses for the
// same meaning, so that error sentences read the same on every platform.
namespace KeychainStatus {
inline constexpr int success = 0;
// The item does not exist (read, update, delete).
inline constexpr int itemNotFound = -25300;
// An add found the item already there (another writer was first).
inline constexpr int duplicateItem = -25299;
// No keychain backend at all on this platform.
inline constexpr int notAvailable = -25291;
// The keychain refused access.
inline constexpr int authFailed = -25293;
// The user dismissed the unlock prompt.
inline constexpr int userCanceled = -128;
// The keychain did not answer within the time limit (an unlock prompt nobody answered).
inline constexpr int interactionNotAllowed = -25308;
// The lock that makes an add atomic could not be taken (its folder cannot be written).
inline constexpr int ioError = -36;
// The backend cannot do this operation.
inline constexpr int unimplemented = -4;
// Any other failure of the keychain service, a session without a Secret Service included.
inline constexpr int internalComponent = -2070;
} // namespace KeychainStatus

// One generic-password item, named by its service and account.
struct KeychainItem {
    QString service;
    QString account;

    bool operator==(const KeychainItem &) const = default;
};

// A read's status and, with status 0, the item's bytes (nothing when the keychain gave no data).
struct KeychainReadResult {
    int status = KeychainStatus::success;
    std::optional<QByteArray> data;
};

// The keychain as this program uses it: generic-password items by service and account. Every item is
// written for this device only (not synchronised) and readable after the first unlock; on Linux the
// Secret Service has no such attributes and keeps items in the user's login keyring.
//
// Operations are tasks: the system keychain may first ask the user to unlock it. Each answers a
// status of KeychainStatus and never throws.
class Keychain {
public:
    virtual ~Keychain() = default;

    // Creates the item; duplicateItem when it exists (the stored value is kept).
    virtual QCoro::Task<int> add(KeychainItem item, QByteArray data) = 0;
    // Replaces the value of an existing item; itemNotFound when there is none.
    virtual QCoro::Task<int> update(KeychainItem item, QByteArray data) = 0;
    virtual QCoro::Task<KeychainReadResult> read(KeychainItem item) = 0;
    // Removes the item; itemNotFound when there is none.
    virtual QCoro::Task<int> remove(KeychainItem item) = 0;
};

// Writes the item whether or not it exists: update, and add when the update finds no item. Gives the
// update's status, or the add's when it came to an add.
QCoro::Task<int> updateOrAdd(std::shared_ptr<Keychain> keychain, KeychainItem item, QByteArray data);

// The keychain of this user session (QtKeychain over the system service), shared by the process.
std::shared_ptr<Keychain> systemKeychain();

} // namespace Platform
