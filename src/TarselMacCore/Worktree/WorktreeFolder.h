#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace TarselMacCore {

// What "Open" may hand to the desktop for a worktree path that came from the server: the folder itself,
// with its links resolved, when the path is absolute and names an existing directory. Anything else (a
// relative path, a file, a script or desktop entry that the desktop would run, a folder that is gone)
// gives nothing.
std::optional<QUrl> openableWorktreeFolder(const QString &path);

} // namespace TarselMacCore
