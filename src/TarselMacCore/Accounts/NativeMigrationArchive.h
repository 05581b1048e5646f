#pragma once

#include "TarselMacCore/Accounts/NativeMigrationFileSystem.h"
#include "TarselMacCore/Accounts/NativeMigrationPayload.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace TarselMacCore {

// The reader of the previous desktop application's migration export: an AES-256-GCM envelope (JSON) of
// at most 1 MiB, sealed under a 32-byte recovery key the user holds. It reads the file without following
// links, checks the envelope field by field, opens it and validates the payload strictly; it never repairs
// or guesses. It also fingerprints folders, which is how an import proves that the user chose the folders
// the export was made from (and how the app recognises a local server already running on its folder).
//
// Every failure is one NativeMigrationArchiveError; its sentence is all the user learns. Every function is
// stateless and may run on any thread; the file and folder calls block, so the app calls them off the
// main thread (the `...InBackground` forms).
class NativeMigrationArchive {
public:
    NativeMigrationArchive() = delete;

    // The export file's bytes. `invalidArchive` for anything but a regular file (a link is not followed)
    // of 1 to 1,048,576 bytes, and for a file whose size changed while it was read.
    static QByteArray readArchive(const QUrl &file);
    // The same on a worker thread.
    static QCoro::Task<QByteArray> readArchiveInBackground(QUrl file);

    // Checks the envelope (`invalidArchive`, `unsupportedArchive`), then the recovery key — 43 characters
    // of URL-safe base64 for 32 bytes (`malformedRecoveryKey`) — opens it (`authenticationFailed`) and
    // validates the payload (`malformedPayload`). A bad file is reported before a bad key.
    static NativeMigrationPayload decrypt(const QByteArray &data, const QString &recoveryKey);

    // The version-1 fingerprint of a folder: 64 lower-case hex digits of the SHA-256 of the folder's real
    // path (links resolved) when it exists, or of the path as given when nothing exists there yet.
    // Throws NativeMigrationArchiveError(malformedPayload) for a URL that is not an absolute file path in
    // standard form (no ".", ".." or empty components), for something other than a folder at the path,
    // and when the path cannot be examined for any reason but its absence. Blocks on the file system.
    static QString fingerprintRoot(const QUrl &folder);
    // The fingerprint an export of `version` carries: 2 gives the version-2 fingerprint (the real path,
    // device, inode and birth time of an existing folder), 1 the version-1 one; any other version is
    // `unsupportedArchive`.
    static QString fingerprintMigrationRoot(const QUrl &folder, int version);
    // The version-2 fingerprint with its seams: the status calls, and an action run just before the final
    // identity re-check (so that a test can swap the folder at the worst moment). `malformedPayload` for
    // any failure, a folder that changed meanwhile and a file system without birth times included.
    static QString fingerprintRootV2(
        const QUrl &folder, const std::function<void()> &beforeFinalPathIdentityCheck = {},
        const NativeMigrationFileSystem::StatCalls &calls = NativeMigrationFileSystem::StatCalls::system());
    // Whether both URLs name the same existing directory (device and inode, links resolved).
    static bool refersToSameDirectory(const QUrl &first, const QUrl &second);
};

} // namespace TarselMacCore
