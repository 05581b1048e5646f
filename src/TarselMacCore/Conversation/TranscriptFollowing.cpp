/*
 * Decides whether a transcript's reader is close enough to the end to count as reading along, and
 * which message a reveal request may show.
 */
#include "TarselMacCore/Conversation/TranscriptFollowing.h"

#include <algorithm>
#include <cmath>

namespace TarselMacCore::TranscriptFollowing {

bool isNearEnd(double contentHeight, double visibleMaxY)
{
    if (!std::isfinite(contentHeight) || !std::isfinite(visibleMaxY))
        return false;
    // With a height of 1000, a visible bottom at 900 leaves 100 and counts as near; 880 leaves 120
    // and does not. Scrolling past the end gives a negative rest, clamped to 0.
    return std::max(contentHeight - visibleMaxY, 0.0) <= nearEndDistance;
}

std::optional<QString> revealTarget(const std::optional<RevealRequest> &request, const QString &threadId,
                                    const QList<ZuzodozizOrir::Message> &messages)
{
    if (!request || request->threadId != threadId || !request->messageId)
        return std::nullopt;
    const QString &id = *request->messageId;
    const bool present = std::any_of(messages.cbegin(), messages.cend(),
                                     [&](const ZuzodozizOrir::Message &message) { return message.id == id; });
    return present ? std::optional<QString>(id) : std::nullopt;
}

} // namespace TarselMacCore::TranscriptFollowing
