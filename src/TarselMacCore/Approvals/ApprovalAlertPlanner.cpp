/*
 * Compares the approval cards open now with the ids remembered from earlier calls and returns the
 * difference as a plan; it posts nothing itself. ApprovalAlertCard::from picks out the waiting
 * requests, update turns them into posts, withdrawals and a badge, and reset ends everything. The
 * caller must pass the full list of open cards, since a delivered id missing from it is withdrawn.
 */
#include "TarselMacCore/Approvals/ApprovalAlertPlanner.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <algorithm>

namespace TarselMacCore {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

std::optional<ApprovalAlertCard> ApprovalAlertCard::from(const ZuzodozizOrir::Bot &bot,
                                                         const ZuzodozizOrir::Message &message)
{
    // An absent dismissed flag counts as not dismissed.
    if (!message.card || !message.card->requestId || message.card->answered ||
        message.card->dismissed.value_or(false))
        return std::nullopt;
    return ApprovalAlertCard{message.id, bot.name, bot.threadId, message.card->title, bot.notifications};
}

namespace {

// A QSet has no defined order, so sorting makes equal sets give equal plans.
QList<QString> sorted(QSet<QString> ids)
{
    QList<QString> list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

ApprovalAlertPlan ApprovalAlertPlanner::update(const QList<ApprovalAlertCard> &open, bool appIsActive,
                                               const std::optional<QString> &visibleThreadId)
{
    QSet<QString> openIds;
    for (const ApprovalAlertCard &card : open)
        openIds.insert(card.id);
    const bool suppressesVisible = appIsActive && visibleThreadId.has_value();

    ApprovalAlertPlan plan;
    for (const ApprovalAlertCard &card : open) {
        if (seen.contains(card.id))
            continue;
        // Considered once: a card the user was looking at, or of a muted teammate, is never posted later.
        seen.insert(card.id);
        if (suppressesVisible && card.threadId == *visibleThreadId)
            continue;
        if (!card.botAllowsNotifications)
            continue;
        plan.post.append(
            ApprovalAlert{card.id, card.threadId, card.botName + u" needs your approval", body(card.title)});
        delivered.insert(card.id);
    }

    // subtract() changes the set it is called on, hence the copy. With delivered {a, b, c} after
    // the loop and b and c open, gone is {a}: a is withdrawn and b and c stay delivered.
    const QSet<QString> gone = QSet<QString>(delivered).subtract(openIds);
    plan.withdraw = sorted(gone);
    delivered.subtract(gone);
    // Closed ids are forgotten, so the set does not grow without end and a card that opens again
    // is considered anew.
    seen.intersect(openIds);
    // Counts muted and visible cards too, although they post nothing.
    plan.badge = badge(open.size());
    return plan;
}

ApprovalAlertPlan ApprovalAlertPlanner::reset()
{
    // The badge stays absent, so applying this plan also clears it.
    ApprovalAlertPlan plan;
    plan.withdraw = sorted(delivered);
    seen.clear();
    delivered.clear();
    return plan;
}

std::optional<QString> ApprovalAlertPlanner::badge(qsizetype count)
{
    if (count <= 0)
        return std::nullopt;
    if (count > 99)
        return QStringLiteral("99+");
    return QString::number(count);
}

QString ApprovalAlertPlanner::body(const QString &title)
{
    const QString text = UnicodeText::trimmed(title);
    if (text.isEmpty())
        return QStringLiteral("Open Tarsel to review the request.");
    // Counted in graphemes, so a combined character is not split. A title of 180 stays whole; one
    // of 181 becomes its first 179 and the ellipsis, 180 in all.
    if (UnicodeText::graphemeCount(text) > bodyLimit)
        return UnicodeText::graphemePrefix(text, bodyLimit - 1) + u'\u2026';
    return text;
}

} // namespace TarselMacCore
