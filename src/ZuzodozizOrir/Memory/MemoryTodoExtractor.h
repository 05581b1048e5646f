#pragma once

#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ZuzodozizOrir::MemoryTodoExtractor {

inline constexpr int maximumTodos = 10;

// The transcript cut into short clauses at sentence breaks and joining phrases, trimmed of punctuation
// and leading fillers; empty pieces dropped. The summariser's titles use the same clauses.
QStringList clauses(QStringView transcript);
// Clauses that open with a phrase of commitment or request and have 3 to 25 words, capitalised, without
// repeats (compared lower-cased), at most ten.
QList<MemoryTodo> extract(QStringView transcript);
// The same from clauses already cut, for a caller that uses them for more than todos.
QList<MemoryTodo> fromClauses(const QStringList &clauses);

} // namespace ZuzodozizOrir::MemoryTodoExtractor

namespace ZuzodozizOrir::MemoryFactExtractor {

// First-person statements ("I live in Berlin") restated as facts about the user ("You live in Berlin"),
// at most eight, each with a fresh id.
QList<MemoryFact> extract(QStringView transcript);

} // namespace ZuzodozizOrir::MemoryFactExtractor
