#pragma once

#include "TarselMacCore/Messages/TranscriptMap.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace TarselMacCore {

// One teammate that waits on the user, and why.
struct NeedsYouItem {
    // In display order.
    enum class Reason { approval, blocked, failed, review };

    Reason reason = Reason::approval;
    QString botId;
    QString threadId;
    QString name;
    QString detail;
    std::optional<QString> messageId; // the message to reveal
    double at = 0;                    // that message's time, else the teammate's creation

    bool operator==(const NeedsYouItem &) const = default;

    // The reason's label, ":" and the teammate id.
    QString id() const;
};

namespace NeedsYouReasons {
inline constexpr std::array all{NeedsYouItem::Reason::approval, NeedsYouItem::Reason::blocked,
                                NeedsYouItem::Reason::failed, NeedsYouItem::Reason::review};
// "Approval", "Blocked", "Failed", "Ready for review".
QString label(NeedsYouItem::Reason reason);
QString symbol(NeedsYouItem::Reason reason);
} // namespace NeedsYouReasons

namespace NeedsYou {
inline constexpr int detailLength = 140;
// The shown teammates that wait on the user (at most one item each): a waiting approval, a teammate
// that says it is blocked, a failed turn or tool, or an unread answer; by reason, then newest first.
QList<NeedsYouItem> build(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts,
                          const QSet<QString> &waitingBotIds);
} // namespace NeedsYou

} // namespace TarselMacCore
