#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace TarselMacCore {

// A global voice shortcut: one key and the modifiers held with it. Keys and modifiers keep the numbering
// the preferences have always stored (space is 49, option 2048), whatever the desktop: the hot-key layer
// turns them into the desktop's own keys. On Linux command is Ctrl, option Alt, control Super.
struct SummonShortcut {
    enum Modifier : quint32 {
        command = 256,
        shift = 512,
        option = 2048,
        control = 4096,
        allModifiers = command | shift | option | control,
    };
    enum class Problem { needsModifier, reservedKey };

    static constexpr quint32 spaceKeyCode = 49;
    static constexpr quint32 escapeKeyCode = 53;

    quint32 keyCode = spaceKeyCode;
    quint32 modifiers = option;

    SummonShortcut() = default;
    // Keeps only the four modifier bits.
    SummonShortcut(quint32 keyCode, quint32 modifiers)
        : keyCode(keyCode)
        , modifiers(modifiers & allModifiers)
    {
    }

    // Option-Space.
    static SummonShortcut defaultShortcut() { return {}; }

    // Esc whatever the modifiers, then a shortcut without command, option or control (shift alone would
    // fire while typing).
    std::optional<Problem> problem() const;
    bool isValid() const { return !problem(); }
    // The shortcut as this system writes shortcuts ("Alt+Space" on Linux, "⌥Space" on macOS), for the
    // Settings rows, the menus and every sentence that names it.
    QString displayText() const;
    // The key's name, or "Key " and the number for a key outside the table.
    static QString keyName(quint32 keyCode);
    // The key codes the table names, in the table's order.
    static const QList<quint32> &namedKeyCodes();

    // Key combinations the system keeps for itself, each with what it is used for.
    static const QList<std::pair<SummonShortcut, QString>> &systemShortcuts();
    // What the system uses exactly this shortcut for, if anything.
    std::optional<QString> clash() const;

    // {"keyCode": number, "modifiers": number}; decoding keeps the stored modifier number as it is.
    static SummonShortcut fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;

    bool operator==(const SummonShortcut &) const = default;
};

} // namespace TarselMacCore
