/*
 * Resolves an absolute path to its canonical form, which is empty when nothing exists there, and
 * gives a file URL only for a directory.
 */
#include "TarselMacCore/Worktree/WorktreeFolder.h"

#include <QDir>
#include <QFileInfo>

namespace TarselMacCore {

std::optional<QUrl> openableWorktreeFolder(const QString &path)
{
    if (!path.startsWith(u'/') || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || !QFileInfo(resolved).isDir())
        return std::nullopt;
    return QUrl::fromLocalFile(resolved);
}

} // namespace TarselMacCore
