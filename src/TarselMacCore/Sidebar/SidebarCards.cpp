/*
 * Builds the English sentences for the roster offer and the two-device conflict cards. The
 * functions keep no state, so each result depends on the arguments alone. For a conflict,
 * conflictName turns an id into the name that the sentence and button labels then take. Names go
 * in by plain concatenation, so any character in them appears as is.
 */
#include "TarselMacCore/Sidebar/SidebarCards.h"

namespace TarselMacCore {

namespace SidebarCards {

QString rosterQuestion()
{
    return QStringLiteral("Show your bots on your other devices?");
}

QString rosterExplanation(qsizetype count, const QString &serverName)
{
    // One teammate drops the number: 1 gives "the same bot wherever", 3 gives "the same 3 bots
    // wherever".
    const QString bots =
        count == 1 ? QStringLiteral("bot") : QString::number(count) + QStringLiteral(" bots");
    return QStringLiteral("Tarsel keeps each bot’s name, avatar and model on ") + serverName +
           QStringLiteral(" so you see the same ") + bots +
           QStringLiteral(
               " wherever you sign in. Chats, memory, instructions and API keys are not uploaded.");
}

QString conflictName(const QString &id, const QList<ZuzodozizOrir::Bot> &bots)
{
    for (const ZuzodozizOrir::Bot &bot : bots) {
        if (bot.id == id)
            return bot.name;
    }
    // The fallback still reads as a subject: "A bot was changed on two devices."
    return QStringLiteral("A bot");
}

QString conflictSentence(const QString &name)
{
    return name +
           QStringLiteral(" was changed on two devices. Both versions are kept in your Drive. Which one "
                          "should it use?");
}

QString driveVersionLabel(const QString &name)
{
    return QStringLiteral("Use the Drive version of ") + name;
}

QString thisVersionLabel(const QString &name)
{
    return QStringLiteral("Use this device's version of ") + name;
}

QString otherDeviceAccessibleName(const QString &name)
{
    return name + QStringLiteral(", on another of your devices");
}

} // namespace SidebarCards

} // namespace TarselMacCore
