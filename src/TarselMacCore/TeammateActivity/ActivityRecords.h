#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// The two read-only listings of a teammate's activity. Decoded strictly: a missing, null or mistyped
// required key (or a present optional key of the wrong type) fails the whole reply; other keys are ignored.

// Why a finished run happened.
struct WhyRun {
    QString runId;
    QString threadId;
    double at = 0; // milliseconds since 1970-01-01 UTC
    QString intent;
    QList<QString> decisions;
    QString outcome; // "done", "partial", "failed", or any other word as received
    std::optional<QString> hypothesis;
    std::optional<QString> findings;

    bool operator==(const WhyRun &) const = default;
    static WhyRun fromJson(const nlohmann::json &json);

    // The intent trimmed, or "No stated intent".
    QString title() const;
    QString outcomeLabel() const;
};

// One answered permission request.
struct AuditEntry {
    QString id;
    double at = 0;
    QString action;
    QString decision; // "approved", "denied", "auto", or any other word as received
    std::optional<QString> rule;
    QString summary;

    bool operator==(const AuditEntry &) const = default;
    static AuditEntry fromJson(const nlohmann::json &json);

    QString decisionLabel() const;
};

struct AuditPage {
    QList<AuditEntry> entries; // newest first
    std::optional<QString> nextBefore;

    bool operator==(const AuditPage &) const = default;
    static AuditPage fromJson(const nlohmann::json &json);
};

namespace ActivityLabels {
// The first letter of each word upper-case, the others lower-case ("in progress" is "In Progress").
QString capitalised(const QString &text);
} // namespace ActivityLabels

} // namespace TarselMacCore
