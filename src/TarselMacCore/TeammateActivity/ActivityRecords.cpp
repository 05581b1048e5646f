/*
 * Decodes the two activity listings from JSON and words their fields for display. A reader that
 * throws abandons the record being built, so callers get a complete record or an exception. The
 * labels are worked out from the stored words on each call, which leaves the records holding what
 * the server sent.
 */
#include "TarselMacCore/TeammateActivity/ActivityRecords.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

QString ActivityLabels::capitalised(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (QChar c : text) {
        if (c.isLetter()) {
            result += wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        } else {
            result += c;
            // After a digit the next letter is lower-case, after any other non-letter it is a
            // capital: "step2b_x" becomes "Step2b_X".
            wordStart = !c.isDigit();
        }
    }
    return result;
}

WhyRun WhyRun::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    WhyRun run;
    run.runId = required<QString>(json, "runId");
    run.threadId = required<QString>(json, "threadId");
    run.at = required<double>(json, "at");
    run.intent = required<QString>(json, "intent");
    run.decisions = required<QList<QString>>(json, "decisions");
    run.outcome = required<QString>(json, "outcome");
    run.hypothesis = optional<QString>(json, "hypothesis");
    run.findings = optional<QString>(json, "findings");
    return run;
}

QString WhyRun::title() const
{
    const QString trimmed = ZuzodozizOrir::UnicodeText::trimmed(intent);
    return trimmed.isEmpty() ? QStringLiteral("No stated intent") : trimmed;
}

QString WhyRun::outcomeLabel() const
{
    if (outcome == u"done")
        return QStringLiteral("Done");
    // Capitalising alone would give "Partial" here. The match is case-sensitive, so "PARTIAL"
    // misses this branch and does come out as "Partial".
    if (outcome == u"partial")
        return QStringLiteral("Partly done");
    if (outcome == u"failed")
        return QStringLiteral("Failed");
    return ActivityLabels::capitalised(outcome);
}

AuditEntry AuditEntry::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    AuditEntry entry;
    entry.id = required<QString>(json, "id");
    entry.at = required<double>(json, "at");
    entry.action = required<QString>(json, "action");
    entry.decision = required<QString>(json, "decision");
    entry.rule = optional<QString>(json, "rule");
    entry.summary = required<QString>(json, "summary");
    return entry;
}

QString AuditEntry::decisionLabel() const
{
    if (decision == u"approved")
        return QStringLiteral("You allowed");
    if (decision == u"denied")
        return QStringLiteral("You denied");
    // The rule is worded only for automatic decisions; one that arrives with "approved" or
    // "denied" does not show in the label.
    if (decision == u"auto")
        return rule ? u"Allowed by rule " + *rule : QStringLiteral("Allowed by a rule");
    return ActivityLabels::capitalised(decision);
}

AuditPage AuditPage::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // Filled by position, so the order here must follow the order of the fields in AuditPage. A
    // reply without "nextBefore" leaves BotActivityModel nothing to page on with.
    return {required<QList<AuditEntry>>(json, "entries"), optional<QString>(json, "nextBefore")};
}

} // namespace TarselMacCore
