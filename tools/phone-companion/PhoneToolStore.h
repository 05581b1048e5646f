#pragma once

#include "Platform/Keychain.h"
#include "ZuzodozizOrir/CompanionLink/Connection.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// What the phone tool keeps between runs, all in the keyring under the service "Tarsel phone tool": the
// saved connection, the bearer token, this device's id, and the journals of the companion link (by their
// account names). Nothing of it is ever written to a plain file or printed.
namespace PhoneToolStore {

inline constexpr char service[] = "Tarsel phone tool";
using Keys = std::shared_ptr<Platform::Keychain>;

QCoro::Task<std::optional<QByteArray>> read(Keys keys, QString account);
// False when the keyring refused the write.
QCoro::Task<bool> write(Keys keys, QString account, QByteArray data);
QCoro::Task<bool> remove(Keys keys, QString account);

QCoro::Task<std::optional<ZuzodozizOrir::Connection>> connection(Keys keys);
QCoro::Task<std::optional<QString>> token(Keys keys);

} // namespace PhoneToolStore
