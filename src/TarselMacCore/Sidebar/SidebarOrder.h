#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace TarselMacCore::SidebarOrder {

// How long the undo banner stays after a placement change.
inline constexpr double undoSeconds = 8;

// The teammates of the sidebar's main list: not hidden; those waiting for the user first, then pinned
// ones, then by name (case-insensitive, numbers by value), the fleet's order breaking ties.
QList<ZuzodozizOrir::Bot> visible(const QList<ZuzodozizOrir::Bot> &bots, const QSet<QString> &waiting);
// The hidden teammates, by name alone.
QList<ZuzodozizOrir::Bot> hidden(const QList<ZuzodozizOrir::Bot> &bots);
// "NAME hidden" / " shown" when hiding changes, else " pinned" / " unpinned", else " updated".
QString undoLabel(const QString &name, const SidebarPlacement &before, std::optional<bool> pinned,
                  std::optional<bool> hidden);

// Whether `a` orders strictly before `b` as names do in the file browser.
bool nameLess(const QString &a, const QString &b);

} // namespace TarselMacCore::SidebarOrder
