#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// One run of a routine. Any status text is accepted; the known ones have their own labels.
struct RoutineRunItem {
    QString id;
    QString routineId;
    QString routineName;
    QString botId;
    double scheduledFor = 0; // milliseconds since 1970
    QString status;
    bool manual = false;
    std::optional<QString> threadId;
    std::optional<double> finishedAt;
    std::optional<QString> output;
    std::optional<QString> error;

    bool operator==(const RoutineRunItem &) const = default;

    static RoutineRunItem fromJson(const nlohmann::json &json);

    // "queued", "running" and "waiting" can still be cancelled.
    bool isActive() const;
    // "Done", "Waiting for the teammate", ...; an unknown status capitalised word by word.
    QString statusLabel() const;
    // The error (else the output's words, without its Markdown marks) on one line, trimmed of blanks, at
    // most 160 characters.
    QString detail() const;

    static constexpr qsizetype detailLength = 160;
};

// Each word's first letter upper-case and the rest lower-case; words are separated by blanks.
QString capitalisedWords(const QString &text);

} // namespace TarselMacCore
