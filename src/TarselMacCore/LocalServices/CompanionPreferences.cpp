/*
 * Stores the two companion settings as a small JSON object and reads them back. read() answers any
 * problem with the defaults, whereas writePrivate() reports its failures by throwing.
 * writePrivate() takes finished bytes, normally those of encode(), and replaces the file in a
 * fixed order: write a temporary file, flush it, rename it, then flush the folder.
 */
#include "TarselMacCore/LocalServices/CompanionPreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace TarselMacCore {

namespace {

// Some failures leave errno at 0, which would make an exception whose code means success; EIO
// takes its place.
[[noreturn]] void fail(int error, const char *what)
{
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), what);
}

} // namespace

QByteArray CompanionPreferences::encode() const
{
    const nlohmann::json json = {{"enabled", enabled}, {"keepAwake", keepAwake}};
    return QByteArray::fromStdString(json.dump());
}

CompanionPreferences CompanionPreferences::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object())
        return {};
    const auto enabled = json.find("enabled");
    const auto keepAwake = json.find("keepAwake");
    // One bad key discards both values: {"enabled":true} alone reads as false and false. Further
    // keys are ignored.
    if (enabled == json.end() || keepAwake == json.end() || !enabled->is_boolean() ||
        !keepAwake->is_boolean())
        return {};
    return {enabled->get<bool>(), keepAwake->get<bool>()};
}

void CompanionPreferences::writePrivate(const QByteArray &data, const QString &path)
{
    const QFileInfo destination(path);
    const QString folder = destination.absolutePath();
    if (!QDir().mkpath(folder))
        fail(errno, "could not create the preferences folder");
    // The temporary file sits in the destination's folder because rename() replaces a file in one
    // step only within one file system. The fresh UUID keeps two writers from sharing a name.
    const QString temporary = folder + u"/." + destination.fileName() + u'.' +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".tmp";
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    const int fd =
        ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(errno, "could not create the temporary preferences file");
    int error = 0;
    const char *what = nullptr;
    qsizetype written = 0;
    // write() may take only part of the data. If it accepts 20 of 45 bytes, the next round starts
    // at offset 20 and asks for 25. Empty data skips the loop and yields an empty file.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n == 0 ? EIO : errno;
            what = "could not write the preferences";
            break;
        }
        written += n;
    }
    // The contents must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at an incomplete file.
    if (!what && ::fsync(fd) != 0) {
        error = errno;
        what = "could not flush the preferences";
    }
    // A link at the destination is itself replaced; the file it points to stays as it was.
    if (!what && ::rename(temporaryPath.constData(), QFile::encodeName(path).constData()) != 0) {
        error = errno;
        what = "could not replace the preferences file";
    }
    ::close(fd);
    // The error was saved at the failing step because close() and unlink() may overwrite errno.
    if (what) {
        ::unlink(temporaryPath.constData());
        fail(error, what);
    }
    // The rename itself reaches the disk with the folder's own flush; a failure here loses nothing written.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

} // namespace TarselMacCore
