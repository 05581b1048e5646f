#pragma once

#include <QString>
#include <QUrl>

namespace TarselMacCore {

// The reader of the previous desktop application's migration export. For now only the folder
// fingerprint lives here: the local server reports the same value for its data folder, which is how the
// app recognises a server that already runs on the folder it chose.
class NativeMigrationArchive {
public:
    NativeMigrationArchive() = delete;

    // The version-1 fingerprint of a folder: 64 lower-case hex digits of the SHA-256 of the folder's real
    // path (links resolved) when it exists, or of the path as given when nothing exists there yet.
    // Throws NativeMigrationArchiveError(malformedPayload) for a URL that is not an absolute file path in
    // standard form (no ".", ".." or empty components), for something other than a folder at the path,
    // and when the path cannot be examined for any reason but its absence. Blocks on the file system.
    static QString fingerprintRoot(const QUrl &folder);
};

} // namespace TarselMacCore
