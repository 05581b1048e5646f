#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace TarselMacCore {

// One open approval request as the alerts see it.
struct ApprovalAlertCard {
    QString id; // the card's message id, also the notification's identifier
    QString botName;
    QString threadId;
    QString title; // the action that waits, untrimmed
    bool botAllowsNotifications = false;

    bool operator==(const ApprovalAlertCard &) const = default;

    // The card of one (teammate, message) pair when the message carries an approval that still waits.
    static std::optional<ApprovalAlertCard> from(const ZuzodozizOrir::Bot &bot,
                                                 const ZuzodozizOrir::Message &message);
    // The open cards of a list of pairs (anything with `bot` and `message`), in order; others are skipped.
    template <typename Pairs> static QList<ApprovalAlertCard> from(const Pairs &pairs)
    {
        QList<ApprovalAlertCard> cards;
        for (const auto &pair : pairs) {
            if (std::optional<ApprovalAlertCard> card = from(pair.bot, pair.message))
                cards.append(std::move(*card));
        }
        return cards;
    }
};

// One notification to post.
struct ApprovalAlert {
    QString id;
    QString threadId;
    QString title;
    QString body;

    bool operator==(const ApprovalAlert &) const = default;
};

struct ApprovalAlertPlan {
    QList<ApprovalAlert> post;    // in the order of the open cards
    QList<QString> withdraw;      // ascending
    std::optional<QString> badge; // absent: no badge

    bool operator==(const ApprovalAlertPlan &) const = default;
};

// Decides, from the approval cards open now, which notifications to post and withdraw and what the badge
// reads. Each card is considered once while it stays open, so the user is told about a request at most
// once, and a notification leaves as soon as its request is answered anywhere.
struct ApprovalAlertPlanner {
    static constexpr qsizetype bodyLimit = 180;

    QSet<QString> seen;      // open ids already considered, posted or not
    QSet<QString> delivered; // ids posted and not yet withdrawn

    ApprovalAlertPlan update(const QList<ApprovalAlertCard> &open, bool appIsActive,
                             const std::optional<QString> &visibleThreadId);
    // Withdraws everything delivered and forgets all ids.
    ApprovalAlertPlan reset();

    // Absent for no cards, the count up to 99, "99+" above.
    static std::optional<QString> badge(qsizetype count);
    // The notification text of a card's title: trimmed, cut to the limit with "…", or a fallback when blank.
    static QString body(const QString &title);
};

} // namespace TarselMacCore
