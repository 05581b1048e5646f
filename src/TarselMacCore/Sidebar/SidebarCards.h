#pragma once

#include "ZuzodozizOrir/Models/Bot.h"

#include <QList>
#include <QString>

namespace TarselMacCore {

// The words of the sidebar's two cards: the offer to list this computer's teammates on the user's other
// devices, and the teammates whose file was changed on two devices.
namespace SidebarCards {

QString rosterQuestion();
// Names the server that keeps the index (host[:port] of the signed-in origin) and how many teammates go.
QString rosterExplanation(qsizetype count, const QString &serverName);

// The name a conflict row shows: the first teammate with the id, else "A bot".
QString conflictName(const QString &id, const QList<ZuzodozizOrir::Bot> &bots);
QString conflictSentence(const QString &name);
QString driveVersionLabel(const QString &name);
QString thisVersionLabel(const QString &name);

// How a screen reader names a teammate row of another device.
QString otherDeviceAccessibleName(const QString &name);

} // namespace SidebarCards

} // namespace TarselMacCore
