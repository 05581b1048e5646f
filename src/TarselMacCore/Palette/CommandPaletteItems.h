#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace TarselMacCore {

// The palette's fixed destinations, in the order they are listed.
enum class PaletteAction { askTarsel, workspace, browserPreview, routines, settings, newAgent };

namespace PaletteActions {
inline constexpr std::array all{PaletteAction::askTarsel,      PaletteAction::workspace,
                                PaletteAction::browserPreview, PaletteAction::routines,
                                PaletteAction::settings,       PaletteAction::newAgent};
QString rawValue(PaletteAction action);
QString title(PaletteAction action);
// Ends with the destination's shortcut after " · ".
QString subtitle(PaletteAction action);
std::optional<PaletteAction> fromRawValue(const QString &text);
} // namespace PaletteActions

// One entry of the command palette: a teammate's or a room's conversation, or a fixed destination.
struct PaletteItem {
    struct Bot {
        QString threadId;
        bool waiting = false;
        bool operator==(const Bot &) const = default;
    };
    struct Room {
        QString threadId;
        bool operator==(const Room &) const = default;
    };
    using Kind = std::variant<Bot, Room, PaletteAction>;

    QString id;
    QString title;
    QString subtitle;
    Kind kind = PaletteAction::askTarsel;
    bool operator==(const PaletteItem &) const = default;
};

namespace CommandPaletteRanker {
// The shown teammates (waiting ones first, then by name), the rooms by name, then the fixed actions.
QList<PaletteItem> items(const ZuzodozizOrir::Fleet &fleet, const QSet<QString> &waitingBotIds);
// How well a lower-cased query matches a lower-cased title: 4 a prefix, 3 the start of a word (runs of
// letters and digits), 2 anywhere, 1 its characters in order; nothing otherwise. Characters compare whole
// and canonically (a decomposed accent equals a precomposed one; a plain letter never matches an accented
// one).
std::optional<int> score(const QString &query, const QString &text);
// The entries whose titles match the trimmed, lower-cased query, best first, ties in the given order; a
// blank query keeps every entry as given.
QList<PaletteItem> rank(const QString &query, const QList<PaletteItem> &items);
} // namespace CommandPaletteRanker

} // namespace TarselMacCore
