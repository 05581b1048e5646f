#include "Platform/X11GlobalHotKeys.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <xcb/xcb.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit xkbExplicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace Platform {

namespace {

constexpr quint8 badAccess = 10;
// The modifier bits of a key event's state (buttons excluded).
constexpr quint16 modifierBits = 0xff;

// X keysyms of the keys a voice shortcut may use, by their stored number.
struct KeyCodeSym {
    quint32 code;
    quint32 keysym;
};
constexpr KeyCodeSym keysyms[] = {
    {0, 'a'},
    {11, 'b'},
    {8, 'c'},
    {2, 'd'},
    {14, 'e'},
    {3, 'f'},
    {5, 'g'},
    {4, 'h'},
    {34, 'i'},
    {38, 'j'},
    {40, 'k'},
    {37, 'l'},
    {46, 'm'},
    {45, 'n'},
    {31, 'o'},
    {35, 'p'},
    {12, 'q'},
    {15, 'r'},
    {1, 's'},
    {17, 't'},
    {32, 'u'},
    {9, 'v'},
    {13, 'w'},
    {7, 'x'},
    {16, 'y'},
    {6, 'z'},
    {29, '0'},
    {18, '1'},
    {19, '2'},
    {20, '3'},
    {21, '4'},
    {23, '5'},
    {22, '6'},
    {26, '7'},
    {28, '8'},
    {25, '9'},
    {49, ' '},
    {36, 0xff0d},
    {48, 0xff09},
    // The key labelled Delete on a Mac keyboard is the one that deletes backwards.
    {51, 0xff08},
    {53, 0xff1b},
    {50, '`'},
    {27, '-'},
    {24, '='},
    {33, '['},
    {30, ']'},
    {42, '\\'},
    {41, ';'},
    {39, '\''},
    {43, ','},
    {47, '.'},
    {44, '/'},
    {123, 0xff51},
    {124, 0xff53},
    {125, 0xff54},
    {126, 0xff52},
    {122, 0xffbe},
    {120, 0xffbf},
    {99, 0xffc0},
    {118, 0xffc1},
    {96, 0xffc2},
    {97, 0xffc3},
    {98, 0xffc4},
    {100, 0xffc5},
    {101, 0xffc6},
    {109, 0xffc7},
    {103, 0xffc8},
    {111, 0xffc9},
};

constexpr quint32 command = 256, shift = 512, option = 2048, control = 4096;

} // namespace

X11GlobalHotKeys::X11GlobalHotKeys(const QByteArray &display, QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_root = xcb_setup_roots_iterator(setup).data->root;
    readModifierMasks();

    // Without detectable auto-repeat a held key repeats as release and press pairs, which read as taps.
    xcb_xkb_use_extension_reply_t *xkb =
        xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr);
    if (xkb && xkb->supported) {
        const quint32 flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            m_connection,
            xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    std::free(xkb);

    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11GlobalHotKeys::drain);
}

X11GlobalHotKeys::~X11GlobalHotKeys()
{
    if (!m_connection)
        return;
    m_notifier.reset();
    for (const Registration &registration : std::as_const(m_registered))
        ungrab(registration.keycode, registration.mask);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
}

quint32 X11GlobalHotKeys::keysym(quint32 keyCode)
{
    for (const KeyCodeSym &entry : keysyms) {
        if (entry.code == keyCode)
            return entry.keysym;
    }
    return 0;
}

void X11GlobalHotKeys::readModifierMasks()
{
    xcb_get_modifier_mapping_reply_t *mapping =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!mapping)
        return;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *keyboard = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
    if (keyboard) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping);
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(keyboard);
        const int perCode = keyboard->keysyms_per_keycode;
        const int perModifier = mapping->keycodes_per_modifier;
        bool alt = false, super = false, numLock = false;
        // Shift, Lock and Control are fixed; Alt, Super and NumLock sit on whichever of Mod1 to Mod5 the
        // keyboard's map gives them.
        for (int modifier = 3; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code < setup->min_keycode || code > setup->max_keycode)
                    continue;
                for (int j = 0; j < perCode; ++j) {
                    const xcb_keysym_t sym = syms[(code - setup->min_keycode) * perCode + j];
                    const quint16 mask = quint16(1u << modifier);
                    if (!alt && (sym == 0xffe9 || sym == 0xffea)) {
                        m_altMask = mask;
                        alt = true;
                    } else if (!super && (sym == 0xffeb || sym == 0xffec)) {
                        m_superMask = mask;
                        super = true;
                    } else if (!numLock && sym == 0xff7f) {
                        m_numLockMask = mask;
                        numLock = true;
                    }
                }
            }
        }
        std::free(keyboard);
    }
    std::free(mapping);
}

quint8 X11GlobalHotKeys::keycodeFor(quint32 sym) const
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
    // The unshifted level first, so that "1" is the digit key and not a key whose shifted level is "1".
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

quint16 X11GlobalHotKeys::maskFor(quint32 modifiers) const
{
    quint16 mask = 0;
    if (modifiers & command)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & option)
        mask |= m_altMask;
    if (modifiers & control)
        mask |= m_superMask;
    return mask;
}

QList<quint16> X11GlobalHotKeys::lockVariants(quint16 mask) const
{
    return {mask, quint16(mask | m_numLockMask), quint16(mask | XCB_MOD_MASK_LOCK),
            quint16(mask | m_numLockMask | XCB_MOD_MASK_LOCK)};
}

void X11GlobalHotKeys::ungrab(quint8 keycode, quint16 mask)
{
    for (const quint16 variant : lockVariants(mask))
        xcb_ungrab_key(m_connection, keycode, m_root, variant);
}

GlobalHotKeys::Result X11GlobalHotKeys::registerHotKey(quint32 keyCode, quint32 modifiers, Handler handler)
{
    const quint32 id = m_nextId++;
    if (!m_connection)
        return HotKeyFailure{HotKeyFailure::Kind::unsupported, 0};
    const quint32 sym = keysym(keyCode);
    const quint8 keycode = sym ? keycodeFor(sym) : 0;
    if (!keycode)
        return HotKeyFailure{HotKeyFailure::Kind::refused, int(keyCode)};
    const quint16 mask = maskFor(modifiers);
    // This client grabbing a combination twice would silently take it over from the first registration.
    for (const Registration &registration : std::as_const(m_registered)) {
        if (registration.keycode == keycode && registration.mask == mask)
            return HotKeyFailure{HotKeyFailure::Kind::taken, badAccess};
    }
    QList<xcb_void_cookie_t> cookies;
    for (const quint16 variant : lockVariants(mask)) {
        cookies << xcb_grab_key_checked(m_connection, 1, m_root, variant, keycode, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC);
    }
    std::optional<HotKeyFailure> failure;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            if (!failure)
                failure = HotKeyFailure{error->error_code == badAccess ? HotKeyFailure::Kind::taken
                                                                       : HotKeyFailure::Kind::refused,
                                        int(error->error_code)};
            std::free(error);
        }
    }
    // Waiting for the checks may have queued events that the socket will not announce again.
    QTimer::singleShot(0, this, &X11GlobalHotKeys::drain);
    if (failure) {
        // Ungrabbing a variant held by another client does nothing to its grab.
        ungrab(keycode, mask);
        xcb_flush(m_connection);
        return *failure;
    }
    m_registered.insert(id, Registration{keycode, mask, std::move(handler), false});
    return id;
}

void X11GlobalHotKeys::unregister(std::optional<quint32> id)
{
    if (!id || !m_registered.contains(*id))
        return;
    const Registration registration = m_registered.take(*id);
    ungrab(registration.keycode, registration.mask);
    xcb_flush(m_connection);
}

void X11GlobalHotKeys::drain()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
            dispatch(type == XCB_KEY_PRESS, key->detail, key->state, key->time);
        }
        std::free(event);
    }
}

double X11GlobalHotKeys::eventTime(quint32 serverTime)
{
    const double now = monotonic();
    // CurrentTime: the server gave no moment.
    if (serverTime == 0)
        return now;
    // The server's clock is 32 bits of milliseconds: it wraps after about 49.7 days.
    if (m_lastServerTime && serverTime<*m_lastServerTime && * m_lastServerTime - serverTime> 0x80000000u)
        m_serverWraps += 4294967.296;
    m_lastServerTime = serverTime;
    const double server = m_serverWraps + serverTime / 1000.0;
    const double lag = now - server;
    if (!m_leastLag || lag < *m_leastLag)
        m_leastLag = lag;
    // Never later than now, never earlier than the lag allows.
    return std::min(now, server + *m_leastLag);
}

void X11GlobalHotKeys::dispatch(bool press, quint8 keycode, quint16 state, quint32 serverTime)
{
    const double time = eventTime(serverTime);
    const quint16 held = state & modifierBits & ~quint16(m_numLockMask | XCB_MOD_MASK_LOCK);
    // A handler may register or unregister keys: walk a copy of the identifiers and look each up again.
    for (const quint32 id : m_registered.keys()) {
        auto it = m_registered.find(id);
        if (it == m_registered.end() || it->keycode != keycode)
            continue;
        if (press) {
            // A repeat of a held key, or the key with other modifiers, is not this hot key's press.
            if (it->down || held != it->mask)
                continue;
            it->down = true;
        } else {
            // Modifiers may have been let go first: the release belongs to whichever press came before.
            if (!it->down)
                continue;
            it->down = false;
        }
        const Handler handler = it->handler;
        handler(press ? Kind::pressed : Kind::released, time);
    }
}

} // namespace Platform

#include "moc_X11GlobalHotKeys.cpp"
