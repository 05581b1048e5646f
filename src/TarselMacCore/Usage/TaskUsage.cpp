/*
 * Reads usage figures from JSON and adds them up. Counts pass through count() when read and
 * through saturatingAdd() when summed, so both steps stop at the limits of qint64. The cost takes
 * its own path as an optional double, which keeps "none reported" distinct from a cost of 0.
 */
#include "TarselMacCore/Usage/TaskUsage.h"

#include "TarselMacCore/Transport/RecordObject.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <cmath>
#include <limits>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

namespace {

qint64 count(const nlohmann::json &object, std::string_view key)
{
    const std::optional<double> value = Json::lenient<double>(object, key);
    if (!value || !std::isfinite(*value) || *value <= 0)
        return 0;
    const double whole = std::floor(*value);
    // 2^63 itself is not representable as qint64; everything from there on is the largest count.
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    return qint64(whole);
}

} // namespace

qint64 TaskUsage::saturatingAdd(qint64 a, qint64 b)
{
    qint64 result = 0;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which limit was
    // passed: max + 1 gives max, min + -1 gives min.
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

qint64 TaskUsage::tokens() const
{
    return saturatingAdd(input, output);
}

void TaskUsage::add(const TaskUsage &other)
{
    input = saturatingAdd(input, other.input);
    output = saturatingAdd(output, other.output);
    turns = saturatingAdd(turns, other.turns);
    // Absent plus 0.5 gives 0.5, while a cost already summed stays as it is when the other is
    // absent.
    if (other.costUsd)
        costUsd = costUsd.value_or(0.0) + *other.costUsd;
}

TaskUsage TaskUsage::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    TaskUsage usage;
    usage.input = count(json, "input");
    usage.output = count(json, "output");
    usage.turns = count(json, "turns");
    const std::optional<double> cost = Json::lenient<double>(json, "costUsd");
    if (cost && std::isfinite(*cost) && *cost >= 0)
        usage.costUsd = *cost;
    return usage;
}

} // namespace TarselMacCore
