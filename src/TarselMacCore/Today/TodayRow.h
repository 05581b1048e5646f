#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// One teammate's line on the Today page: where its conversation stands and what was said last.
struct TodayRow {
    // The texts are what the page shows.
    enum class Status { waiting, working, newReply, ready };

    QString botId;
    QString threadId;
    QString name;
    QString color; // as the teammate record carries it
    Status status = Status::ready;
    QString preview;   // one line, at most 140 user-perceived characters
    double lastAt = 0; // the previewed message's `at`, else the teammate's `createdAt` (milliseconds)

    bool operator==(const TodayRow &) const = default;

    const QString &id() const { return botId; }
};

namespace TodayRowStatus {
// "Waiting on you", "Working…", "New reply", "Ready".
QString toString(TodayRow::Status status);
// Only those four texts make a status.
std::optional<TodayRow::Status> fromString(const QString &text);
// The statuses that wait on the user: a waiting approval, and a reply not read yet.
bool needsAttention(TodayRow::Status status);
} // namespace TodayRowStatus

} // namespace TarselMacCore
