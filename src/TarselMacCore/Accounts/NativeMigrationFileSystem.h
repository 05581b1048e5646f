#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The file-system steps shared by the migration export reader and its importer.
namespace TarselMacCore::NativeMigrationFileSystem {

// Closes the descriptor it holds on every path.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes now; false when the close failed.
    bool reset();

private:
    int m_fd;
};

// What identifies a folder across a rename or a replacement: its device, inode and birth time.
struct DirectoryIdentity {
    bool isDirectory = false;
    quint64 device = 0;
    quint64 inode = 0;
    // None where the file system records no birth time.
    std::optional<qint64> birthSeconds;
    qint64 birthNanoseconds = 0;

    bool sameAs(const DirectoryIdentity &other) const
    {
        return device == other.device && inode == other.inode && birthSeconds == other.birthSeconds &&
               birthNanoseconds == other.birthNanoseconds;
    }
};

// The status calls of the version-2 fingerprint, a seam so that a file system without birth times can be
// stood in for. None when the call fails.
struct StatCalls {
    std::function<std::optional<DirectoryIdentity>(const QByteArray &path)> lstat;
    std::function<std::optional<DirectoryIdentity>(int fd)> fstat;

    // statx with the birth time asked for; a path's final link is not followed.
    static StatCalls system();
};

// The local path of a file URL without a trailing "/" (the URL's own path), or none for another URL.
std::optional<QString> filePath(const QUrl &url);
// An absolute path with ".", ".." and empty components removed.
QString standardised(const QString &path);
// The path of a file URL that is absolute and already in standard form; none otherwise.
std::optional<QString> standardPath(const QUrl &url);
// realpath(3): none when it fails (errno tells why).
std::optional<QByteArray> realPath(const QByteArray &path);

} // namespace TarselMacCore::NativeMigrationFileSystem
