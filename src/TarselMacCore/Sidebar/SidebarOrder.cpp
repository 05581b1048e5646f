/*
 * Filters and sorts copies of the fleet's bots for the sidebar; the lists passed in stay
 * untouched. An unset hidden flag counts as false in both filters, so a bot lands in exactly one
 * of the two lists. Both sorts end in the same name comparison.
 */
#include "TarselMacCore/Sidebar/SidebarOrder.h"

#include "TarselMacCore/Sidebar/NameCollation.h"

#include <algorithm>

namespace TarselMacCore::SidebarOrder {

using ZuzodozizOrir::Bot;

namespace {

const QCollator &nameCollator()
{
    // One per thread: QCollator is not safe to share between threads.
    thread_local const QCollator collator = TarselMacCore::nameCollator(true);
    return collator;
}

} // namespace

bool nameLess(const QString &a, const QString &b)
{
    return nameCollator().compare(a, b) < 0;
}

QList<Bot> visible(const QList<Bot> &bots, const QSet<QString> &waiting)
{
    QList<Bot> shown;
    for (const Bot &bot : bots) {
        if (!bot.hidden.value_or(false))
            shown.append(bot);
    }
    std::stable_sort(shown.begin(), shown.end(), [&](const Bot &a, const Bot &b) {
        const bool aWaits = waiting.contains(a.id);
        // Unequal flags decide at once, so an unpinned waiting "Zoe" precedes a pinned "Adam".
        // Pins and names count only between equals, which gives the sort the consistent ordering
        // it needs.
        if (aWaits != waiting.contains(b.id))
            return aWaits;
        const bool aPinned = a.pinned.value_or(false);
        if (aPinned != b.pinned.value_or(false))
            return aPinned;
        return nameLess(a.name, b.name);
    });
    return shown;
}

QList<Bot> hidden(const QList<Bot> &bots)
{
    QList<Bot> result;
    for (const Bot &bot : bots) {
        if (bot.hidden.value_or(false))
            result.append(bot);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Bot &a, const Bot &b) { return nameLess(a.name, b.name); });
    return result;
}

QString undoLabel(const QString &name, const SidebarPlacement &before, std::optional<bool> pinned,
                  std::optional<bool> hidden)
{
    // A requested value equal to the earlier placement is no change: hidden = false for a bot
    // already shown falls through to the pin test.
    if (hidden && *hidden != before.hidden)
        return name + (*hidden ? QStringLiteral(" hidden") : QStringLiteral(" shown"));
    if (pinned && *pinned != before.pinned)
        return name + (*pinned ? QStringLiteral(" pinned") : QStringLiteral(" unpinned"));
    return name + QStringLiteral(" updated");
}

} // namespace TarselMacCore::SidebarOrder
