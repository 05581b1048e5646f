#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Platform {

// Why a hot key could not be registered.
struct HotKeyFailure {
    enum class Kind {
        // Another program (or another registration here) holds the key with those modifiers.
        taken,
        // The desktop refused it for another reason; `status` is its error code.
        refused,
        // This desktop session offers no way to listen to keys system-wide.
        unsupported,
    };
    Kind kind = Kind::refused;
    int status = 0;
    bool operator==(const HotKeyFailure &) const = default;
};

// The application's one registry of system-wide hot keys. A key and its modifiers are given in the numbering
// the voice shortcuts store (space 49; command 256, shift 512, option 2048, control 4096, which here are
// Ctrl, Shift, Alt and Super); the handler hears each press and release of that key with those modifiers
// held, whichever program is in front, on the main thread, with the time of arrival on monotonic().
// Identifiers count up from 1, failed attempts included, and are never reused.
class GlobalHotKeys {
public:
    enum class Kind { pressed, released };
    using Handler = std::function<void(Kind, double time)>;
    using Result = std::variant<quint32, HotKeyFailure>;
    using RefusedHandler = std::function<void(HotKeyFailure)>;

    virtual ~GlobalHotKeys() = default;

    virtual Result registerHotKey(quint32 keyCode, quint32 modifiers, Handler handler) = 0;
    // Nothing for none or an identifier that is not registered. An event already on its way for it calls
    // nothing.
    virtual void unregister(std::optional<quint32> id) = 0;
    // A desktop that answers a registration later (its shortcut service may first ask the user) calls
    // `refused` when it turns registration `id` down or takes it back afterwards; the registration is then
    // gone, as if unregistered. Registries that answer at once never call it.
    virtual void onRefused(quint32 id, RefusedHandler refused)
    {
        Q_UNUSED(id);
        Q_UNUSED(refused);
    }

    // Seconds since an arbitrary start on the monotonic clock: the base of every event time.
    static double monotonic();

    // The registry of this desktop session: the X server's key grabs on X11; on Wayland the desktop's
    // shortcut service; without either, one that refuses every key as unsupported.
    static std::shared_ptr<GlobalHotKeys> session(const QMap<QString, QString> &environment);
};

} // namespace Platform
