#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The lines that describe a teammate in the sidebar and elsewhere: the row's subtitle (what it does or
// last said, and when), its hover help, and the one-line description other views show.
namespace FleetRowSubtitle {

// "Working…" while busy; else the latest message's snippet and its age ("… · 5m"); else the role line;
// else "No activity yet".
QString text(const ZuzodozizOrir::Bot &bot, const std::optional<ZuzodozizOrir::Message> &latest,
             const QDateTime &now, const QLocale &locale = QLocale());
// The role line and "Model: …", each when present, one per line.
QString help(const ZuzodozizOrir::Bot &bot);
// One line summing up a message ("You: " before the user's own text; a teammate's Markdown as plain
// text), or nothing.
std::optional<QString> snippet(const ZuzodozizOrir::Message &message);
// The first line holding more than spaces and tabs, trimmed of them; empty when none.
QString firstLine(const QString &text);
// The trimmed title unless it only repeats the name (ignoring case), else the trimmed description.
std::optional<QString> role(const ZuzodozizOrir::Bot &bot);
// "now", "5m", "3h", "6d", then the month and day ("Mar 5") from a week on.
QString relativeTime(const QDateTime &from, const QDateTime &to, const QLocale &locale = QLocale());

} // namespace FleetRowSubtitle

// A teammate's one-line description: its role line, else its model as stored (possibly empty).
QString sidebarDetail(const ZuzodozizOrir::Bot &bot);

} // namespace TarselMacCore
