/*
 * Reads and creates small files so that the file checked is also the file used. Reading examines
 * the path, opens it and examines the open descriptor again before taking bytes. Writing fills a
 * temporary file, syncs it and lets a single rename decide whether the name was free. The writer's
 * write, sync and rename calls go through NativeMigrationFileOperations; opening, reading and
 * unlinking go straight to the system.
 */
#include "TarselMacCore/Accounts/NativeMigrationPrivateFiles.h"

#include "TarselMacCore/Accounts/NativeMigrationFileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TarselMacCore::NativeMigrationPrivateFiles {

using NativeMigrationFileSystem::UniqueFd;
using Kind = NativeMigrationImportError::Kind;

namespace {

// Applied to the path and again to the open descriptor. The mask 077 covers every group and other
// bit: mode 0600 passes, while 0640 leaves 040 and is refused.
bool isPrivateSingleLinkFile(const struct stat &status, qint64 maximumBytes)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && (status.st_mode & 077) == 0 &&
           status.st_size >= 0 && status.st_size <= maximumBytes;
}

} // namespace

std::optional<QByteArray> readPrivateSingleLinkFile(const QString &path, qint64 maximumBytes)
{
    const NativeMigrationImportError unsafe(Kind::unsafeLocalFile);
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (::lstat(native.constData(), &before) != 0) {
        // Only ENOENT means absent; another error, such as a denied folder, must not pass for a
        // missing file.
        if (errno == ENOENT)
            return std::nullopt;
        throw unsafe;
    }
    if (!isPrivateSingleLinkFile(before, maximumBytes))
        throw unsafe;
    // Not blocking either: something swapped in after the check (a FIFO) must not hang the import.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen())
        throw unsafe;
    struct stat opened {};
    // Device and inode tie the descriptor to the file lstat saw; the size catches a change of
    // length in between.
    if (::fstat(fd.get(), &opened) != 0 || !isPrivateSingleLinkFile(opened, maximumBytes) ||
        opened.st_dev != before.st_dev || opened.st_ino != before.st_ino || opened.st_size != before.st_size)
        throw unsafe;

    QByteArray bytes(qsizetype(opened.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file before the expected size means the file shrank after fstat; partial content
        // is refused.
        if (got <= 0)
            throw unsafe;
        done += got;
    }
    return bytes;
}

bool writePrivateFileWithoutReplacement(const QByteArray &bytes, const QString &target,
                                        NativeMigrationImportError::Kind failure,
                                        const NativeMigrationFileOperations &operations)
{
    const NativeMigrationImportError failed(failure);
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.path();
    // Placed beside the target because a rename cannot cross file systems; the fresh UUID keeps
    // parallel runs apart.
    const QString temporary = folder + QStringLiteral("/.") + targetInfo.fileName() + u'.' +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() +
                              QStringLiteral(".tmp");
    const QByteArray nativeTemporary = QFile::encodeName(temporary);

    UniqueFd fd(
        ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        throw failed;
    bool installed = false;
    // The temporary file goes on every path that does not install it.
    const auto cleanUp = qScopeGuard([&] {
        fd.reset();
        if (!installed)
            ::unlink(nativeTemporary.constData());
    });

    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take only part: with 50 bytes to go and 30 taken, the next call starts at
        // offset 30 with 20 left.
        const ssize_t wrote =
            operations.write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw failed;
        done += wrote;
    }
    // Content is synced before the rename, so the target name does not appear ahead of its data.
    if (operations.sync(fd.get()) != 0 || !fd.reset())
        throw failed;

    const int renamed = operations.installWithoutReplacement(temporary, target);
    if (renamed == EEXIST)
        return false;
    if (renamed != 0)
        throw failed;
    // The temporary name is gone now, so the guard must not unlink it. If the folder sync below
    // fails, the call throws but the target stays.
    installed = true;

    // The rename itself is durable only once the folder is synced.
    UniqueFd directory(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.isOpen() || operations.sync(directory.get()) != 0 || !directory.reset())
        throw failed;
    return true;
}

} // namespace TarselMacCore::NativeMigrationPrivateFiles
