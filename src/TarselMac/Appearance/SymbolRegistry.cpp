/*
 * Draws named symbols from a built-in table of small SVG bodies, so that a symbol takes whatever
 * colour the caller gives. Lookups go through find(): fallbackSvg() turns a table row into a
 * complete SVG document, tintedPixmap() renders that document in black and recolours it pixel by
 * pixel, and icon() gathers four such pixmaps. The table is constant; what is kept between calls
 * is Qt's application-wide pixmap cache, so tintedPixmap() and icon() belong on the main thread of
 * a running QGuiApplication. Unknown names give empty results, except in tintedPixmap(), which
 * gives a transparent pixmap.
 */
#include "TarselMac/Appearance/SymbolRegistry.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <array>

namespace TarselMac::SymbolRegistry {

namespace {

// One row of the table, made of pointers to string literals, so rows need no cleanup and stay
// valid for the whole run. The drawings are raw strings that end at the first closing parenthesis
// followed by a double quote: a drawing with an attribute such as transform="rotate(45)" would be
// cut off there and needs another raw string delimiter. A shape that should stay hollow must say
// fill="none", because SVG fills shapes with black by default.
struct Symbol {
    // The lookup key, compared exactly and with case. Nothing enforces that it is unique: find()
    // stops at the first row that matches, so when two rows share a name the earlier one supplies
    // both the theme icon and the drawing. Keep it within Latin-1, which is how it is compared and
    // converted.
    const char *name;
    // Not unique either: "pin", "pin.fill" and "pin.slash" share "view-pin", so a theme icon
    // cannot be mapped back to one symbol, and the difference between such symbols shows only in
    // the drawings.
    const char *themeIcon;
    // The body of a 16 by 16 drawing; "C" stands for the colour. Strokes are 1.4 wide unless they say.
    const char *drawing;
};

// clang-format off
constexpr std::array symbols{
    Symbol{"sun.max", "weather-clear",
           R"(<circle cx="8" cy="8" r="3" fill="none" stroke="C"/><path d="M8 1v2M8 13v2M1 8h2M13 8h2M3 3l1.5 1.5M11.5 11.5L13 13M3 13l1.5-1.5M11.5 4.5L13 3" stroke="C"/>)"},
    Symbol{"bubble.left.and.bubble.right", "mail-message",
           R"(<path d="M1.5 2.5h8v5h-5l-2 2v-2h-1z" fill="none" stroke="C"/><path d="M11 5.5h3.5v5h-1v2l-2-2h-4v-1" fill="none" stroke="C"/>)"},
    Symbol{"globe", "applications-internet",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><ellipse cx="8" cy="8" rx="3" ry="6.5" fill="none" stroke="C"/><path d="M1.5 8h13" stroke="C"/>)"},
    Symbol{"brain", "applications-science",
           R"(<path d="M8 2.5v11M8 3.5a3 3 0 0 0-5 2 2.5 2.5 0 0 0 0 4 3 3 0 0 0 5 3M8 3.5a3 3 0 0 1 5 2 2.5 2.5 0 0 1 0 4 3 3 0 0 1-5 3" fill="none" stroke="C"/>)"},
    Symbol{"slider.horizontal.3", "preferences-system",
           R"(<path d="M1.5 4h13M1.5 8h13M1.5 12h13" stroke="C"/><circle cx="5" cy="4" r="1.6" fill="C"/><circle cx="11" cy="8" r="1.6" fill="C"/><circle cx="7" cy="12" r="1.6" fill="C"/>)"},
    Symbol{"phone", "call-start",
           R"(<path d="M4 1.8l2.2 2.6-1.3 1.7a8 8 0 0 0 5 5l1.7-1.3 2.6 2.2-1.6 2a2 2 0 0 1-2 .5A12 12 0 0 1 1.5 5.4a2 2 0 0 1 .5-2z" fill="none" stroke="C"/>)"},
    Symbol{"list.bullet.rectangle", "view-list-details",
           R"(<rect x="1.5" y="2.5" width="13" height="11" rx="1.5" fill="none" stroke="C"/><circle cx="4.5" cy="6" r=".8" fill="C"/><circle cx="4.5" cy="10" r=".8" fill="C"/><path d="M6.5 6h5M6.5 10h5" stroke="C"/>)"},
    Symbol{"plus", "list-add", R"(<path d="M8 2.5v11M2.5 8h11" stroke="C"/>)"},
    Symbol{"trash", "user-trash",
           R"(<path d="M2.5 4h11M6 4V2.5h4V4M3.8 4l.8 9.5h6.8l.8-9.5M6.5 6.5v5M9.5 6.5v5" fill="none" stroke="C"/>)"},
    Symbol{"info.circle", "dialog-information",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><path d="M8 7v4.5" stroke="C"/><circle cx="8" cy="4.8" r=".8" fill="C"/>)"},
    Symbol{"minus.circle", "list-remove",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><path d="M5 8h6" stroke="C"/>)"},
    Symbol{"person.3", "system-users",
           R"(<circle cx="8" cy="5" r="2" fill="none" stroke="C"/><circle cx="3.5" cy="6.5" r="1.5" fill="none" stroke="C"/><circle cx="12.5" cy="6.5" r="1.5" fill="none" stroke="C"/><path d="M4.5 13a3.5 3.5 0 0 1 7 0M1 12.5a2.5 2.5 0 0 1 3-2.4M15 12.5a2.5 2.5 0 0 0-3-2.4" fill="none" stroke="C"/>)"},
    Symbol{"wifi.slash", "network-wireless-offline",
           R"(<path d="M1.5 6a9 9 0 0 1 13 0M3.8 8.5a6 6 0 0 1 8.4 0M6 11a3 3 0 0 1 4 0" fill="none" stroke="C"/><path d="M2 2l12 12" stroke="C"/>)"},
    Symbol{"wifi.exclamationmark", "network-wireless-disconnected",
           R"(<path d="M1.5 6a9 9 0 0 1 9.5-2.4M3.8 8.5a6 6 0 0 1 5.6-1.6M6 11a3 3 0 0 1 2.5-.9" fill="none" stroke="C"/><path d="M13 3v6" stroke="C" stroke-width="1.6"/><circle cx="13" cy="12" r="1" fill="C"/>)"},
    Symbol{"sparkles", "starred",
           R"(<path d="M6 1.5l1.2 3.3 3.3 1.2-3.3 1.2L6 10.5 4.8 7.2 1.5 6l3.3-1.2zM12 9l.7 1.8 1.8.7-1.8.7L12 14l-.7-1.8-1.8-.7 1.8-.7z" fill="C"/>)"},
    Symbol{"square.and.pencil", "document-new",
           R"(<path d="M7 2.5H2.5v11h11V9" fill="none" stroke="C"/><path d="M13 1.5l1.5 1.5-6.5 6.5-2 .5.5-2z" fill="none" stroke="C"/>)"},
    Symbol{"arrow.uturn.backward", "edit-undo",
           R"(<path d="M5 3L2 6l3 3" fill="none" stroke="C"/><path d="M2 6h8a4 4 0 0 1 0 8H6" fill="none" stroke="C"/>)"},
    Symbol{"sidebar.right", "view-right-pane",
           R"(<rect x="1.5" y="2.5" width="13" height="11" rx="2" fill="none" stroke="C"/><path d="M10 2.5v11" stroke="C"/>)"},
    Symbol{"doc.on.doc", "edit-copy",
           R"(<rect x="5" y="1.5" width="8.5" height="10" rx="1.5" fill="none" stroke="C"/><path d="M3.5 4.5H2.5v10h8.5v-1" fill="none" stroke="C"/>)"},
    Symbol{"checkmark", "object-select",
           R"(<path d="M2.5 8.5l3.5 3.5 7.5-8" fill="none" stroke="C" stroke-width="1.8"/>)"},
    Symbol{"checkmark.circle", "emblem-ok",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><path d="M5 8.2l2 2 4-4.4" fill="none" stroke="C"/>)"},
    Symbol{"seal", "security-medium",
           R"(<path d="M8 1l1.8 1.5 2.3-.2.6 2.2 2 1.2-.9 2.2.9 2.2-2 1.2-.6 2.2-2.3-.2L8 15l-1.8-1.5-2.3.2-.6-2.2-2-1.2.9-2.2-.9-2.2 2-1.2.6-2.2 2.3.2z" fill="none" stroke="C"/>)"},
    Symbol{"arrow.triangle.branch", "vcs-branch",
           R"(<path d="M4 14V2M4 9c0-3 8-2 8-6M10 4.5L12 2.5l2 2" fill="none" stroke="C"/>)"},
    Symbol{"gearshape", "preferences-other",
           R"(<circle cx="8" cy="8" r="2.2" fill="none" stroke="C"/><path d="M8 1.5v2.2M8 12.3v2.2M1.5 8h2.2M12.3 8h2.2M3.4 3.4L5 5M11 11l1.6 1.6M3.4 12.6L5 11M11 5l1.6-1.6" stroke="C" stroke-width="1.8"/>)"},
    Symbol{"exclamationmark.circle.fill", "dialog-error",
           R"(<circle cx="8" cy="8" r="7" fill="C"/><path d="M8 4v5" stroke="#FFFFFF" stroke-width="1.6"/><circle cx="8" cy="11.6" r="1" fill="#FFFFFF"/>)"},
    Symbol{"exclamationmark.triangle", "dialog-warning",
           R"(<path d="M8 1.8L14.8 14H1.2z" fill="none" stroke="C"/><path d="M8 6v4" stroke="C"/><circle cx="8" cy="12" r=".8" fill="C"/>)"},
    Symbol{"speaker.wave.2", "audio-volume-medium",
           R"(<path d="M2 6h2.5L8 3v10L4.5 10H2z" fill="C"/><path d="M10.5 5.5a3.5 3.5 0 0 1 0 5M12.5 3.5a6.5 6.5 0 0 1 0 9" fill="none" stroke="C"/>)"},
    Symbol{"stop.circle.fill", "media-playback-stop",
           R"(<circle cx="8" cy="8" r="7" fill="C"/><rect x="5.5" y="5.5" width="5" height="5" rx=".8" fill="#FFFFFF"/>)"},
    Symbol{"hand.raised.fill", "dialog-question",
           R"(<path d="M5 14c-1.5-1.2-3-3.4-3-5.2V7.5a1 1 0 0 1 2 0V9V3a1 1 0 0 1 2 0v4V2a1 1 0 0 1 2 0v5V3a1 1 0 0 1 2 0v5V4.5a1 1 0 0 1 2 0V10c0 2.4-1.6 4-4 4z" fill="C"/>)"},
    Symbol{"stop.fill", "media-playback-stop",
           R"(<rect x="3" y="3" width="10" height="10" rx="1.5" fill="C"/>)"},
    Symbol{"arrow.up", "go-up",
           R"(<path d="M8 14V2.5M3 7.5l5-5 5 5" fill="none" stroke="C" stroke-width="1.8"/>)"},
    Symbol{"tray.full", "folder",
           R"(<path d="M1.5 9.5l2-7h9l2 7v4h-13z" fill="none" stroke="C"/><path d="M1.5 9.5h4l1 1.5h3l1-1.5h4M4.5 5h7M4 7.5h8" fill="none" stroke="C"/>)"},
    Symbol{"square.grid.2x2", "view-grid",
           R"(<rect x="1.5" y="1.5" width="5.5" height="5.5" rx="1" fill="none" stroke="C"/><rect x="9" y="1.5" width="5.5" height="5.5" rx="1" fill="none" stroke="C"/><rect x="1.5" y="9" width="5.5" height="5.5" rx="1" fill="none" stroke="C"/><rect x="9" y="9" width="5.5" height="5.5" rx="1" fill="none" stroke="C"/>)"},
    Symbol{"plus.circle", "list-add",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><path d="M8 4.5v7M4.5 8h7" stroke="C"/>)"},
    Symbol{"pin", "view-pin",
           R"(<path d="M5.5 1.5h5l-1 4 2.5 3h-8l2.5-3zM8 8.5v6" fill="none" stroke="C"/>)"},
    Symbol{"pin.fill", "view-pin",
           R"(<path d="M5.5 1.5h5l-1 4 2.5 3h-8l2.5-3z" fill="C"/><path d="M8 8.5v6" stroke="C"/>)"},
    Symbol{"pin.slash", "view-pin",
           R"(<path d="M5.5 1.5h5l-1 4 2.5 3h-8l2.5-3zM8 8.5v6" fill="none" stroke="C"/><path d="M2 2l12 12" stroke="C"/>)"},
    Symbol{"eye", "view-visible",
           R"(<path d="M1 8s2.5-4.5 7-4.5S15 8 15 8s-2.5 4.5-7 4.5S1 8 1 8z" fill="none" stroke="C"/><circle cx="8" cy="8" r="2" fill="C"/>)"},
    Symbol{"eye.slash", "view-hidden",
           R"(<path d="M1 8s2.5-4.5 7-4.5S15 8 15 8s-2.5 4.5-7 4.5S1 8 1 8z" fill="none" stroke="C"/><circle cx="8" cy="8" r="2" fill="C"/><path d="M2 2l12 12" stroke="C"/>)"},
    Symbol{"checkmark.seal.fill", "security-high",
           R"(<path d="M8 1l1.8 1.5 2.3-.2.6 2.2 2 1.2-.9 2.2.9 2.2-2 1.2-.6 2.2-2.3-.2L8 15l-1.8-1.5-2.3.2-.6-2.2-2-1.2.9-2.2-.9-2.2 2-1.2.6-2.2 2.3.2z" fill="C"/><path d="M5.2 8.2l2 2 3.8-4.2" fill="none" stroke="#FFFFFF" stroke-width="1.6"/>)"},
    Symbol{"person.crop.circle", "avatar-default",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><circle cx="8" cy="6.5" r="2.2" fill="none" stroke="C"/><path d="M3.8 12.8a5 5 0 0 1 8.4 0" fill="none" stroke="C"/>)"},
    Symbol{"person.crop.circle.badge.exclamationmark", "avatar-default",
           R"(<circle cx="7" cy="8" r="5.5" fill="none" stroke="C"/><circle cx="7" cy="6.8" r="1.9" fill="none" stroke="C"/><path d="M3.4 12a4.2 4.2 0 0 1 7.2 0" fill="none" stroke="C"/><path d="M13.5 2v5" stroke="C" stroke-width="1.6"/><circle cx="13.5" cy="9.3" r=".9" fill="C"/>)"},
    Symbol{"person.2", "system-users",
           R"(<circle cx="5.5" cy="5.5" r="2.2" fill="none" stroke="C"/><circle cx="11" cy="6" r="1.8" fill="none" stroke="C"/><path d="M1.5 13.5a4 4 0 0 1 8 0M10 10a3.5 3.5 0 0 1 4.5 3.5" fill="none" stroke="C"/>)"},
    Symbol{"paperclip", "mail-attachment",
           R"(<path d="M11 5.5l-4.8 4.8a1.3 1.3 0 0 1-1.9-1.9l5.5-5.5a2.6 2.6 0 0 1 3.7 3.7l-5.9 5.9a3.9 3.9 0 0 1-5.5-5.5L6.5 2" fill="none" stroke="C"/>)"},
    Symbol{"doc", "text-x-generic",
           R"(<path d="M3.5 1.5h6l3 3v10h-9z" fill="none" stroke="C"/><path d="M9.5 1.5v3h3" fill="none" stroke="C"/>)"},
    Symbol{"photo", "image-x-generic",
           R"(<rect x="1.5" y="2.5" width="13" height="11" rx="1.5" fill="none" stroke="C"/><circle cx="5.5" cy="6" r="1.3" fill="C"/><path d="M2 12l4-4 3 3 2-2 3.5 3.5" fill="none" stroke="C"/>)"},
    Symbol{"text.alignleft", "format-justify-left",
           R"(<path d="M2 3.5h12M2 6.5h8M2 9.5h12M2 12.5h8" stroke="C"/>)"},
    Symbol{"terminal", "utilities-terminal",
           R"(<rect x="1.5" y="2.5" width="13" height="11" rx="2" fill="none" stroke="C"/><path d="M4 6l2.5 2L4 10M8 10.5h4" fill="none" stroke="C"/>)"},
    Symbol{"cpu", "computer",
           R"(<rect x="4" y="4" width="8" height="8" rx="1" fill="none" stroke="C"/><rect x="6.3" y="6.3" width="3.4" height="3.4" fill="C"/><path d="M6 1.5v2M10 1.5v2M6 12.5v2M10 12.5v2M1.5 6h2M1.5 10h2M12.5 6h2M12.5 10h2" stroke="C"/>)"},
    Symbol{"bell.badge", "preferences-system-notifications",
           R"(<path d="M4 11.5V7.5a4 4 0 0 1 6-3.4M12 7.5v4M2.5 11.5h11M6.5 13.5h3" fill="none" stroke="C"/><circle cx="12.5" cy="3.5" r="2" fill="C"/>)"},
    Symbol{"accessibility", "preferences-desktop-accessibility",
           R"(<circle cx="8" cy="2.8" r="1.5" fill="C"/><path d="M2.5 5.5l5.5 1 5.5-1M8 6.5v3.5M8 10l-2.5 4.5M8 10l2.5 4.5" fill="none" stroke="C"/>)"},
    Symbol{"rectangle.dashed.badge.record", "camera-video",
           R"(<rect x="1.5" y="3" width="11" height="9" rx="1.5" fill="none" stroke="C" stroke-dasharray="2 1.5"/><circle cx="12.5" cy="11.5" r="2.5" fill="C"/>)"},
    Symbol{"dot.radiowaves.left.and.right", "network-wireless",
           R"(<circle cx="8" cy="8" r="1.6" fill="C"/><path d="M5.2 5.2a4 4 0 0 0 0 5.6M10.8 5.2a4 4 0 0 1 0 5.6M3 3a7 7 0 0 0 0 10M13 3a7 7 0 0 1 0 10" fill="none" stroke="C" stroke-width="1.3"/>)"},
    Symbol{"xmark", "window-close",
           R"(<path d="M3.5 3.5l9 9M12.5 3.5l-9 9" stroke="C" stroke-width="1.8"/>)"},
    Symbol{"xmark.circle.fill", "edit-clear",
           R"(<circle cx="8" cy="8" r="7" fill="C"/><path d="M5.5 5.5l5 5M10.5 5.5l-5 5" stroke="#FFFFFF" stroke-width="1.6"/>)"},
    Symbol{"checkmark.circle.fill", "emblem-default",
           R"(<circle cx="8" cy="8" r="7" fill="C"/><path d="M4.8 8.2l2.2 2.2 4.2-4.6" fill="none" stroke="#FFFFFF" stroke-width="1.6"/>)"},
    Symbol{"exclamationmark.triangle.fill", "dialog-warning",
           R"(<path d="M8 1.2L15.2 14.5H.8z" fill="C"/><path d="M8 5.8v4.2" stroke="#FFFFFF" stroke-width="1.6"/><circle cx="8" cy="12.2" r=".9" fill="#FFFFFF"/>)"},
    Symbol{"questionmark.circle.fill", "help-about",
           R"(<circle cx="8" cy="8" r="7" fill="C"/><path d="M6 6.2a2 2 0 1 1 2.8 1.8c-.6.3-.8.7-.8 1.3v.5" fill="none" stroke="#FFFFFF" stroke-width="1.5"/><circle cx="8" cy="11.8" r=".9" fill="#FFFFFF"/>)"},
    Symbol{"arrow.clockwise.circle.fill", "view-refresh",
           R"(<circle cx="8" cy="8" r="7" fill="C"/><path d="M11 8a3 3 0 1 1-1-2.2" fill="none" stroke="#FFFFFF" stroke-width="1.5"/><path d="M10.8 3.8v2.4H8.4" fill="none" stroke="#FFFFFF" stroke-width="1.5"/>)"},
    // The Today page's symbols.
    Symbol{"arrow.clockwise", "view-refresh",
           R"(<path d="M12.8 8a4.8 4.8 0 1 1-1.5-3.5" fill="none" stroke="C" stroke-width="1.5"/><path d="M11.8 1.6v3.3H8.5" fill="none" stroke="C" stroke-width="1.5"/>)"},
    Symbol{"chevron.right", "go-next", R"(<path d="M6 3l5 5-5 5" fill="none" stroke="C" stroke-width="1.6"/>)"},
    // A workbench tool step that did not succeed.
    Symbol{"circle.dashed", "content-loading-symbolic",
           R"(<circle cx="8" cy="8" r="6.2" fill="none" stroke="C" stroke-width="1.5" stroke-dasharray="2.4 2"/>)"},
    // The browser preview's take-over bar.
    Symbol{"chevron.up", "go-up", R"(<path d="M3 10l5-5 5 5" fill="none" stroke="C" stroke-width="1.6"/>)"},
    Symbol{"chevron.down", "go-down", R"(<path d="M3 6l5 5 5-5" fill="none" stroke="C" stroke-width="1.6"/>)"},
    Symbol{"cursorarrow.click.2", "input-mouse",
           R"(<path d="M6 5.5l7 3-3 1-1 3z" fill="C"/><path d="M3.2 3.2L4.6 4.6M1.5 7h2M7 1.5v2M3.2 10.8l1.4-1.4M10.8 3.2L9.4 4.6" stroke="C" stroke-width="1.2"/>)"},
    // The Routines window's symbols.
    Symbol{"clock", "appointment-soon",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><path d="M8 4.2V8l2.6 1.6" fill="none" stroke="C"/>)"},
    Symbol{"clock.arrow.2.circlepath", "view-refresh",
           R"(<path d="M2.5 8a5.5 5.5 0 0 1 9.6-3.7M13.5 8a5.5 5.5 0 0 1-9.6 3.7" fill="none" stroke="C"/><path d="M12.4 1.8v2.8H9.6M3.6 14.2v-2.8h2.8" fill="none" stroke="C"/><path d="M8 5.5V8l1.8 1.1" fill="none" stroke="C"/>)"},
    Symbol{"ellipsis.circle", "view-more",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><circle cx="5" cy="8" r=".9" fill="C"/><circle cx="8" cy="8" r=".9" fill="C"/><circle cx="11" cy="8" r=".9" fill="C"/>)"},
    Symbol{"arrow.down.circle", "go-down",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><path d="M8 4.5v6.5M5.2 8.4L8 11.2l2.8-2.8" fill="none" stroke="C"/>)"},
    Symbol{"xmark.circle", "dialog-cancel",
           R"(<circle cx="8" cy="8" r="6.5" fill="none" stroke="C"/><path d="M5.5 5.5l5 5M10.5 5.5l-5 5" stroke="C"/>)"},
    Symbol{"plus", "list-add", R"(<path d="M8 2.5v11M2.5 8h11" stroke="C" stroke-width="1.5"/>)"},
    Symbol{"key.fill", "dialog-password",
           R"(<circle cx="5" cy="8" r="3.2" fill="C"/><path d="M7.5 8h7M12.5 8v2.5M10.5 8v2" stroke="C" stroke-width="1.6"/><circle cx="4.3" cy="8" r="1" fill="#FFFFFF"/>)"},
    Symbol{"link", "insert-link",
           R"(<path d="M7 9a2.6 2.6 0 0 0 3.7 0l2.4-2.4a2.6 2.6 0 0 0-3.7-3.7L8.3 4M9 7a2.6 2.6 0 0 0-3.7 0L2.9 9.4a2.6 2.6 0 0 0 3.7 3.7L7.7 12" fill="none" stroke="C" stroke-width="1.3"/>)"},
    Symbol{"bubble.left.and.text.bubble.right", "mail-message-new",
           R"(<path d="M1.5 2.5h8v5h-5l-2 2v-2h-1z" fill="none" stroke="C"/><path d="M3.5 4.5h4M3.5 6h3" stroke="C" stroke-width="1"/><path d="M11 5.5h3.5v5h-1v2l-2-2h-4v-1" fill="none" stroke="C"/>)"},
    Symbol{"magnifyingglass", "edit-find",
           R"(<circle cx="6.5" cy="6.5" r="4.5" fill="none" stroke="C"/><path d="M10 10l4.5 4.5" stroke="C"/>)"},
    Symbol{"bubble.left", "mail-message",
           R"(<path d="M2 3.5h12v7.5H6l-3.5 3v-3H2z" fill="none" stroke="C"/>)"},
    Symbol{"exclamationmark.bubble.fill", "dialog-warning",
           R"(<path d="M2 3h12v8H6l-3.5 3v-3H2z" fill="C"/><path d="M8 4.5v3.5M8 9.3v.6" stroke="#fff"/>)"},
    Symbol{"arrow.triangle.pull", "vcs-merge-request",
           R"(<circle cx="4" cy="3.5" r="1.6" fill="none" stroke="C"/><circle cx="4" cy="12.5" r="1.6" fill="none" stroke="C"/><circle cx="12" cy="12.5" r="1.6" fill="none" stroke="C"/><path d="M4 5v6M12 11V6.5a2 2 0 0 0-2-2H7.5M9 3l-1.5 1.5L9 6" fill="none" stroke="C"/>)"},
    Symbol{"doc.richtext", "x-office-document",
           R"(<path d="M3.5 1.5h6l3 3v10h-9z" fill="none" stroke="C"/><path d="M5.5 7.5h5M5.5 10h5M5.5 12.5h3" stroke="C"/>)"},
    Symbol{"link", "insert-link",
           R"(<path d="M7 9a2.5 2.5 0 0 0 3.5 0l2.5-2.5a2.5 2.5 0 0 0-3.5-3.5L8.3 4.2M9 7a2.5 2.5 0 0 0-3.5 0L3 9.5A2.5 2.5 0 0 0 6.5 13l1.2-1.2" fill="none" stroke="C"/>)"},
    Symbol{"square.and.arrow.down", "document-save",
           R"(<path d="M5 6.5H3.5v8h9v-8H11M8 1.5v8M5.5 7l2.5 2.5L10.5 7" fill="none" stroke="C"/>)"},
    Symbol{"square.and.arrow.up", "document-share",
           R"(<path d="M5 6.5H3.5v8h9v-8H11M8 10V1.5M5.5 4L8 1.5 10.5 4" fill="none" stroke="C"/>)"},
    Symbol{"arrow.up.forward.app", "document-open",
           R"(<rect x="1.5" y="3.5" width="11" height="11" rx="2" fill="none" stroke="C"/><path d="M7 9l7-7M9.5 1.5h5v5" fill="none" stroke="C"/>)"},
    Symbol{"rectangle.split.2x1", "view-split-left-right",
           R"(<rect x="1.5" y="3" width="13" height="10" rx="1.5" fill="none" stroke="C"/><path d="M8 3v10" stroke="C"/>)"},
    Symbol{"clock.arrow.2.circlepath", "view-refresh",
           R"(<path d="M2.5 8a5.5 5.5 0 0 1 9.6-3.6M13.5 8a5.5 5.5 0 0 1-9.6 3.6M12.5 1.8v2.8H9.7M3.5 14.2v-2.8h2.8M8 5.5V8l1.8 1.2" fill="none" stroke="C"/>)"},
    Symbol{"tray", "folder-open",
           R"(<path d="M1.5 9.5l2-6h9l2 6v4h-13zM1.5 9.5h4l1 1.5h3l1-1.5h4" fill="none" stroke="C"/>)"},
    Symbol{"tray.full.fill", "folder-open",
           R"(<path d="M1.5 9.5l2-6h9l2 6v4h-13z" fill="C"/><path d="M4.5 5.5h7M4 7.5h8" stroke="#fff"/>)"},
    Symbol{"calendar", "x-office-calendar",
           R"(<rect x="2" y="3" width="12" height="11" rx="1.5" fill="none" stroke="C"/><path d="M2 6.5h12M5 1.5v3M11 1.5v3" stroke="C"/>)"},
    Symbol{"calendar.badge.clock", "appointment-new",
           R"(<path d="M9 13.5H3.5A1.5 1.5 0 0 1 2 12V4.5A1.5 1.5 0 0 1 3.5 3h8A1.5 1.5 0 0 1 13 4.5V8M2 6.5h11M5 1.5v3M10 1.5v3" fill="none" stroke="C"/><circle cx="12" cy="12" r="3" fill="none" stroke="C"/><path d="M12 10.5V12h1.2" stroke="C"/>)"},
    Symbol{"checklist", "view-list-details",
           R"(<path d="M1.5 3.5l1 1 2-2M1.5 8.5l1 1 2-2M1.5 13.5l1 1 2-2M7 3.5h7.5M7 8.5h7.5M7 13.5h7.5" fill="none" stroke="C"/>)"},
    Symbol{"hand.raised", "input-touchpad",
           R"(<path d="M4.5 9V4a1 1 0 0 1 2 0v4M6.5 7.5V2.5a1 1 0 0 1 2 0v5M8.5 7.5V3a1 1 0 0 1 2 0v5M10.5 8V5a1 1 0 0 1 2 0v5a5 5 0 0 1-5 5A4.5 4.5 0 0 1 3.2 12.5L2 10a1 1 0 0 1 1.7-1l.8 1" fill="none" stroke="C"/>)"},
    Symbol{"phone.down.fill", "call-stop",
           R"(<path d="M1 9.2a10 10 0 0 1 14 0l-.4 2.1-3.1-.6-.3-2a8 8 0 0 0-6.4 0l-.3 2-3.1.6z" fill="C"/>)"},
    Symbol{"circle.hexagongrid.fill", "applications-other",
           R"(<circle cx="8" cy="8" r="7" fill="C"/><circle cx="8" cy="5" r="1.3" fill="white"/><circle cx="5.4" cy="9.5" r="1.3" fill="white"/><circle cx="10.6" cy="9.5" r="1.3" fill="white"/>)"},
    Symbol{"arrow.right", "go-next",
           R"(<path d="M2 8h11.5M9.5 4l4 4-4 4" fill="none" stroke="C"/>)"},
    Symbol{"laptopcomputer", "computer",
           R"(<rect x="3" y="3" width="10" height="7.5" rx="1" fill="none" stroke="C"/><path d="M1 12.5h14" stroke="C"/>)"},
    // The assistant recovery key stored on this computer.
    Symbol{"lock.fill", "changes-prevent",
           R"(<rect x="3" y="7" width="10" height="7.5" rx="1.5" fill="C"/><path d="M5.2 7V5a2.8 2.8 0 0 1 5.6 0v2" fill="none" stroke="C" stroke-width="1.6"/>)"},
    Symbol{"key.horizontal", "dialog-password",
           R"(<circle cx="4.5" cy="8" r="3" fill="none" stroke="C"/><path d="M7.5 8h7M12.5 8v2.5M10.5 8v2" stroke="C"/>)"},
    Symbol{"waveform", "audio-input-microphone",
           R"(<path d="M2 7v2M4.5 5v6M7 2.5v11M9.5 4.5v7M12 6v4M14.5 7.5v1" stroke="C" stroke-linecap="round"/>)"},
};
// clang-format on

const Symbol *find(const QString &name)
{
    // A linear scan in table order, which makes the row order significant for equal names.
    // QLatin1String wraps the literal without building a QString for each row, so a lookup
    // allocates nothing. The returned pointer refers to the constant table; callers may keep it
    // and must not delete it.
    for (const Symbol &symbol : symbols)
        if (name == QLatin1String(symbol.name))
            return &symbol;
    // Reached for an unknown name and also for an empty one, as no row has an empty name. knows(),
    // themeIconName() and fallbackSvg() each turn this null into their own answer, so a new caller
    // of find() has to test for it too.
    return nullptr;
}

} // namespace

// Lists the names in table order, one item for each row and without sorting or merging, so a name
// that stands in two rows appears twice. A caller that needs distinct names has to remove the
// repeats itself.
QStringList names()
{
    QStringList result;
    for (const Symbol &symbol : symbols)
        result << QString::fromLatin1(symbol.name);
    return result;
}

// Uses the same lookup as the drawing functions, so a name accepted here is sure to have a row
// behind it in fallbackSvg(). icon() relies on that to refuse a name before it makes any pixmap.
bool knows(const QString &name)
{
    return find(name) != nullptr;
}

// Only reads the table: whether the current icon theme really has an icon of that name is not
// looked up here, so a non-empty result does not promise that there is something to show.
QString themeIconName(const QString &name)
{
    const Symbol *symbol = find(name);
    // The test for null has to come first, as an unknown name has no row to read from. The default
    // QString it gives then is null, and so also empty.
    return symbol ? QString::fromLatin1(symbol->themeIcon) : QString();
}

// Builds a standalone SVG document around the row's drawing. The colour is split in two on the
// way: its red, green and blue go into the drawing's attributes, its alpha into the opacity of the
// outer element. With opaque red, stroke="C" becomes stroke="#ff0000" and the opacity is 1.000.
// Marks with a fixed white keep it, whatever colour is passed.
QByteArray fallbackSvg(const QString &name, const QColor &color)
{
    const Symbol *symbol = find(name);
    // An empty array is also what tintedPixmap() receives for an unknown name; its renderer then
    // reports itself invalid and nothing is painted.
    if (!symbol)
        return {};
    // A copy of the drawing, so the replacement below edits this call's text and leaves the shared
    // table as it is.
    QByteArray body(symbol->drawing);
    // HexRgb writes six digits and drops the alpha: red at half strength still gives "#ff0000".
    // The double quotes are part of the text because the search below removes them together with
    // the placeholder, and the attribute needs them back.
    const QByteArray quoted = QByteArray("\"") + color.name(QColor::HexRgb).toLatin1() + QByteArray("\"");
    // The search includes the quotes, so only an attribute whose whole value is C is replaced. A
    // bare C would also hit the curve command of that letter inside path data and corrupt the
    // shape. For the same reason a drawing must not write the placeholder with spaces or in single
    // quotes.
    body.replace(QByteArray("\"C\""), quoted);
    // Three decimals are finer than the 255 steps of an 8-bit alpha: 51 gives 51 / 255 = 0.200 and
    // 128 gives 0.502. QByteArray::number() writes a decimal point in every locale, which SVG
    // requires.
    const QByteArray opacity = QByteArray::number(color.alphaF(), 'f', 3);
    // The stroke width and the round caps and joins are inherited by the shapes inside, so a
    // drawing names them only where it differs, as "checkmark" does with a width of 1.8. The
    // viewBox matches the 16 by 16 grid of the drawings and lets a renderer scale them to another
    // size; changing it would shift or clip every symbol.
    return QByteArray(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\" "
               "stroke-width=\"1.4\" stroke-linecap=\"round\" stroke-linejoin=\"round\" opacity=\"") +
           opacity + QByteArray("\">") + body + QByteArray("</svg>");
}

// Renders the symbol once at its final pixel size and returns it marked with the pixel ratio. side
// is in logical units: 24 at a ratio of 2 makes an image of 48 by 48 pixels that is laid out as 24
// by 24. The steps depend on their order: draw in black, let the painter finish, turn lightness
// into transparency while putting in the ink, and only then set the ratio and store the result.
QPixmap tintedPixmap(const QString &name, const QColor &color, int side, double devicePixelRatio)
{
    // Drawn once per name, colour, size and pixel ratio: a view that is built often (a code block's
    // Copy button in a reply that streams in) would otherwise render the drawing nine times a view.
    const QString key = QStringLiteral("tarsel.symbol/%1/%2/%3/%4")
                            .arg(name, QString::number(color.rgba(), 16), QString::number(side),
                                 QString::number(devicePixelRatio));
    // The key holds the colour as rgba, so its alpha counts: opaque red is ffff0000 and
    // half-transparent red 80ff0000, and the two never share a pixmap. Anything new that changes
    // the outcome, such as another parameter, has to join the key, or callers would be handed a
    // pixmap drawn for other values.
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Drawn in black first: the white marks on a filled shape (the arrow on a filled circle) are then
    // cut out of it rather than painted white, so they show the page behind in either appearance. A
    // white mark on a shape tinted white (the dark appearance's ink) would leave a plain white disk.
    QColor black(Qt::black);
    // The transparency travels with the black drawing, because the recolouring below takes only
    // red, green and blue from the requested colour and scales the alpha it finds. Without this
    // line a half-transparent colour would come out opaque.
    black.setAlphaF(color.alphaF());
    QSvgRenderer renderer(fallbackSvg(name, black));
    // QSize rounds to whole pixels after multiplying: 16 at a ratio of 1.25 is exactly 20, while
    // 15 at 1.5 is 22.5 and becomes 23.
    const QSize pixels = QSize(side, side) * devicePixelRatio;
    // The format matters for the loop below. ARGB32 keeps colours unmultiplied, so a white pixel
    // at alpha 128 still reads as white, 255, and is cut away entirely. In a premultiplied format
    // it would read as about 128 and half of it would stay behind.
    QImage image(pixels, QImage::Format_ARGB32);
    // A new QImage holds undefined memory. Without the fill, leftover bytes would shine through
    // wherever the drawing does not paint, and the loop would tint them as if they were part of
    // the symbol.
    image.fill(Qt::transparent);
    // For an unknown name the SVG is empty and the renderer invalid. The image then stays
    // transparent but has the requested size, and it is cached like a drawn one.
    if (renderer.isValid()) {
        // The painter lives only inside this block, so it has finished with the image before the
        // loop below reads and rewrites the pixels.
        QPainter painter(&image);
        // The target is given in image pixels, as the image itself still has a ratio of 1. The 16
        // by 16 drawing is stretched to fill it: at 48 pixels the factor is 3 and a stroke of 1.4
        // is 4.2 pixels wide. The shapes are drawn at that size rather than scaled up afterwards,
        // which keeps them sharp.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // rgb() leaves out the colour's alpha, which is already in the rendered pixels; applying it
    // here as well would count it twice.
    const QRgb ink = color.rgb();
    for (int y = 0; y < image.height(); ++y) {
        // The cast fits because an ARGB32 pixel has the 32-bit layout of QRgb. The row is fetched
        // by scanLine() for each y, so the code does not depend on how rows lie next to each other
        // in memory.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            // An untouched pixel would get alpha 0 from the formula as well, so skipping it
            // changes nothing that can be seen and saves work on the empty part of the image.
            if (alpha == 0)
                continue;
            // Black is the shape, white a cut: how light a pixel is says how much of it is cut away.
            const int cut = qGray(line[x]);
            // Every remaining pixel takes the ink's colour, and only its alpha tells shape from
            // cut. An opaque black pixel keeps 255 * 255 / 255 = 255, a white one gets 0, and a
            // smoothed edge of grey 128 gets 255 * 127 / 255 = 127, so edges stay soft. At alpha
            // 128 a black pixel keeps 128.
            line[x] = qRgba(qRed(ink), qGreen(ink), qBlue(ink), alpha * (255 - cut) / 255);
        }
    }
    pixmap = QPixmap::fromImage(image);
    // Set before the pixmap goes into the cache, so that a later hit comes back with its ratio and
    // needs no further work. Left out, a pixmap for a ratio of 2 would be laid out at twice its
    // size.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // The cache may drop entries when it is full, or refuse this one; the caller still gets the
    // local pixmap, and a later call simply draws the symbol again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The colour is fixed when the icon is made. The result holds finished pixmaps, so a caller whose
// colour changes has to ask for a new icon. The check of the name comes first because
// tintedPixmap() would answer an unknown name with transparent pixmaps, and an icon made of those
// would not be null.
QIcon icon(const QString &name, const QColor &color)
{
    // Never the theme's icon: it keeps the theme's own colours, which need not show on our palette.
    if (!knows(name))
        return {};
    QIcon drawn;
    // Each size is drawn from the SVG on its own instead of being scaled from another. They use
    // the default pixel ratio of 1, so on a screen with a ratio of 2 the 48 pixel version serves a
    // 24 unit icon. QIcon does not enlarge its pixmaps, which makes 48 the upper limit.
    for (int side : {16, 24, 32, 48})
        drawn.addPixmap(tintedPixmap(name, color, side));
    return drawn;
}

} // namespace TarselMac::SymbolRegistry
