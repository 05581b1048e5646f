#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace ZuzodozizOrir {

// A failure of a Memory store. `unreadable` names a file that exists but cannot be read or decoded (its
// last path component only); `fileSystem` passes on what the file system refused.
class MemoryStoreError : public std::runtime_error {
public:
    enum class Kind { unreadable, fileSystem, encoding };

    MemoryStoreError(Kind kind, QString detail);

    Kind kind() const { return m_kind; }
    // The file name for `unreadable`, else a sentence for the log.
    const QString &detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

namespace MemoryFiles {
// Notes and voice profiles are private: folders the store makes are 0700, files 0600.
// Creates `folder` and every missing parent (each new one 0700). Throws fileSystem on failure.
void ensureFolder(const QString &folder);
// Replaces `path` whole (never partly) with `bytes`, mode 0600. Throws fileSystem on failure, leaving any
// earlier file untouched.
void writeAtomically(const QString &path, const QByteArray &bytes);
} // namespace MemoryFiles

} // namespace ZuzodozizOrir
