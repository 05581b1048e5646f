#pragma once

#include "TarselMacCore/Usage/UsageRoster.h"

#include <QDateTime>
#include <QTimeZone>

namespace TarselMacCore {

// The finished usage report: the teammates with a settled turn, their total, the tokens of the last days
// by the local day each task started, and the sentence that says what the cost figures are.
struct UsageReport {
    struct Row {
        QString id;
        QString name;
        std::optional<QString> color;
        TaskUsage usage;
        std::optional<UsageBilling> billing;
        bool operator==(const Row &) const = default;
    };
    struct DayPoint {
        QDateTime day; // the start of a local calendar day
        qint64 tokens = 0;
        bool operator==(const DayPoint &) const = default;
    };

    QList<Row> rows;
    TaskUsage total;
    QList<DayPoint> byDay;
    std::optional<QString> costCaption;

    bool operator==(const UsageReport &) const = default;

    static constexpr int chartDays = 14;

    // Pure. Days are calendar days in `zone` (a 23- or 25-hour day is one day); the window is the `days`
    // days ending with the day of `now`, oldest first.
    static UsageReport make(const UsageRoster &roster, const QHash<QString, UsageBilling> &billingByInstance,
                            const QDateTime &now, const QTimeZone &zone, int days);

    // The caption's phrase for one billing: "billed to your API key", "equivalent — on your subscription, not
    // billed", "as reported by the engine".
    static QString costPhrase(std::optional<UsageBilling> billing);
};

// The report's number texts, with "." as the decimal separator whatever the locale.
namespace UsageFormat {

// 999 -> "999", 1500 -> "1.5k", 999500 -> "1000k", 2500000 -> "2.5M".
QString tokens(qint64 count);
// absent -> "—", 0 -> "$0", 0.0042 -> "$0.004", 3 -> "$3.00".
QString usd(std::optional<double> dollars);

} // namespace UsageFormat

} // namespace TarselMacCore
