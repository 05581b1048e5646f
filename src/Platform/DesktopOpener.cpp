/*
 * Narrows an address down to something fit to hand over before the desktop sees it. openSafely()
 * passes the address through safeTarget() and calls the virtual open() only when a target came
 * back, so an implementation receives the reduced target, not the original. safeTarget() relies on
 * isRunnable() to tell documents from programs. system() gives every caller the same shared
 * opener.
 */
#include "Platform/DesktopOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>

namespace Platform {

namespace {

class SystemOpener final : public DesktopOpener {
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

// Types a desktop may run, or hand to an interpreter, when asked to open them.
const QStringList &runnableTypes()
{
    static const QStringList types{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/javascript"),
        QStringLiteral("text/javascript"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-executable-script"),
        QStringLiteral("application/x-csh"),
        QStringLiteral("application/x-php"),
    };
    return types;
}

} // namespace

std::shared_ptr<DesktopOpener> DesktopOpener::system()
{
    static const std::shared_ptr<DesktopOpener> opener = std::make_shared<SystemOpener>();
    return opener;
}

bool DesktopOpener::isRunnable(const QString &path)
{
    const QFileInfo info(path);
    // One execute bit of the three is enough, even if it does not apply to the current user.
    if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return true;
    // Both the name and the first bytes count: a script named ".txt" that starts with "#!" is a script.
    const QMimeDatabase database;
    for (const QMimeType &type : {database.mimeTypeForFile(info, QMimeDatabase::MatchExtension),
                                  database.mimeTypeForFile(info, QMimeDatabase::MatchContent)}) {
        for (const QString &runnable : runnableTypes()) {
            // inherits() also follows parent types, so a type derived from a listed one counts as
            // runnable too.
            if (type.inherits(runnable))
                return true;
        }
    }
    return false;
}

std::optional<QUrl> DesktopOpener::safeTarget(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return url.host().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if (!url.isLocalFile())
        return std::nullopt;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    // Links are resolved first, so the type check and the result concern the real file: a link
    // "notes.txt" to "/opt/run.sh" is judged as run.sh. An unresolvable path comes back empty and
    // fails isFile().
    const QFileInfo real(info.canonicalFilePath());
    if (!real.isFile())
        return std::nullopt;
    // For "/opt/run.sh" the result is the folder "/opt".
    if (isRunnable(real.filePath()))
        return QUrl::fromLocalFile(real.absolutePath());
    return QUrl::fromLocalFile(real.filePath());
}

bool DesktopOpener::openSafely(const QUrl &url)
{
    const std::optional<QUrl> target = safeTarget(url);
    return target && open(*target);
}

} // namespace Platform
