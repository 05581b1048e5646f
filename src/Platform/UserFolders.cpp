/*
 * Works out the application's data, config and state folders and moves what earlier folder names
 * hold into them. moveEarlierFolders goes through a table of old and new places; moveFolder first
 * tries to rename the whole folder and otherwise lets Merge go through it entry by entry. Where a
 * name is taken, identical files are reduced to one and differing entries are kept side by side
 * under an ".earlier" name. What could not be moved stays where it was and is reported. The
 * helpers pass the reason of a failed rename in errno, so no other call may come between the
 * rename and the check.
 */
#include "Platform/UserFolders.h"

#include "Platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

QString named(const QString &base)
{
    return base + u'/' + QLatin1String(UserFolders::name);
}

// A rename that never replaces what is at `to` (EEXIST then).
bool renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot promise it (EINVAL) gets the check and the rename as two steps: this
    // process is the only one that moves these folders.
    if (errno != EINVAL)
        return false;
#endif
    // lstat, so that even a dangling link counts as taking the name. errno is set by hand to
    // report a clash just as renameat2 does: Merge tells a taken name from other failures by
    // EEXIST.
    struct stat status {};
    if (::lstat(to.constData(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// Merge deletes the source when this is true, so files that differ in size or cannot be opened
// count as different. Reading goes in blocks of 65536 bytes: two files of 150000 bytes are
// compared in three rounds, the last of 18928 bytes.
bool sameContents(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) ||
        !second.open(QIODevice::ReadOnly))
        return false;
    while (!first.atEnd()) {
        if (first.read(1 << 16) != second.read(1 << 16))
            return false;
    }
    return true;
}

bool changedLater(const struct stat &a, const struct stat &b)
{
#ifdef __APPLE__
    const auto &ta = a.st_mtimespec;
    const auto &tb = b.st_mtimespec;
#else
    const auto &ta = a.st_mtim;
    const auto &tb = b.st_mtim;
#endif
    // Nanoseconds count only when the seconds are equal. Two equal times give false, which leaves
    // the name with the entry already in place.
    return ta.tv_sec != tb.tv_sec ? ta.tv_sec > tb.tv_sec : ta.tv_nsec > tb.tv_nsec;
}

// Merges one folder tree into another. `result` gathers over the whole recursion, and its paths
// are relative to the root given at the start, not to the subfolder being merged.
class Merge {
public:
    explicit Merge(QString root)
        : m_root(std::move(root))
    {
    }

    UserFolders::MoveResult result;

    // Both folders exist: every entry of `from` goes to `to` under its own name when that is free,
    // folders merge into folders, and an entry whose name is taken by something different keeps both.
    void into(const QString &from, const QString &to)
    {
        // The names are read in full before anything is moved, so the renames do not disturb the
        // listing. Hidden and System bring in dot files, dangling links and sockets, which would
        // otherwise keep the old folder from being removed.
        const QStringList names =
            QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QString source = from + u'/' + name;
            const QString target = to + u'/' + name;
            const QByteArray sourcePath = QFile::encodeName(source);
            const QByteArray targetPath = QFile::encodeName(target);
            if (renameWithoutReplacing(sourcePath, targetPath))
                continue;
            struct stat sourceStatus {};
            struct stat targetStatus {};
            // errno must be tested first, since the lstat calls may overwrite it. Being lstat,
            // they judge a link as a link and not by what it points to.
            if (errno != EEXIST || ::lstat(sourcePath.constData(), &sourceStatus) != 0 ||
                ::lstat(targetPath.constData(), &targetStatus) != 0) {
                leftBehind(source);
                continue;
            }
            if (S_ISDIR(sourceStatus.st_mode) && S_ISDIR(targetStatus.st_mode)) {
                // The rmdir afterwards succeeds only on an empty folder, so a subfolder with
                // entries left behind stays, with them in it.
                into(source, target);
                ::rmdir(sourcePath.constData());
                continue;
            }
            if (S_ISREG(sourceStatus.st_mode) && S_ISREG(targetStatus.st_mode) &&
                sameContents(source, target)) {
                ::unlink(sourcePath.constData());
                continue;
            }
            keepBoth(source, sourceStatus, target, targetStatus);
        }
    }

private:
    QString m_root;

    // The extra 1 skips the slash: with root "/a/b", "/a/b/c/d" becomes "c/d".
    QString relative(const QString &path) const { return path.mid(m_root.size() + 1); }

    void leftBehind(const QString &source) { result.leftBehind << relative(source); }

    // Moves `path` to the first free "<target>.earlier", "<target>.earlier-2", ...
    static bool setAside(const QString &path, const QString &target)
    {
        for (int n = 1; n < 1000; ++n) {
            const QString aside =
                target + QStringLiteral(".earlier") + (n == 1 ? QString() : u'-' + QString::number(n));
            if (renameWithoutReplacing(QFile::encodeName(path), QFile::encodeName(aside)))
                return true;
            // Only a taken name is worth another number; any other error ends the search, and the
            // caller handles the entry as not set aside.
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    // The entry changed last keeps the name; folders and files of different kinds never replace
    // each other, so there the one already in place keeps it.
    void keepBoth(const QString &source, const struct stat &sourceStatus, const QString &target,
                  const struct stat &targetStatus)
    {
        // For a file "x" on both sides: if the source is newer, the target becomes "x.earlier" and
        // the source takes "x"; otherwise the source arrives as "x.earlier".
        const bool sourceWins = !S_ISDIR(sourceStatus.st_mode) && !S_ISDIR(targetStatus.st_mode) &&
                                changedLater(sourceStatus, targetStatus);
        // When the target cannot be set aside, it keeps its name and the source is the one set
        // aside below.
        if (sourceWins && setAside(target, target)) {
            if (!renameWithoutReplacing(QFile::encodeName(source), QFile::encodeName(target)))
                leftBehind(source);
            else
                result.keptBoth << relative(source);
            return;
        }
        if (setAside(source, target))
            result.keptBoth << relative(source);
        else
            leftBehind(source);
    }
};

} // namespace

QString UserFolders::dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString UserFolders::data()
{
    return named(dataHome());
}

QString UserFolders::config()
{
    return named(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString UserFolders::state(const QString &xdgStateHome, const QString &home)
{
    // A relative XDG_STATE_HOME is ignored, as the XDG specification asks, and the default under
    // the home folder is used. cleanPath drops a trailing slash, so "/x/state/" does not lead to a
    // double one.
    if (!xdgStateHome.isEmpty() && QDir::isAbsolutePath(xdgStateHome))
        return named(QDir::cleanPath(xdgStateHome));
    return named(QDir(home).filePath(QStringLiteral(".local/state")));
}

QString UserFolders::state()
{
    return state(qEnvironmentVariable("XDG_STATE_HOME"), QDir::homePath());
}

QList<UserFolders::EarlierFolder> UserFolders::earlierFolders()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString stateFolder = state();
    // Each row holds the old folder, the new one and the parent that the move may leave empty. The
    // state folder only changes its name within the same parent, so it has no parent to clear
    // away.
    return {
        {configHome + QStringLiteral("/com.tarsel/Tarsel"), config(),
         configHome + QStringLiteral("/com.tarsel")},
        {dataHome() + QStringLiteral("/com.tarsel/Tarsel"), data(),
         dataHome() + QStringLiteral("/com.tarsel")},
        {QFileInfo(stateFolder).path() + QStringLiteral("/tarsel"), stateFolder, QString()},
    };
}

UserFolders::MoveResult UserFolders::moveFolder(const QString &from, const QString &to)
{
    const QByteArray fromPath = QFile::encodeName(from);
    const QByteArray toPath = QFile::encodeName(to);
    struct stat fromStatus {};
    // No folder at the old place means nothing to do. A link there is not followed and stays.
    if (::lstat(fromPath.constData(), &fromStatus) != 0 || !S_ISDIR(fromStatus.st_mode))
        return {};
    struct stat toStatus {};
    const bool toExists = ::lstat(toPath.constData(), &toStatus) == 0;
    // On a file system that ignores case "tarsel" already is "Tarsel": only the spelling changes.
    const bool sameFolder =
        toExists && toStatus.st_dev == fromStatus.st_dev && toStatus.st_ino == fromStatus.st_ino;
    // The same folder under another spelling must not reach Merge, even when the rename fails:
    // each file would be found identical to itself and its only copy unlinked.
    if (!toExists || sameFolder) {
        QDir().mkpath(QFileInfo(to).path());
        if (::rename(fromPath.constData(), toPath.constData()) == 0 || sameFolder)
            return {};
    } else if (S_ISDIR(toStatus.st_mode) && ::rename(fromPath.constData(), toPath.constData()) == 0) {
        return {}; // an empty folder at the new name
    }
    // The new name is taken by a file or a link, so nothing is moved; "." stands for the whole
    // folder in the report.
    if (toExists && !S_ISDIR(toStatus.st_mode))
        return MoveResult{{QStringLiteral(".")}, {}};
    // Reached when both folders have contents, or when renaming the folder as a whole failed; each
    // entry is then tried alone, and those that fail are reported by name.
    Merge merge(from);
    merge.into(from, to);
    ::rmdir(fromPath.constData());
    return merge.result;
}

// Can be run again: a folder that was moved is gone and is skipped, while one with entries left
// behind is tried anew.
void UserFolders::moveEarlierFolders()
{
    for (const EarlierFolder &folder : earlierFolders()) {
        if (!QFileInfo::exists(folder.from))
            continue;
        const MoveResult result = moveFolder(folder.from, folder.to);
        // rmdir refuses a folder that is not empty, so a parent that still holds something else is
        // kept.
        if (!folder.emptiedParent.isEmpty())
            ::rmdir(QFile::encodeName(folder.emptiedParent).constData());
        // A move without clashes or failures logs nothing.
        if (!result.keptBoth.isEmpty())
            qCInfo(lcUserFolders).noquote()
                << "moved" << folder.from << "to" << folder.to << "; both held"
                << result.keptBoth.join(QStringLiteral(", ")) << "(the older copy ends in .earlier)";
        if (!result.leftBehind.isEmpty())
            qCWarning(lcUserFolders).noquote()
                << "could not move" << result.leftBehind.join(QStringLiteral(", ")) << "from" << folder.from
                << "to" << folder.to;
    }
}

} // namespace Platform
