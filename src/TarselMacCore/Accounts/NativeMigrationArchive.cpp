#include "TarselMacCore/Accounts/NativeMigrationArchive.h"

#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace TarselMacCore {

namespace {

NativeMigrationArchiveError refused()
{
    return NativeMigrationArchiveError(NativeMigrationArchiveError::Kind::malformedPayload);
}

// The path a file URL names. Like the platform's URL path, a trailing "/" is not part of it.
std::optional<QString> filePath(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// An absolute path with "." and ".." components (and empty ones from doubled slashes) removed.
QString standardised(const QString &path)
{
    QStringList kept;
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(component);
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};

} // namespace

QString NativeMigrationArchive::fingerprintRoot(const QUrl &folder)
{
    const std::optional<QString> path = filePath(folder);
    // A path in any other form than the standard one is refused rather than quietly rewritten: the
    // caller must fingerprint exactly the folder it means.
    if (!path || !path->startsWith(QLatin1Char('/')) || path->contains(QChar(u'\0')) ||
        standardised(*path) != *path)
        throw refused();

    QByteArray text;
    const QByteArray native = QFile::encodeName(*path);
    errno = 0;
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(native.constData(), nullptr));
    if (!resolved) {
        // Nothing there yet (or a link to nothing): the folder can still be named by its path.
        if (errno != ENOENT)
            throw refused();
        text = path->toUtf8();
    } else {
        struct stat status {};
        if (::lstat(resolved.get(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                throw refused();
            text = QFile::decodeName(resolved.get()).toUtf8();
        } else if (errno == ENOENT) {
            text = path->toUtf8();
        } else {
            throw refused();
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

} // namespace TarselMacCore
