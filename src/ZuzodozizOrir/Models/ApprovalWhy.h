#pragma once

#include "ZuzodozizOrir/Text/CanonicalEquality.h"
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// Why a tool-approval request was raised: the earlier run of the teammate that led to it.
// Strict: a missing required key or a mistyped value (optional ones included) refuses it, and with it the
// card and the message that carry it.
struct ApprovalWhy {
    QString source; // e.g. "previous-run"
    QString runId;
    QString botId;
    QString threadId;
    double at = 0; // milliseconds since 1970
    QString intent;
    QList<QString> decisions;
    QString outcome; // "done", "failed", "partial" or another word
    std::optional<QString> hypothesis;
    std::optional<QString> findings;

    ZUZODOZIZORIR_CANONICAL_FIELDS(source, runId, botId, threadId, at, intent, decisions, outcome, hypothesis,
                                   findings)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(ApprovalWhy)

    QDateTime date() const;
    // "Completed", "Failed", "Partial", or "Unknown outcome" for any other word (case-sensitive).
    QString outcomeLabel() const;

    static ApprovalWhy fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
