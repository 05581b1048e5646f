/*
 * Formats token counts and dollar amounts and builds the usage report from a roster. make() first
 * sums the tasks of each bot that is not hidden into a row, sorts the rows and totals them, then
 * spreads the tasks' tokens over local days and picks the cost caption. The set of counted ids
 * links these passes: only bots with a row reach the chart. The total covers all tasks of those
 * bots that have usage, the chart only tasks created within its days, so the two can differ.
 */
#include "TarselMacCore/Usage/UsageReport.h"

#include "TarselMacCore/Sidebar/NameCollation.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace TarselMacCore {

namespace {

// Locale-free fixed notation (snprintf would follow the process's LC_NUMERIC).
QString fixed(double value, int decimals)
{
    char buffer[64];
    // to_chars writes no terminating NUL, so the length is taken from the end pointer it returns.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

QString trim(double value)
{
    if (value >= 100)
        return QString::number(qint64(std::round(value)));
    // One decimal, dropped when it is zero: 12.34 gives "12.3" and 12.04 gives "12".
    QString text = fixed(value, 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

} // namespace

QString UsageFormat::tokens(qint64 count)
{
    if (count <= 999)
        return QString::number(count);
    if (count <= 999'999)
        return trim(double(count) / 1'000.0) + u'k';
    return trim(double(count) / 1'000'000.0) + u'M';
}

QString UsageFormat::usd(std::optional<double> dollars)
{
    if (!dollars)
        return QStringLiteral("—");
    if (*dollars == 0)
        return QStringLiteral("$0");
    // Two decimals would show 0.004 as "$0.00"; three keep it visible as "$0.004".
    if (*dollars < 0.01)
        return QStringLiteral("$") + fixed(*dollars, 3);
    return QStringLiteral("$") + fixed(*dollars, 2);
}

QString UsageReport::costPhrase(std::optional<UsageBilling> billing)
{
    if (!billing)
        return QStringLiteral("as reported by the engine");
    if (*billing == UsageBilling::metered)
        return QStringLiteral("billed to your API key");
    return QStringLiteral("equivalent — on your subscription, not billed");
}

UsageReport UsageReport::make(const UsageRoster &roster,
                              const QHash<QString, UsageBilling> &billingByInstance, const QDateTime &now,
                              const QTimeZone &zone, int days)
{
    UsageReport report;
    QList<const UsageRoster::BotRow *> visible;
    for (const UsageRoster::BotRow &bot : roster.bots) {
        if (!bot.hidden.value_or(false))
            visible.append(&bot);
    }

    QSet<QString> counted;
    for (const UsageRoster::BotRow *bot : visible) {
        Row row{bot->id, bot->name, bot->color, {}, std::nullopt};
        for (const auto &task : bot->tasks) {
            if (task.usage)
                row.usage.add(*task.usage);
        }
        // A bot whose turns add up to 0 is left out together with its tokens and cost, and its id
        // never enters the counted set.
        if (row.usage.turns <= 0)
            continue;
        if (bot->modelSelection && bot->modelSelection->instanceId) {
            const auto found = billingByInstance.constFind(*bot->modelSelection->instanceId);
            if (found != billingByInstance.cend())
                row.billing = *found;
        }
        counted.insert(row.id);
        report.rows.append(std::move(row));
    }

    const QCollator collator = nameCollator(false);
    std::stable_sort(report.rows.begin(), report.rows.end(), [&](const Row &a, const Row &b) {
        // Costs read by TaskUsage::fromJson() are 0 or more, so -1 sorts bots without a cost after
        // those that cost nothing.
        const double costA = a.usage.costUsd.value_or(-1.0);
        const double costB = b.usage.costUsd.value_or(-1.0);
        if (costA != costB)
            return costA > costB;
        const qint64 tokensA = a.usage.tokens();
        const qint64 tokensB = b.usage.tokens();
        if (tokensA != tokensB)
            return tokensA > tokensB;
        return collator.compare(a.name, b.name) < 0;
    });
    for (const Row &row : report.rows)
        report.total.add(row.usage);

    // The day depends on the zone: 23:30 UTC is already tomorrow at UTC+2.
    const QDate today = now.toTimeZone(zone).date();
    // Each bucket is one local calendar day: the instants from its midnight to the next day's. The
    // midnights are worked out once, so each task's day is a search among them rather than a conversion
    // into the time zone (which costs more than everything else here together).
    QList<qint64> midnights; // midnights[i] starts report.byDay[i]; the last one ends the last bucket
    for (int back = days - 1; back >= 0; --back) {
        const QDate date = today.addDays(-back);
        if (!date.isValid())
            continue;
        const QDateTime start = date.startOfDay(zone);
        midnights.append(start.toMSecsSinceEpoch());
        report.byDay.append({start, 0});
    }
    // The closing midnight makes one more entry than there are buckets, so 14 days have 15
    // midnights.
    if (!report.byDay.isEmpty())
        midnights.append(today.addDays(1).startOfDay(zone).toMSecsSinceEpoch());
    // Beyond this an epoch-millisecond figure is no date at all.
    constexpr double latestMs = 8.64e15;
    for (const UsageRoster::BotRow *bot : visible) {
        if (!counted.contains(bot->id) || midnights.size() < 2)
            continue;
        for (const auto &task : bot->tasks) {
            // The negated comparison also refuses NaN, which would pass a plain "greater than"
            // test, and the bound keeps the conversion to qint64 in range.
            if (!task.usage || !task.createdAt || !(std::abs(*task.createdAt) <= latestMs))
                continue;
            const qint64 at = qint64(std::floor(*task.createdAt));
            if (at < midnights.first() || at >= midnights.last())
                continue;
            // Finds the first midnight after the instant; the bucket is the one before it. With
            // midnights 0, 100 and 200, an instant of 100 finds index 2 and lands in bucket 1, the
            // day it starts. The range check above keeps the index within the buckets.
            const auto next = std::upper_bound(midnights.cbegin(), midnights.cend(), at);
            qint64 &tokens = report.byDay[std::distance(midnights.cbegin(), next) - 1].tokens;
            tokens = TaskUsage::saturatingAdd(tokens, task.usage->tokens());
        }
    }

    if (report.total.costUsd) {
        QSet<QString> kinds;
        // Unknown billing goes into the set as an empty text, so one such row beside metered ones
        // leads to the general sentence.
        for (const Row &row : report.rows)
            kinds.insert(row.billing ? toString(*row.billing) : QString());
        if (kinds.size() == 1) {
            // With a single kind in the set, the first row's billing speaks for all rows.
            const std::optional<UsageBilling> first =
                report.rows.isEmpty() ? std::nullopt : report.rows.first().billing;
            report.costCaption = QString(QStringLiteral("Cost is ") + costPhrase(first) + u'.');
        } else {
            report.costCaption = QStringLiteral(
                "Cost is as each engine reports it — on a subscription it’s an equivalent, not a charge.");
        }
    }
    return report;
}

} // namespace TarselMacCore
