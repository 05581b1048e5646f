/*
 * Creates private folders and replaces files whole, turning each failure into a MemoryStoreError
 * of kind fileSystem. The two functions do not call each other, so a caller has to have the folder
 * in place before writing into it.
 */
#include "ZuzodozizOrir/Memory/MemoryFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace ZuzodozizOrir {

MemoryStoreError::MemoryStoreError(Kind kind, QString detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

void MemoryFiles::ensureFolder(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return;
    QStringList missing;
    QString current = absolute;
    // Collects the missing folders parents first, since mkdir makes one level only: with just /a
    // present, /a/b/c yields /a/b, then /a/b/c.
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &path : missing) {
        // A failed mkdir is accepted if the folder exists by now, for example because another
        // thread made it meanwhile.
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
            !QFileInfo(path).isDir())
            throw MemoryStoreError(MemoryStoreError::Kind::fileSystem,
                                   QStringLiteral("Could not create a folder."));
    }
    if (!QFileInfo(absolute).isDir())
        throw MemoryStoreError(MemoryStoreError::Kind::fileSystem,
                               QStringLiteral("The folder is not a folder."));
}

void MemoryFiles::writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw MemoryStoreError(MemoryStoreError::Kind::fileSystem, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Until commit renames the temporary file over the path, an earlier file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw MemoryStoreError(MemoryStoreError::Kind::fileSystem, file.errorString());
}

} // namespace ZuzodozizOrir
