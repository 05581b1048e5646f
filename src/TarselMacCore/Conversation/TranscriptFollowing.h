#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore::TranscriptFollowing {

// How close to the end of a thread (in pixels) the reader counts as reading along.
inline constexpr double nearEndDistance = 112;
// How long a revealed message stays highlighted.
inline constexpr int highlightMilliseconds = 2500;

// The reader is near the end: both measures are finite and what lies below the visible part is at most
// `nearEndDistance` high.
bool isNearEnd(double contentHeight, double visibleMaxY);

// The message a reveal request asks this thread's transcript to show, or nothing when the request is for
// another thread, names no message, or names one the thread does not hold.
std::optional<QString> revealTarget(const std::optional<RevealRequest> &request, const QString &threadId,
                                    const QList<ZuzodozizOrir::Message> &messages);

} // namespace TarselMacCore::TranscriptFollowing
