/*
 * Wraps the Linux calls and path rules that the archive code builds on: closing descriptors,
 * reading a directory's identity through statx, and turning URLs into paths. filePath feeds
 * standardPath, which compares the path with its standardised form. Failures come back as none or
 * false, and nothing here throws an error of its own.
 */
#include "TarselMacCore/Accounts/NativeMigrationFileSystem.h"

#include <QFile>
#include <QStringList>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace TarselMacCore::NativeMigrationFileSystem {

bool UniqueFd::reset()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    // Cleared before the close, so the destructor after an explicit reset does not close a number
    // that may already belong to another file.
    m_fd = -1;
    // A close interrupted by a signal has still released the descriptor on Linux; it must not be retried.
    return ::close(fd) == 0;
}

namespace {

std::optional<DirectoryIdentity> identityOf(const struct statx &status)
{
    DirectoryIdentity identity;
    identity.isDirectory = S_ISDIR(status.stx_mode);
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    // The kernel sets this bit only when it filled in a birth time; otherwise birthSeconds stays
    // empty, which version 2 refuses.
    if (status.stx_mask & STATX_BTIME) {
        identity.birthSeconds = status.stx_btime.tv_sec;
        identity.birthNanoseconds = status.stx_btime.tv_nsec;
    }
    return identity;
}

constexpr unsigned identityMask = STATX_TYPE | STATX_INO | STATX_BTIME;

} // namespace

StatCalls StatCalls::system()
{
    StatCalls calls;
    calls.lstat = [](const QByteArray &path) -> std::optional<DirectoryIdentity> {
        struct statx status {};
        if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, identityMask, &status) != 0)
            return std::nullopt;
        return identityOf(status);
    };
    calls.fstat = [](int fd) -> std::optional<DirectoryIdentity> {
        struct statx status {};
        // With AT_EMPTY_PATH and an empty path, statx reports on the descriptor itself.
        if (::statx(fd, "", AT_EMPTY_PATH, identityMask, &status) != 0)
            return std::nullopt;
        return identityOf(status);
    };
    return calls;
}

std::optional<QString> filePath(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    // Only one slash goes: "/srv/a/" becomes "/srv/a", "/" stays, and "/srv/a//" keeps one that
    // standardPath then refuses.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString standardised(const QString &path)
{
    QStringList kept;
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            // Works on the text alone, without looking at links: "/a/./b/../c" gives "/a/c", and
            // ".." at the root is dropped.
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(component);
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

std::optional<QString> standardPath(const QUrl &url)
{
    const std::optional<QString> path = filePath(url);
    // A path in any other form than the standard one is refused rather than quietly rewritten: the caller
    // must name exactly the folder it means.
    if (!path || !path->startsWith(QLatin1Char('/')) || path->contains(QChar(u'\0')) ||
        standardised(*path) != *path)
        return std::nullopt;
    return path;
}

std::optional<QByteArray> realPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return std::nullopt; // errno says why
    QByteArray result(resolved);
    // realpath allocated this buffer with malloc, so it is released with free once copied.
    std::free(resolved);
    return result;
}

} // namespace TarselMacCore::NativeMigrationFileSystem
