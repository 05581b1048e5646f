/*
 * Turns the state of the team, the computer bridge and the summon settings into the tray mascot's
 * menu in three steps. A snapshot is read into a MascotMenuInput, the snapshot is laid out as
 * plain comparable rows, and the rows become actions on a QMenu. Only the last step touches a
 * widget. MascotTray::refresh runs the whole chain again on every change signal, so nothing here
 * keeps state between calls.
 */
#include "TarselMac/Presence/MascotMenu.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Voice/SummonController.h"

#include <QAction>
#include <QMenu>

namespace TarselMac {

using namespace TarselMacCore;

// Leaves shortcutRefused at false, because the preferences do not carry it; MascotTray::refresh
// sets it afterwards, before the rows are built, since talkLabel depends on it.
MascotMenuInput MascotMenuInput::read(const FleetOverview &team,
                                      const std::optional<QString> &selectedThreadId,
                                      const ComputerBridgeState &bridge, const SummonPreferences &summon)
{
    MascotMenuInput input;
    // A teammate with two open cards would be one id in this set but two entries in the waiting
    // list, as each entry stands for a message.
    QSet<QString> waitingIds;
    for (const WaitingCard &card : team.waitingCards()) {
        waitingIds.insert(card.bot.id);
        input.waiting.append(WaitingItem{card.message.id, card.bot.name, card.bot.threadId});
    }
    input.state = MascotTrayState::resolve(team.fleet().bots, waitingIds);
    input.bridge = bridge;
    input.summonEnabled = summon.enabled;
    input.shortcutText = summon.shortcut.displayText();
    // With no selection, or an id that matches no bot in the fleet, the name stays unset and
    // talkLabel falls back to its general wording.
    if (const std::optional<QString> &selected = selectedThreadId) {
        for (const ZuzodozizOrir::Bot &bot : team.fleet().bots) {
            if (bot.threadId == *selected) {
                input.selectedTeammateName = bot.name;
                break;
            }
        }
    }
    return input;
}

QString MascotMenuInput::talkLabel() const
{
    const QString who = selectedTeammateName.value_or(QStringLiteral("a teammate"));
    if (shortcutRefused)
        return u"Talk to " + who;
    return u"Talk to " + who + u" (hold " + shortcutText + u')';
}

QString MascotMenuInput::accessibleLabel() const
{
    return u"Tarsel: " + state.line +
           (bridge.agentActive ? Platform::PlatformWords::local(u". An agent is using this Mac"_qs)
                               : QString());
}

namespace {

// A standard key can have no binding on the current platform, which gives an empty sequence; the
// fallback then keeps the entry reachable from the keyboard.
QKeySequence standardOr(QKeySequence::StandardKey key, QKeyCombination fallback)
{
    const QKeySequence sequence(key);
    return sequence.isEmpty() ? QKeySequence(fallback) : sequence;
}

} // namespace

QList<MascotMenuRow> mascotMenuRows(const MascotMenuInput &input)
{
    using Kind = MascotMenuRow::Kind;
    QList<MascotMenuRow> rows;
    rows.append({Kind::text, input.state.line, QStringLiteral("mascot.line"), false, {}, {}});
    // The user's control wins when both flags are set, so at most one row is named mascot.agent.
    if (input.bridge.userControlling) {
        rows.append(
            {Kind::text,
             Platform::PlatformWords::local(QStringLiteral("You\u2019re driving this Mac. Agents wait.")),
             QStringLiteral("mascot.agent"),
             false,
             {},
             {}});
    } else if (input.bridge.agentActive) {
        rows.append({Kind::text,
                     Platform::PlatformWords::local(QStringLiteral("An agent is using this Mac")),
                     QStringLiteral("mascot.agent"),
                     false,
                     {},
                     {}});
    }
    // The separator and heading are added only along with entries, so an empty list leaves no bare
    // heading.
    if (!input.waiting.isEmpty()) {
        rows.append({Kind::separator, {}, {}, true, {}, {}});
        rows.append({Kind::section,
                     QStringLiteral("Waiting on you"),
                     QStringLiteral("mascot.waitingSection"),
                     false,
                     {},
                     {}});
        for (const WaitingItem &item : input.waiting) {
            rows.append({Kind::waiting,
                         item.name + u" \u2014 review",
                         u"mascot.waiting." + item.id,
                         true,
                         {},
                         item.threadId});
        }
    }
    if (!input.state.workingNames.isEmpty()) {
        rows.append({Kind::separator, {}, {}, true, {}, {}});
        rows.append({Kind::section,
                     QStringLiteral("Working"),
                     QStringLiteral("mascot.workingSection"),
                     false,
                     {},
                     {}});
        for (qsizetype i = 0; i < input.state.workingNames.size(); ++i) {
            // Named by position, not by teammate, so two teammates with the same name still get
            // distinct object names: mascot.working.0 and mascot.working.1.
            rows.append({Kind::text,
                         input.state.workingNames[i],
                         u"mascot.working." + QString::number(i),
                         false,
                         {},
                         {}});
        }
    }
    rows.append({Kind::separator, {}, {}, true, {}, {}});
    // The row stays in place when summoning is off and is only disabled, so the menu's layout does
    // not shift.
    rows.append({Kind::talk, input.talkLabel(), QStringLiteral("mascot.talk"), input.summonEnabled, {}, {}});
    rows.append({Kind::open,
                 QStringLiteral("Open Tarsel"),
                 QStringLiteral("mascot.open"),
                 true,
                 standardOr(QKeySequence::Open, Qt::CTRL | Qt::Key_O),
                 {}});
    rows.append({Kind::settings,
                 QStringLiteral("Settings\u2026"),
                 QStringLiteral("mascot.settings"),
                 true,
                 standardOr(QKeySequence::Preferences, Qt::CTRL | Qt::Key_Comma),
                 {}});
    rows.append({Kind::separator, {}, {}, true, {}, {}});
    rows.append({Kind::quit,
                 QStringLiteral("Quit Tarsel"),
                 QStringLiteral("mascot.quit"),
                 true,
                 standardOr(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q),
                 {}});
    return rows;
}

void fillMascotMenu(QMenu *menu, const QList<MascotMenuRow> &rows, const MascotMenuActions &actions)
{
    using Kind = MascotMenuRow::Kind;
    // Clearing deletes the actions the menu owns, and their connections go with them; without it
    // each refresh would append a second set of entries.
    menu->clear();
    for (const MascotMenuRow &row : rows) {
        if (row.kind == Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = row.kind == Kind::section ? menu->addSection(row.text) : menu->addAction(row.text);
        action->setObjectName(row.objectName);
        action->setEnabled(row.enabled);
        if (!row.shortcut.isEmpty())
            action->setShortcut(row.shortcut);
        // Copies the function into the connection, which outlives the caller's `actions`
        // reference. An empty function connects nothing, so the entry shows but does nothing when
        // chosen.
        const auto call = [action](const std::function<void()> &f) {
            if (f)
                QObject::connect(action, &QAction::triggered, action, [f] { f(); });
        };
        switch (row.kind) {
        case Kind::waiting: {
            // Copied because the rows may be a temporary, as they are in MascotTray::refresh,
            // while the handler runs later.
            const QString thread = row.threadId;
            const auto reveal = actions.reveal;
            const auto openMain = actions.openMain;
            // Shows the conversation, then brings a main window forward.
            call([thread, reveal, openMain] {
                // Each function is tested here because the lambda around them is never empty, so
                // the test in `call` cannot catch a missing one.
                if (reveal)
                    reveal(thread);
                if (openMain)
                    openMain();
            });
            break;
        }
        case Kind::talk:
            call(actions.startHandsFree);
            break;
        case Kind::open:
            call(actions.openMain);
            break;
        case Kind::settings:
            call(actions.openSettings);
            break;
        case Kind::quit:
            call(actions.quit);
            break;
        // Text and section rows only inform and get no handler; separators were dealt with above.
        default:
            break;
        }
    }
}

} // namespace TarselMac
