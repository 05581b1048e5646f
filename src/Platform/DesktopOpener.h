#pragma once

#include <QUrl>

#include <memory>
#include <optional>

namespace Platform {

// Hands addresses and files to the desktop (QDesktopServices, which on Linux runs xdg-open): a web page in
// the default browser, a file in its default application, a mailto: address in the mail program. Behind
// an interface so that tests see what would be opened.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Opens exactly what it is given; false when the desktop refused.
    virtual bool open(const QUrl &url) = 0;

    // The desktop's own opener.
    static std::shared_ptr<DesktopOpener> system();

    // What may be opened for an address that came from someone else's text: an http(s) address as it is;
    // an existing regular file that is neither executable (by its mode) nor a program or script by its
    // type; the folder holding such a program or script (a desktop may run what it is asked to open);
    // nothing for anything else.
    static std::optional<QUrl> safeTarget(const QUrl &url);
    // True for an executable or script file (mode bits or type).
    static bool isRunnable(const QString &path);
    // `open(safeTarget(url))`; false when there is nothing safe to open.
    bool openSafely(const QUrl &url);
};

} // namespace Platform
