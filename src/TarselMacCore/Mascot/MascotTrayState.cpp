/*
 * Reduces the list of teammates to one mood and one line of text for the tray. The resolver sorts
 * visible teammates into groups that may overlap, then lets the first non-empty group decide the
 * result, with a shared helper wording its sentence. The two converters map moods to text and
 * back, the second by searching through the first, so both use the same spellings.
 */
#include "TarselMacCore/Mascot/MascotTrayState.h"

namespace TarselMacCore {

QString toString(MascotMood mood)
{
    switch (mood) {
    case MascotMood::idle:
        return QStringLiteral("idle");
    case MascotMood::working:
        return QStringLiteral("working");
    case MascotMood::attention:
        return QStringLiteral("attention");
    case MascotMood::settled:
        return QStringLiteral("settled");
    }
    return QString();
}

std::optional<MascotMood> mascotMoodFromString(const QString &text)
{
    // The match is exact and case-sensitive. A new mood must be added to this list as well as to
    // toString, or its text cannot be read back.
    for (const MascotMood mood :
         {MascotMood::idle, MascotMood::working, MascotMood::attention, MascotMood::settled}) {
        if (toString(mood) == text)
            return mood;
    }
    return std::nullopt;
}

namespace {

// The first teammate's name for one, the count for more.
QString summary(const QList<const ZuzodozizOrir::Bot *> &group, QStringView one, QStringView more)
{
    // Needs a non-empty group. With one teammate named Mo the result is "Mo is waiting on you";
    // with three it is "3 teammates are waiting on you".
    if (group.size() == 1)
        return group.first()->name + one;
    return QString::number(group.size()) + more;
}

} // namespace

MascotTrayState MascotTrayState::resolve(const QList<ZuzodozizOrir::Bot> &bots,
                                         const QSet<QString> &waitingBotIds)
{
    QList<const ZuzodozizOrir::Bot *> waiting;
    QList<const ZuzodozizOrir::Bot *> working;
    QList<const ZuzodozizOrir::Bot *> replied;
    for (const ZuzodozizOrir::Bot &bot : bots) {
        if (bot.hidden.value_or(false))
            continue;
        // The three tests are independent: a teammate who is both waiting and busy gives attention
        // with a count of 1 and still appears among the working names.
        if (waitingBotIds.contains(bot.id))
            waiting.append(&bot);
        if (bot.busy.value_or(false))
            working.append(&bot);
        if (bot.unread)
            replied.append(&bot);
    }
    QList<QString> workingNames;
    for (const ZuzodozizOrir::Bot *bot : working)
        workingNames.append(bot->name);

    if (!waiting.isEmpty()) {
        return {MascotMood::attention, int(waiting.size()), workingNames,
                summary(waiting, u" is waiting on you", u" teammates are waiting on you")};
    }
    if (!working.isEmpty())
        return {MascotMood::working, 0, workingNames,
                summary(working, u" is working\u2026", u" teammates are working\u2026")};
    if (!replied.isEmpty())
        return {MascotMood::settled, 0, {}, summary(replied, u" finished \u2014 new reply", u" new replies")};
    return {MascotMood::idle, 0, {}, QStringLiteral("All quiet")};
}

} // namespace TarselMacCore
