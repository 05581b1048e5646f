#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct xcb_connection_t;

namespace Platform {

// Types text into the window in front of an X display by pasting it: the clipboard's every format is
// saved, the text put on it, Ctrl+V synthesised through XTEST, and the saved clipboard put back a moment
// later, unless someone copied something else meanwhile (that copy is kept). A clipboard that was empty
// ends empty, not holding the words. Needs the application's clipboard on the same display (the xcb
// platform).
class X11KeyboardPaste : public QObject {
    Q_OBJECT
public:
    // Connects to `display` (the DISPLAY form; empty: the environment's). Check isConnected().
    explicit X11KeyboardPaste(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11KeyboardPaste() override;

    // Whether the display answers and offers XTEST.
    bool isConnected() const { return m_connection != nullptr; }

    // Pastes `text`; true as soon as the keys are sent. The clipboard comes back after restoreDelayMs.
    bool paste(const QString &text);

    // The class of the active window (EWMH _NET_ACTIVE_WINDOW, its WM_CLASS class part); empty when
    // there is no window manager or the window has none.
    QString activeWindowClass() const;
    // The window that has the keyboard focus (the X server's input focus, known with or without a window
    // manager); 0 when none does.
    quint32 focusedWindow() const;

    // Long enough for the target to have asked for the clipboard's text after the keys.
    static constexpr int restoreDelayMs = 400;

private:
    quint8 keycodeFor(quint32 keysym) const;
    void releaseHeldModifiers();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
};

} // namespace Platform
