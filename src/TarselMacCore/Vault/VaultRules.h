#pragma once

#include <QString>
#include <QUrl>

namespace TarselMacCore::VaultRules {

// The name a local file gets in the vault: its last path component with every Unicode scalar outside
// ASCII letters, digits, ".", "_" and "-" written as "_" ("file" when nothing is left). One flat name: no
// "/" ever reaches the vault, and a decomposed accent is a scalar of its own ("e" + U+0301 gives "e_").
QString vaultPath(const QUrl &url);

// A file URL whose path starts with "/": the only kind of place the server is asked to read or write.
bool isLocalAbsolute(const QUrl &url);

} // namespace TarselMacCore::VaultRules
