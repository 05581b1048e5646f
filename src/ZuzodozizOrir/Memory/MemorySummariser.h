#pragma once

#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ZuzodozizOrir {

struct MemorySummary {
    QString title;
    std::optional<QString> summary; // always absent from the heuristic route
    QStringList todos;
    MemoryOrigin origin = MemoryOrigin::heuristic;

    bool operator==(const MemorySummary &) const = default;
};

// Title, summary and todos for a note: by rules over the transcript (always works), or from the answers
// of an on-device language model, which are cleaned and kept only where the transcript grounds them.
namespace MemorySummariser {

inline constexpr int maximumTitleWords = 6;
inline constexpr int maximumTitleCharacters = 60;
inline constexpr int maximumSummaryCharacters = 280;
inline constexpr int modelTranscriptCharacters = 9000;

QString instructions();
QString prompt(QStringView transcript);
MemorySummary heuristic(QStringView transcript);
MemorySummary fromModel(QStringView title, QStringView summary, const QStringList &todos,
                        QStringView transcript);
// The note with the summary merged in: what the user added or ticked off survives.
MemoryNote apply(const MemorySummary &summary, MemoryNote note);
// Whether the model may still replace the note's summary.
bool wantsModelPass(const MemoryNote &note);

// The steps, exposed for their tests.
QString clipped(QStringView transcript);
QString clean(QStringView text, int limit, bool keepFinalStop);
QStringList contentWords(QStringView text);
QString stripOpeners(QStringView text);
QString stripListMarker(QStringView text);
QString heuristicTitle(QStringView transcript);

} // namespace MemorySummariser

} // namespace ZuzodozizOrir
