#pragma once

#include "ZuzodozizOrir/Cards/CardV0.h"
#include "ZuzodozizOrir/Cards/CardV0Enums.h"
#include "ZuzodozizOrir/Cards/TaskCardLine.h"

#include <QString>

#include <optional>

namespace ZuzodozizOrir::CardV0Presentation {

// The longest cleaned text, in user-perceived characters ("…" included when cut).
inline constexpr qsizetype maximumLength = 160;

// The status line of a running or finished task card; nothing for approval requests and questions.
std::optional<TaskCardLine> taskLine(const CardV0 &card);
// Where an answer was given, as the end of "Answered on …": "iPhone", "Apple Watch", "the web", ...
QString deviceLabel(CardDeviceKindV0 kind);
// One line of shown text: line breaks become single spaces, the ends are trimmed, blank becomes absent,
// and more than 160 characters are cut to 159 and "…".
std::optional<QString> clean(const std::optional<QString> &text);

} // namespace ZuzodozizOrir::CardV0Presentation
