#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// One status line for a thread's current task, made from a running or finished task card.
struct TaskCardLine {
    enum class Tone { working, waiting, done, failed };

    QString cardId;
    Tone tone = Tone::working;
    QString title; // never empty
    QString status;
    std::optional<QString> detail;       // the current step, or the finished task's summary
    std::optional<QString> progressText; // "3 of 5"
    std::optional<double> fraction;      // 0 to 1
    QString symbol;                      // a system symbol name for the state

    bool operator==(const TaskCardLine &) const = default;

    // Title, status, progress and detail (progress before detail), the present ones joined by ", ".
    QString accessibilityLabel() const;
};

size_t qHash(const TaskCardLine &line, size_t seed = 0);

} // namespace ZuzodozizOrir
