/*
 * Puts text into another program by placing it on the Qt clipboard and sending Ctrl+V as fake key
 * events, and reports the focused and active windows, all over one xcb connection of its own. The
 * connection is kept only if the server also answers for XTEST, and the public calls return an
 * empty result without it. A paste looks up its keycodes before it touches the clipboard, so a
 * failed lookup changes nothing. It then swaps the clipboard, lifts held modifiers, sends the keys
 * and leaves the restore to a timer, which needs a running event loop.
 */
#include "Platform/X11KeyboardPaste.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Platform {

namespace {

constexpr quint32 keysymControlL = 0xffe3;
constexpr quint32 keysymV = 0x0076;

// The 1 passed to the request means "only if it exists": a name no client has interned yields
// XCB_ATOM_NONE instead of a new atom.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

} // namespace

X11KeyboardPaste::X11KeyboardPaste(const QByteArray &display, QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // xcb_connect reports failure through an error state on a non-null object, which must still be
    // disconnected to free it.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    // The version itself is unused: getting a reply at all shows that the server has XTEST.
    xcb_test_get_version_reply_t *version =
        xcb_test_get_version_reply(connection, xcb_test_get_version(connection, 2, 1), nullptr);
    if (!version) {
        xcb_disconnect(connection);
        return;
    }
    std::free(version);
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

X11KeyboardPaste::~X11KeyboardPaste()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Reads the keyboard map anew on each call, so a changed layout is followed. Returns 0 when no key
// carries the symbol; X keycodes start at 8, so 0 is free to mean that.
quint8 X11KeyboardPaste::keycodeFor(quint32 sym) const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *keyboard = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
    if (!keyboard)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(keyboard);
    const int perCode = keyboard->keysyms_per_keycode;
    quint8 found = 0;
    // Lower levels are searched first across all keys, which prefers a key that gives the symbol
    // without Shift. With min_keycode 8 and perCode 7, a match at i = 47, level 0 is syms[329] and
    // gives keycode 55.
    for (int level = 0; level < perCode && !found; ++level) {
        for (int i = 0; i < count; ++i) {
            if (syms[i * perCode + level] == sym) {
                found = quint8(setup->min_keycode + i);
                break;
            }
        }
    }
    std::free(keyboard);
    return found;
}

void X11KeyboardPaste::releaseHeldModifiers()
{
    // The voice shortcut's own modifiers may still be down when the words arrive; held, they would turn
    // Ctrl+V into another shortcut of the target.
    xcb_query_keymap_reply_t *keymap =
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    xcb_get_modifier_mapping_reply_t *modifiers =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (keymap && modifiers) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers);
        // The map has eight modifiers with the same number of slots each; unused slots hold 0 and
        // are skipped below.
        const int total = 8 * modifiers->keycodes_per_modifier;
        for (int i = 0; i < total; ++i) {
            const xcb_keycode_t code = codes[i];
            // The keymap is a bit per keycode: 37 is byte 4, bit 5. The releases are only queued
            // here and go out with the flush in paste().
            if (code && (keymap->keys[code / 8] & (1 << (code % 8))))
                xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
    }
    std::free(keymap);
    std::free(modifiers);
}

bool X11KeyboardPaste::paste(const QString &text)
{
    // Only the xcb platform's clipboard is the display's CLIPBOARD selection.
    if (!m_connection || text.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const quint8 control = keycodeFor(keysymControlL);
    const quint8 v = keycodeFor(keysymV);
    if (!clipboard || !control || !v)
        return false;

    // The formats are copied out because setMimeData() below replaces the current data object,
    // after which its pointer can't be used.
    auto saved = std::make_shared<QMimeData>();
    if (const QMimeData *current = clipboard->mimeData()) {
        for (const QString &format : current->formats()) {
            const QByteArray data = current->data(format);
            if (!data.isNull())
                saved->setData(format, data);
        }
    }
    auto *words = new QMimeData;
    words->setText(text);
    clipboard->setMimeData(words);
    // The clipboard owns the object now, so this pointer turns null if the clipboard deletes it,
    // which the timer checks.
    const QPointer<QMimeData> ours(words);

    releaseHeldModifiers();
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // xcb buffers requests; without the flush the keys could wait until some later call.
    xcb_flush(m_connection);

    // Waiting in place would block the event loop that has to hand the text to the target when it
    // asks.
    QTimer::singleShot(restoreDelayMs, this, [clipboard = QPointer<QClipboard>(clipboard), ours, saved] {
        // A copy made meanwhile (here or in another program) replaced our data: it stays.
        if (!clipboard || !ours || !clipboard->ownsClipboard() || clipboard->mimeData() != ours.data())
            return;
        if (saved->formats().isEmpty()) {
            clipboard->clear();
            return;
        }
        // A new object is needed because the clipboard takes ownership, while the saved one
        // belongs to the shared pointer.
        auto *restored = new QMimeData;
        for (const QString &format : saved->formats())
            restored->setData(format, saved->data(format));
        clipboard->setMimeData(restored);
    });
    return true;
}

quint32 X11KeyboardPaste::focusedWindow() const
{
    if (!m_connection)
        return 0;
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const xcb_window_t window = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    // PointerRoot hands the keys to whatever window is under the pointer: no one window.
    return window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : window;
}

QString X11KeyboardPaste::activeWindowClass() const
{
    if (!m_connection)
        return {};
    const xcb_atom_t active = atom(m_connection, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return {};
    // Property lengths are requested in 32-bit units: 1 here is one window id, and 256 below is up
    // to 1024 bytes.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_NONE;
    // A property that isn't set still gets a reply, with length 0, so the size is checked before
    // reading.
    if (reply && xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t)))
        window = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    if (window == XCB_NONE)
        return {};
    reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr);
    QString name;
    if (reply) {
        // "instance\0class\0": the class is the program's name as people know it.
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        // "term\0Terminal\0" splits into "term", "Terminal" and an empty part, so index 1 is the
        // class. A value with no NUL gives one part and leaves the name empty.
        const QList<QByteArray> parts = value.split('\0');
        if (parts.size() >= 2)
            name = QString::fromUtf8(parts.at(1));
    }
    std::free(reply);
    return name;
}

} // namespace Platform

#include "moc_X11KeyboardPaste.cpp"
