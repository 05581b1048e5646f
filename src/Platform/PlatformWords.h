#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace Platform {

// The one place that decides how a sentence names the computer the application runs on, its programs and
// places, and its keyboard shortcuts. The sentences are written as the macOS build shows them; a macOS
// build keeps every one of them as written. On Linux a sentence that names the Mac as this computer says
// "this computer" ("This Computer" in titles), and a macOS program or place becomes its Linux counterpart.
// Every other sentence passes unchanged.
namespace PlatformWords {

struct Replacement {
    QString macText;
    QString localText;
    bool operator==(const Replacement &) const = default;
};

// The replacements of this build, longest first; empty on macOS.
const QList<Replacement> &replacements();

// The sentence as this build shows it.
QString local(const QString &sentence);

// A short label that names this computer beside other text (a row's badge), as this build shows it: in
// sentence case, since it is not a title ("This computer" on Linux, where `local` gives the tab title
// "This Computer"). Anything else reads as `local` gives it.
QString label(const QString &text);

// A shortcut as this system writes it: "Ctrl+Meta+1" on Linux, "⌃⌘1" on macOS (Qt's Ctrl is the
// Command key there, and its Meta the Control key). The one writer of shortcuts: menus, tooltips, the
// keyboard-shortcuts sheet and the voice shortcuts' sentences all go through it.
QString shortcut(const QKeySequence &sequence);

// One modifier as `shortcut` writes it, without the key: "Alt" on Linux, "⌥" on macOS.
QString modifierName(Qt::KeyboardModifier modifier);

} // namespace PlatformWords

} // namespace Platform
