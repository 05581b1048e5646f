#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QtGlobal>

#include <optional>

namespace TarselMacCore {

// The usage of one task, or a sum of several. Counts never go negative and never wrap: a count past the
// 64-bit range reads as the largest count, and sums stop there.
struct TaskUsage {
    qint64 input = 0;
    qint64 output = 0;
    std::optional<double> costUsd; // as the engine reported it; absent when it reported none
    qint64 turns = 0;

    bool operator==(const TaskUsage &) const = default;

    qint64 tokens() const;
    static TaskUsage empty() { return {}; }

    // Counts are added; the cost is the sum of the costs present, absent when none is.
    template <typename Range> static TaskUsage sum(const Range &usages)
    {
        TaskUsage total;
        for (const TaskUsage &usage : usages)
            total.add(usage);
        return total;
    }
    void add(const TaskUsage &other);

    // Never fails on a value, only when `json` is not an object: a count that is missing, not a finite
    // number, or 0 or less reads as 0, and a fraction is cut off; a cost that is missing, not a finite
    // number or negative is absent.
    static TaskUsage fromJson(const nlohmann::json &json);

    // Adds without wrapping: the result stops at the largest count.
    static qint64 saturatingAdd(qint64 a, qint64 b);
};

} // namespace TarselMacCore
