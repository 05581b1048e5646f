#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;
struct xcb_connection_t;

namespace Platform {

// Hot keys as passive key grabs on the root window of an X display, over a connection of its own so that
// the grabs' events never pass through the toolkit's own keyboard handling. Each key is grabbed with and
// without NumLock and Caps Lock, so that either lock left on does not silence it. A grab that another
// client holds fails with BadAccess: the key is taken. The server's detectable auto-repeat is switched on
// for this connection, so a held key repeats as presses only; those repeats are dropped here, and a held key
// gives one press and one release. X event times count from the server's start; they are moved onto the
// monotonic clock by the smallest lag seen between an event's server time and its arrival, so a release
// read late (the main thread was busy, as the first press of a session is while the speech model loads)
// still carries the moment the key went up, and a quick tap is not taken for a hold.
class X11GlobalHotKeys : public QObject, public GlobalHotKeys {
    Q_OBJECT
public:
    // Connects to `display` (the DISPLAY form; empty: the environment's). Check isConnected().
    explicit X11GlobalHotKeys(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11GlobalHotKeys() override;

    bool isConnected() const { return m_connection != nullptr; }

    Result registerHotKey(quint32 keyCode, quint32 modifiers, Handler handler) override;
    void unregister(std::optional<quint32> id) override;

    // The X keysym of a key of the voice shortcuts' numbering, or 0 for a key outside it.
    static quint32 keysym(quint32 keyCode);

private:
    struct Registration {
        quint8 keycode = 0;
        quint16 mask = 0;
        Handler handler;
        bool down = false;
    };

    void readModifierMasks();
    quint8 keycodeFor(quint32 keysym) const;
    quint16 maskFor(quint32 modifiers) const;
    QList<quint16> lockVariants(quint16 mask) const;
    void ungrab(quint8 keycode, quint16 mask);
    void drain();
    void dispatch(bool press, quint8 keycode, quint16 state, quint32 serverTime);
    // The moment of an event of server time `serverTime` (milliseconds, wrapping) on monotonic().
    double eventTime(quint32 serverTime);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    quint16 m_altMask = 0x08;
    quint16 m_superMask = 0x40;
    quint16 m_numLockMask = 0x10;
    quint32 m_nextId = 1;
    QMap<quint32, Registration> m_registered;
    // Server time in seconds, unwrapped, and the least (arrival - server time) seen.
    std::optional<quint32> m_lastServerTime;
    double m_serverWraps = 0;
    std::optional<double> m_leastLag;
};

} // namespace Platform
