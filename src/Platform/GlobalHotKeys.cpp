#include "Platform/GlobalHotKeys.h"

#include "Platform/PortalGlobalHotKeys.h"
#include "Platform/X11GlobalHotKeys.h"

#include <time.h>

namespace Platform {

namespace {

// For sessions with no way to grab keys: every registration is refused as unsupported.
class UnsupportedGlobalHotKeys : public GlobalHotKeys {
public:
    Result registerHotKey(quint32, quint32, Handler) override
    {
        return HotKeyFailure{HotKeyFailure::Kind::unsupported, 0};
    }
    void unregister(std::optional<quint32>) override {}
};

} // namespace

double GlobalHotKeys::monotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::shared_ptr<GlobalHotKeys> GlobalHotKeys::session(const QMap<QString, QString> &environment)
{
    // Under XWayland an X grab would hear only keys typed into X windows: Wayland needs the desktop's own
    // shortcut service.
    if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland")
        return std::make_shared<PortalGlobalHotKeys>();
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    if (!display.isEmpty()) {
        auto x11 = std::make_shared<X11GlobalHotKeys>(display.toLocal8Bit());
        if (x11->isConnected())
            return x11;
    }
    return std::make_shared<UnsupportedGlobalHotKeys>();
}

} // namespace Platform
