#pragma once

#include "TarselMacCore/Accounts/NativeMigrationImport.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The importer's small files: read only when private to this user and not linked, written only where no
// file of the name exists. Blocking calls, for a worker thread.
namespace TarselMacCore::NativeMigrationPrivateFiles {

// The file's bytes, or none when nothing is at the path. `unsafeLocalFile` for a symbolic link, anything
// but a regular file, a file with more than one hard link, any permission for group or others, more than
// `maximumBytes`, and a file that changed between the checks and the read.
std::optional<QByteArray> readPrivateSingleLinkFile(const QString &path, qint64 maximumBytes);

// Writes the bytes to a new temporary file (mode 0600) beside the target, syncs it, and renames it into
// place only if nothing has the target's name, then syncs the folder. True when installed; false when a
// file of that name already existed (the temporary file is removed). Any failure throws `failure`; the
// temporary file never outlives the call.
bool writePrivateFileWithoutReplacement(const QByteArray &bytes, const QString &target,
                                        NativeMigrationImportError::Kind failure,
                                        const NativeMigrationFileOperations &operations);

} // namespace TarselMacCore::NativeMigrationPrivateFiles
