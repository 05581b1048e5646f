// The usage records as the server sends them, the report's assembly and its number texts.
#include "TarselMacCore/Usage/UsageReport.h"

#include <QLocale>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <limits>
#include <string>

using namespace TarselMacCore;

namespace {

// Checks the path usage data takes from JSON to screen. Roster and billing records are read from
// JSON text, UsageReport::make folds a roster into rows, a total, daily bars and a caption, and
// UsageFormat turns numbers into text. Most report tests build their records directly with the
// small helpers below, so a parsing fault cannot disturb them. The current time and the time zone
// are passed in as fixed values, so results don't depend on the clock or the machine's zone. Only
// the format test changes process-wide state, the locale, and LocaleScope undoes that.
UsageRoster roster(const char *json)
{
    return UsageRoster::fromJson(nlohmann::json::parse(json));
}

// The fields are filled by position, so this order has to follow TaskUsage's declaration. A cost
// of std::nullopt means no cost was reported, which the tests keep apart from a reported 0.0.
TaskUsage usage(qint64 input, qint64 output, std::optional<double> cost, qint64 turns)
{
    return {input, output, cost, turns};
}

// Leaves hidden unset, which the report treats as shown. Without an instance the whole
// modelSelection stays empty, a different state from a selection that lacks an instanceId.
UsageRoster::BotRow bot(QString id, QString name, QList<UsageRoster::BotRow::TaskRow> tasks,
                        std::optional<QString> instance = std::nullopt)
{
    UsageRoster::BotRow row;
    row.id = id;
    row.name = std::move(name);
    row.color = QStringLiteral("rose");
    if (instance)
        row.modelSelection = UsageRoster::BotRow::ModelSelection{instance};
    row.tasks = std::move(tasks);
    return row;
}

// createdAt is in epoch milliseconds. Left out, it gives an undated task, which counts in the rows
// and the total but in no daily bar.
UsageRoster::BotRow::TaskRow task(TaskUsage used, std::optional<double> createdAt = std::nullopt)
{
    return {createdAt, used};
}

const QTimeZone utc = QTimeZone::utc();
// The "now" of most reports here. A 14-day chart counts this day as its last, so it runs from 7 to
// 20 March.
const QDateTime noon = QDateTime(QDate(2026, 3, 20), QTime(12, 0), QTimeZone::utc());

// Switches the default locale for one scope and puts it back on leaving, also when a failed
// assertion returns early, so later tests don't inherit it.
class LocaleScope {
public:
    // The process's C locale too, where the system has it: a printf-style format would follow that one.
    LocaleScope(const QLocale &locale, const char *cLocale)
    {
        QLocale::setDefault(locale);
        // If the system lacks this locale, setlocale returns null and changes nothing. The test
        // then still checks the Qt side.
        std::setlocale(LC_NUMERIC, cLocale);
    }
    ~LocaleScope()
    {
        QLocale::setDefault(m_before);
        // Goes back to "C", the locale a C program starts in, not to a remembered value.
        std::setlocale(LC_NUMERIC, "C");
    }

private:
    // A default-constructed QLocale takes the current default. Members are initialised before the
    // constructor's body runs, so this holds the old locale before setDefault replaces it.
    QLocale m_before;
};

} // namespace

TEST(TaskUsageTest, CountsAndCostsFallBackWithoutFailing)
{
    struct Case {
        const char *json;
        TaskUsage expected;
    };
    // Each field falls back on its own: 12.9 is cut to 12, a count of -5 becomes 0 and a cost of
    // -0.5 becomes no cost. Strings and booleans are not converted, so "7" counts as 0. A cost of
    // 0 stays a real 0.0 and does not turn into a missing one.
    const Case cases[] = {
        {R"({"input":12.9,"output":3,"costUsd":0.25,"turns":2})", usage(12, 3, 0.25, 2)},
        {R"({"input":-5,"output":0,"costUsd":-0.5,"turns":null})", usage(0, 0, std::nullopt, 0)},
        {R"({"input":"7","output":true,"costUsd":"0.5"})", usage(0, 0, std::nullopt, 0)},
        {R"({"costUsd":0})", usage(0, 0, 0.0, 0)},
        {R"({})", TaskUsage::empty()},
        // Past the 64-bit range: the largest count, never a wrap.
        {R"({"input":1e30,"output":9223372036854775807,"turns":18446744073709551615})",
         usage(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), std::nullopt,
               std::numeric_limits<qint64>::max())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(TaskUsage::fromJson(nlohmann::json::parse(c.json)), c.expected);
    }
    // A bad field is forgiven, but a record that is no JSON object throws. The roster needs that
    // difference to drop a broken record and not count it as zero.
    EXPECT_ANY_THROW(TaskUsage::fromJson(nlohmann::json::parse("[1]")));
    EXPECT_ANY_THROW(TaskUsage::fromJson(nlohmann::json::parse("5")));

    const TaskUsage huge =
        usage(std::numeric_limits<qint64>::max(), 5, 1.0, std::numeric_limits<qint64>::max());
    // The largest count plus 5 would overflow a signed 64-bit sum, which is undefined behaviour in
    // C++, so the sum has to stop at the maximum.
    EXPECT_EQ(huge.tokens(), std::numeric_limits<qint64>::max());
    // Turns stop at the maximum too. The third record has no cost and is skipped in that sum: 1.0
    // + 1.0 = 2.0.
    const TaskUsage summed = TaskUsage::sum(QList<TaskUsage>{huge, huge, usage(1, 2, std::nullopt, 3)});
    EXPECT_EQ(summed.turns, std::numeric_limits<qint64>::max());
    EXPECT_EQ(summed.costUsd, 2.0);
    // With no cost in any record the sum has none either. A 0.0 here would claim the work was
    // free.
    EXPECT_EQ(TaskUsage::sum(QList<TaskUsage>{usage(1, 1, std::nullopt, 1)}).costUsd, std::nullopt);
    EXPECT_EQ(TaskUsage::sum(QList<TaskUsage>{}), TaskUsage::empty());
}

TEST(UsageRosterTest, BadBotsAndTasksAreDroppedOneByOne)
{
    // One bad entry must not cost the user the rest of the list. A wrongly typed optional field
    // such as color 7 is cleared and its teammate stays, while an id or name of the wrong type
    // drops the teammate.
    const UsageRoster read = roster(R"({"bots":[
        {"id":"a","name":"Ada","color":7,"hidden":"yes","modelSelection":{"instanceId":"i1"},
         "tasks":[{"createdAt":1000,"usage":{"input":1,"turns":1}},
                  {"createdAt":"yesterday","usage":{"input":5,"turns":1}},
                  {"createdAt":2000,"usage":5},
                  {"usage":null},
                  "not a task"]},
        {"id":"b","name":null},
        {"id":3,"name":"Three"},
        {"id":"c","name":"Cy","modelSelection":{"instanceId":4},"tasks":"none"},
        {"id":"d","name":"Di","modelSelection":{}}]})");
    // Of five teammates, the one with a null name and the one with a numeric id are gone, which
    // leaves a, c and d. It is an ASSERT because the indexes below rely on the count.
    ASSERT_EQ(read.bots.size(), 3);
    const auto &ada = read.bots[0];
    EXPECT_EQ(ada.id, QStringLiteral("a"));
    EXPECT_EQ(ada.color, std::nullopt);
    EXPECT_EQ(ada.hidden, std::nullopt);
    EXPECT_EQ(ada.modelSelection->instanceId, QStringLiteral("i1"));
    // Of five tasks, those with a text date, a numeric usage or no object at all are dropped. The
    // first one and the one with a null usage remain.
    ASSERT_EQ(ada.tasks.size(), 2);
    EXPECT_EQ(ada.tasks[0].createdAt, 1000.0);
    // A null usage reads as absent, not as broken, so this task is kept with neither date nor
    // usage.
    EXPECT_EQ(ada.tasks[1], (UsageRoster::BotRow::TaskRow{std::nullopt, std::nullopt}));
    EXPECT_EQ(read.bots[1].id, QStringLiteral("c"));
    // A numeric instanceId voids the whole selection, whereas the empty object of "d" below is a
    // valid selection that names no instance.
    EXPECT_EQ(read.bots[1].modelSelection, std::nullopt);
    EXPECT_TRUE(read.bots[1].tasks.isEmpty());
    ASSERT_TRUE(read.bots[2].modelSelection);
    EXPECT_EQ(read.bots[2].modelSelection->instanceId, std::nullopt);

    // A missing or null list means no teammates. A list of the wrong type, or a reply that is no
    // object, throws, so that a malformed reply is not shown as an empty roster.
    EXPECT_TRUE(roster(R"({})").bots.isEmpty());
    EXPECT_TRUE(roster(R"({"bots":null})").bots.isEmpty());
    EXPECT_ANY_THROW(roster(R"({"bots":{}})"));
    EXPECT_ANY_THROW(roster(R"([])"));
}

TEST(UsageRosterTest, ATeammatesOwnConversationCountsAsATaskStartedWhenTheTeammateWasMade)
{
    // 2026-03-18 and 2026-03-20 at 10:00 UTC, in epoch milliseconds.
    const UsageRoster read = roster(R"({"bots":[
        {"id":"a","name":"Ada","createdAt":1773828000000,"usage":{"input":300,"output":50,"turns":2,"costUsd":0.25},
         "tasks":[{"createdAt":1774000800000,"usage":{"input":10,"output":5,"turns":1}}]},
        {"id":"b","name":"Bo","usage":{"input":7,"turns":1}},
        {"id":"c","name":"Cy","createdAt":1773828000000,"usage":"lots",
         "tasks":[{"createdAt":1774000800000,"usage":{"input":1,"turns":1}}]}]})");
    ASSERT_EQ(read.bots.size(), 3);
    // The teammate's own usage comes first in the list and takes the teammate's createdAt as its
    // start.
    EXPECT_EQ(read.bots[0].tasks,
              (QList<UsageRoster::BotRow::TaskRow>{task(usage(300, 50, 0.25, 2), 1773828000000.0),
                                                   task(usage(10, 5, std::nullopt, 1), 1774000800000.0)}));
    // Bo has no createdAt, so his conversation becomes an undated task.
    EXPECT_EQ(read.bots[1].tasks, (QList<UsageRoster::BotRow::TaskRow>{task(usage(7, 0, std::nullopt, 1))}));
    EXPECT_EQ(read.bots[2].tasks.size(), 1) << "a usage that does not read is left out, the tasks kept";

    // A teammate that was only ever talked to, in no task, is a row of the report with its turns.
    const UsageReport report = UsageReport::make(read, {}, noon, utc, 14);
    ASSERT_EQ(report.rows.size(), 3);
    EXPECT_EQ(report.rows[0].name, QStringLiteral("Ada"));
    EXPECT_EQ(report.rows[0].usage, usage(310, 55, 0.25, 3));
    // Two turns of Ada's own conversation, one of her task, one of Bo and one of Cy's task.
    EXPECT_EQ(report.total.turns, 5);
    QHash<QDate, qint64> byDate;
    for (const auto &point : report.byDay)
        byDate.insert(point.day.date(), point.tokens);
    // 300 + 50 from Ada's own conversation, placed on the day she was made.
    EXPECT_EQ(byDate.value(QDate(2026, 3, 18)), 350);
    // 10 + 5 from Ada's task and 1 from Cy's. Bo's 7 tokens have no date and appear on no day.
    EXPECT_EQ(byDate.value(QDate(2026, 3, 20)), 16);
}

TEST(UsageRosterTest, TheLaterBillingRowWins)
{
    const UsageBillingRoster read = UsageBillingRoster::fromJson(nlohmann::json::parse(R"({"instances":[
        {"instanceId":"i1","snapshot":{"billing":"metered"}},
        {"instanceId":"i2","snapshot":{"billing":"prepaid"}},
        {"instanceId":"i3"},
        {"instanceId":"i4","snapshot":"x"},
        {"snapshot":{"billing":"metered"}},
        {"instanceId":"i1","snapshot":{"billing":"subscription"}},
        {"instanceId":"i5","snapshot":{"billing":"metered"}}]})"));
    // Duplicates are still in the list at this stage. They collapse only in billingByInstance,
    // where the later i1 replaces metered with subscription.
    EXPECT_EQ(read.instances.size(), 5);
    // An instance with an unknown billing, like i2's "prepaid", or with no snapshot, like i3, gets
    // no entry at all, so a lookup can tell "not known" from a real answer.
    const QHash<QString, UsageBilling> expected{{QStringLiteral("i1"), UsageBilling::subscription},
                                                {QStringLiteral("i5"), UsageBilling::metered}};
    EXPECT_EQ(read.billingByInstance(), expected);
    EXPECT_ANY_THROW(UsageBillingRoster::fromJson(nlohmann::json::parse(R"({"instances":"all"})")));
}

TEST(UsageReportTest, RowsLeaveOutHiddenAndIdleTeammatesAndSortByCostTokensAndName)
{
    // The hidden teammate would lead every sort key and the idle one has tokens and a cost but no
    // turns, so either would show up in the order or the total if it slipped through.
    UsageRoster input;
    UsageRoster::BotRow hidden =
        bot(QStringLiteral("h"), QStringLiteral("Hidden"), {task(usage(900, 900, 9.0, 3))});
    hidden.hidden = true;
    UsageRoster::BotRow shown =
        bot(QStringLiteral("s"), QStringLiteral("Shown"), {task(usage(1, 0, std::nullopt, 1))});
    // An explicit false has to act like an unset value. Only true hides a teammate.
    shown.hidden = false;
    input.bots = {
        hidden,
        bot(QStringLiteral("idle"), QStringLiteral("Idle"), {task(usage(500, 500, 1.0, 0))}),
        bot(QStringLiteral("none"), QStringLiteral("No tasks"), {}),
        bot(QStringLiteral("B"), QStringLiteral("Bob"), {task(usage(10, 10, std::nullopt, 1))}),
        bot(QStringLiteral("a"), QStringLiteral("alice"), {task(usage(10, 10, std::nullopt, 1))}),
        bot(QStringLiteral("free"), QStringLiteral("Free"), {task(usage(1, 1, 0.0, 1))}),
        bot(QStringLiteral("big"), QStringLiteral("Big"), {task(usage(5000, 0, std::nullopt, 2))}),
        bot(QStringLiteral("paid"), QStringLiteral("Paid"),
            {task(usage(1, 1, 0.5, 1)), task(usage(1, 1, std::nullopt, 1)), {}}),
        shown,
    };
    const UsageReport report = UsageReport::make(input, {}, noon, utc, 14);
    QStringList order;
    for (const auto &row : report.rows)
        order.append(row.id);
    // Cost comes first, highest on top, and a known 0.0 ranks above no cost, so "free" with 2
    // tokens precedes "big" with 5000. Then tokens decide. alice and Bob tie at 20 and go by name
    // regardless of case; a plain character comparison would put Bob first.
    EXPECT_EQ(order, (QStringList{"paid", "free", "big", "a", "B", "s"}));
    // Two tasks of one turn each are added up. The third has no usage and adds nothing.
    EXPECT_EQ(report.rows[0].usage, usage(2, 2, 0.5, 2));
    // Sums the six visible rows only: input 2 + 1 + 5000 + 10 + 10 + 1 = 5024, output 2 + 1 + 10 +
    // 10 = 23.
    EXPECT_EQ(report.total, usage(5024, 23, 0.5, 8));
    EXPECT_EQ(report.rows[0].color, QStringLiteral("rose"));

    // Equal on every key: roster order stays.
    UsageRoster twins;
    // Sam and sam compare equal without case, so the sort has to be stable to keep them in place.
    twins.bots = {bot(QStringLiteral("1"), QStringLiteral("Sam"), {task(usage(1, 0, std::nullopt, 1))}),
                  bot(QStringLiteral("2"), QStringLiteral("sam"), {task(usage(1, 0, std::nullopt, 1))})};
    const UsageReport kept = UsageReport::make(twins, {}, noon, utc, 14);
    EXPECT_EQ(kept.rows[0].id, QStringLiteral("1"));
    EXPECT_EQ(kept.rows[1].id, QStringLiteral("2"));
}

TEST(UsageReportTest, NothingCountedGivesFourteenEmptyDaysAndNoCaption)
{
    // The second roster has tokens and a cost but zero turns, and has to give the same report as
    // an empty one.
    for (const UsageRoster &input :
         {UsageRoster{},
          UsageRoster{{bot(QStringLiteral("x"), QStringLiteral("X"), {task(usage(5, 5, 1.0, 0), 0)})}}}) {
        const UsageReport report = UsageReport::make(input, {}, noon, utc, 14);
        EXPECT_TRUE(report.rows.isEmpty());
        EXPECT_EQ(report.total, TaskUsage::empty());
        EXPECT_EQ(report.costCaption, std::nullopt);
        // The bars exist even with nothing to show, one for each day from 7 to 20 March, both
        // included.
        ASSERT_EQ(report.byDay.size(), 14);
        EXPECT_EQ(report.byDay.first().day, QDateTime(QDate(2026, 3, 7), QTime(0, 0), QTimeZone::utc()));
        EXPECT_EQ(report.byDay.last().day, QDateTime(QDate(2026, 3, 20), QTime(0, 0), QTimeZone::utc()));
        for (const auto &point : report.byDay)
            EXPECT_EQ(point.tokens, 0);
    }
    // A day count of zero or less gives an empty chart and no error.
    EXPECT_TRUE(UsageReport::make({}, {}, noon, utc, 0).byDay.isEmpty());
    EXPECT_TRUE(UsageReport::make({}, {}, noon, utc, -3).byDay.isEmpty());
}

TEST(UsageReportTest, TokensCountOnTheLocalDayEachTaskStartedAcrossDaylightSaving)
{
    // Europe/Berlin moves its clocks on 29 March 2026: that day has 23 hours and is still one bar.
    const QTimeZone berlin("Europe/Berlin");
    // Without time zone data on the system the zone is invalid and every date below would mislead,
    // so the test stops here.
    ASSERT_TRUE(berlin.isValid());
    // Half past midnight in Berlin is still 22:30 on 1 April in UTC, so a chart that grouped by
    // UTC day would end one day early.
    const QDateTime now(QDate(2026, 4, 2), QTime(0, 30), berlin);
    // Gives epoch milliseconds for a Berlin wall-clock time. Values of this size are far below
    // 2^53, so the double holds them exactly.
    const auto at = [&](QDate date, QTime time) {
        return double(QDateTime(date, time, berlin).toMSecsSinceEpoch());
    };
    UsageRoster input;
    input.bots = {
        bot(QStringLiteral("a"), QStringLiteral("Ada"),
            {task(usage(100, 20, std::nullopt, 1), at(QDate(2026, 3, 29), QTime(0, 10))),
             task(usage(1, 2, std::nullopt, 1), at(QDate(2026, 3, 29), QTime(23, 50))),
             task(usage(7, 0, std::nullopt, 1), at(QDate(2026, 3, 30), QTime(0, 5))),
             task(usage(40, 0, std::nullopt, 1), at(QDate(2026, 4, 2), QTime(0, 1))),
             task(usage(1000, 0, std::nullopt, 1), at(QDate(2026, 3, 13), QTime(12, 0))),
             task(usage(3000, 0, std::nullopt, 1)),
             task(usage(5000, 0, std::nullopt, 1), at(QDate(2026, 4, 3), QTime(9, 0)))}),
        bot(QStringLiteral("idle"), QStringLiteral("Idle"),
            {task(usage(800, 0, std::nullopt, 0), at(QDate(2026, 3, 30), QTime(9, 0)))}),
    };
    const UsageReport report = UsageReport::make(input, {}, now, berlin, 14);
    ASSERT_EQ(report.byDay.size(), 14);
    QHash<QDate, qint64> byDate;
    for (int index = 0; index < report.byDay.size(); ++index) {
        const auto &point = report.byDay[index];
        // Each bar must begin at local midnight. Stepping back 24 hours from midnight on 30 March
        // would land at 23:00 on 28 March and miss the 29th altogether.
        EXPECT_EQ(point.day, point.day.toTimeZone(berlin).date().startOfDay(berlin));
        if (index > 0)
            EXPECT_EQ(report.byDay[index - 1].day.toTimeZone(berlin).date().addDays(1),
                      point.day.toTimeZone(berlin).date());
        byDate.insert(point.day.toTimeZone(berlin).date(), point.tokens);
    }
    EXPECT_EQ(report.byDay.first().day.toTimeZone(berlin).date(), QDate(2026, 3, 20));
    EXPECT_EQ(report.byDay.last().day.toTimeZone(berlin).date(), QDate(2026, 4, 2));
    // 120 tokens at 00:10 and 3 at 23:50, on both sides of the clock change, fall in the same bar.
    EXPECT_EQ(byDate.value(QDate(2026, 3, 29)), 123);
    // Started at 00:05 local time, which is 22:05 UTC on the 29th. The idle teammate's 800 tokens
    // of that day stay out.
    EXPECT_EQ(byDate.value(QDate(2026, 3, 30)), 7);
    EXPECT_EQ(byDate.value(QDate(2026, 4, 2)), 40);
    qint64 charted = 0;
    for (const auto &point : report.byDay)
        charted += point.tokens;
    EXPECT_EQ(charted, 170); // the 20-day-old, the undated and the future task count only in the rows
    // 170 charted plus 1000, 3000 and 5000 from the tasks outside the chart.
    EXPECT_EQ(report.total.tokens(), 9170);
}

TEST(UsageReportTest, CaptionFollowsTheRowsBilling)
{
    // "elsewhere" is left out of this map on purpose, to stand for an instance whose billing is
    // not known.
    const QHash<QString, UsageBilling> billing{{QStringLiteral("m"), UsageBilling::metered},
                                               {QStringLiteral("s"), UsageBilling::subscription}};
    // Makes one teammate per pair of instance and cost, each with one turn so that it becomes a
    // row, and returns only the caption.
    const auto report = [&](QList<std::pair<std::optional<QString>, std::optional<double>>> rows) {
        UsageRoster input;
        int n = 0;
        for (const auto &[instance, cost] : rows) {
            ++n;
            input.bots.append(
                bot(QString::number(n), QString::number(n), {task(usage(1, 1, cost, 1))}, instance));
        }
        return UsageReport::make(input, billing, noon, utc, 14).costCaption;
    };
    const QString m = QStringLiteral("m"), s = QStringLiteral("s"), unknown = QStringLiteral("elsewhere");
    EXPECT_EQ(report({{m, 1.0}, {m, std::nullopt}}), QStringLiteral("Cost is billed to your API key."));
    EXPECT_EQ(report({{s, 1.0}, {s, 2.0}}),
              QStringLiteral("Cost is equivalent — on your subscription, not billed."));
    // An instance missing from the map and no instance at all are treated alike.
    EXPECT_EQ(report({{unknown, 1.0}, {std::nullopt, 1.0}}),
              QStringLiteral("Cost is as reported by the engine."));
    const QString mixed = QStringLiteral(
        "Cost is as each engine reports it — on a subscription it’s an equivalent, not a charge.");
    // The second row has no cost, yet its unknown billing still counts and makes the caption the
    // mixed one.
    EXPECT_EQ(report({{m, 1.0}, {unknown, std::nullopt}}), mixed);
    EXPECT_EQ(report({{m, 1.0}, {s, 1.0}}), mixed);
    // With no cost in any row there is nothing to explain, so there is no caption.
    EXPECT_EQ(report({{m, std::nullopt}, {s, std::nullopt}}), std::nullopt);

    UsageRoster billed;
    billed.bots = {bot(QStringLiteral("x"), QStringLiteral("X"), {task(usage(1, 1, 3.0, 1))}, s)};
    const UsageReport one = UsageReport::make(billed, billing, noon, utc, 14);
    EXPECT_EQ(one.rows[0].billing, UsageBilling::subscription);
    EXPECT_EQ(one.total.costUsd, 3.0); // a subscription's equivalent is added like any cost
}

TEST(UsageFormatTest, TokensAndDollarsUseAPointInEveryLocale)
{
    // From 1000 on, a trailing ".0" is dropped: 1000 gives 1k and 1500 gives 1.5k. 12345 keeps one
    // decimal, 150000 none. The unit follows the count before rounding, so 999500 reads 1000k and
    // not 1M.
    const std::pair<qint64, const char *> tokens[] = {
        {-4, "-4"},       {0, "0"},          {999, "999"},        {1000, "1k"},      {1500, "1.5k"},
        {12345, "12.3k"}, {150000, "150k"},  {999499, "999k"},    {999500, "1000k"}, {999999, "1000k"},
        {1000000, "1M"},  {2500000, "2.5M"}, {123456789, "123M"},
    };
    // A missing cost is a dash, a zero is a bare $0. Amounts under a cent, negative ones included,
    // get three decimals so that 0.0042 doesn't read as $0.00. From 0.01 on there are two, with no
    // thousands separator.
    const std::pair<std::optional<double>, const char *> dollars[] = {
        {std::nullopt, "—"}, {0.0, "$0"},     {0.0042, "$0.004"}, {0.004, "$0.004"},
        {-0.5, "$-0.500"},   {0.01, "$0.01"}, {3.0, "$3.00"},     {1234.5, "$1234.50"},
    };
    // German writes a decimal comma, so text that followed the locale would fail there, for
    // example with 1,5k.
    for (const char *locale : {"en_US", "de_DE"}) {
        const std::string cLocale = std::string(locale) + ".UTF-8";
        // Declared inside the loop, so each locale is undone before the next one is set.
        LocaleScope scope(QLocale(QString::fromLatin1(locale)), cLocale.c_str());
        for (const auto &[count, text] : tokens)
            EXPECT_EQ(UsageFormat::tokens(count), QString::fromUtf8(text)) << locale << ' ' << count;
        for (const auto &[value, text] : dollars)
            EXPECT_EQ(UsageFormat::usd(value), QString::fromUtf8(text)) << locale;
    }
}
