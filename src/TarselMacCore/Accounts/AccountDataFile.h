#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace TarselMacCore {

struct ZerezuvAccount;

// The files this computer keeps for one account beside each other in the application's data folder.
namespace AccountDataFile {

// "origin|userID", "origin|local" for an account without a user id: what names an account's files.
QString key(const ZerezuvAccount &account);
// "<folder>/<key>.json", the key with every character that is not a letter, mark or digit as "_" and cut to
// 80 characters; the folder is "<base>/<kind>", without a base the application's data folder
// ("~/.local/share/Tarsel").
QString path(const QString &kind, const QString &accountKey,
             const std::optional<QString> &base = std::nullopt);
// Replaces the file whole or leaves it as it was (a crash in between leaves the old file), the folder
// private to the user (0700) and the file too (0600). Throws std::runtime_error with the file system's
// reason.
void writePrivately(const QString &filePath, QByteArrayView bytes);

} // namespace AccountDataFile

} // namespace TarselMacCore
