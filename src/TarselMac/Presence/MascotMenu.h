#pragma once

#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Mascot/MascotTrayState.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace TarselMacCore {
class FleetOverview;
struct SummonPreferences;
} // namespace TarselMacCore

namespace TarselMac {

// One entry under "Waiting on you": a teammate's open approval.
struct WaitingItem {
    QString id; // the approval message's id
    QString name;
    QString threadId;
    bool operator==(const WaitingItem &) const = default;
};

// Everything the tray mascot shows, read from the team's overview, the bridge and the summon settings.
struct MascotMenuInput {
    TarselMacCore::MascotTrayState state;
    TarselMacCore::ComputerBridgeState bridge;
    QList<WaitingItem> waiting; // hidden teammates included, unlike the state's count
    bool summonEnabled = false;
    QString shortcutText;
    // The desktop refused the summon shortcut: there is nothing to hold, and the entry does not say so.
    bool shortcutRefused = false;
    std::optional<QString> selectedTeammateName;

    // `selectedThreadId`: the conversation the front main window shows.
    static MascotMenuInput read(const TarselMacCore::FleetOverview &team,
                                const std::optional<QString> &selectedThreadId,
                                const TarselMacCore::ComputerBridgeState &bridge,
                                const TarselMacCore::SummonPreferences &summon);
    // "Talk to Ada (hold Alt+Space)", or "Talk to a teammate (…)" when no teammate's conversation is shown;
    // without the shortcut's part where the desktop refused it.
    QString talkLabel() const;
    // What the tray says to a screen reader, and its tooltip: "Tarsel: " and the summary line.
    QString accessibleLabel() const;
};

// One row of the tray's menu.
struct MascotMenuRow {
    enum class Kind { text, section, separator, waiting, talk, open, settings, quit };
    Kind kind = Kind::text;
    QString text;
    QString objectName;
    bool enabled = true;
    QKeySequence shortcut;
    QString threadId; // of a waiting row
    bool operator==(const MascotMenuRow &) const = default;
};

QList<MascotMenuRow> mascotMenuRows(const MascotMenuInput &input);

// What the menu's entries do.
struct MascotMenuActions {
    std::function<void(const QString &threadId)> reveal;
    std::function<void()> startHandsFree;
    std::function<void()> openMain;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

// Replaces the menu's entries with these rows.
void fillMascotMenu(QMenu *menu, const QList<MascotMenuRow> &rows, const MascotMenuActions &actions);

} // namespace TarselMac
