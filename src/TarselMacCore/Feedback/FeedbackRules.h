#pragma once

#include "TarselMacCore/Feedback/FeedbackRecords.h"

namespace TarselMacCore::FeedbackRules {

inline constexpr qsizetype titleMinimum = 3;
inline constexpr qsizetype titleMaximum = 120;
inline constexpr qsizetype bodyMinimum = 1;
inline constexpr qsizetype bodyMaximum = 4000;
inline constexpr qsizetype appVersionMaximum = 100;

// The first problem of a draft (lengths in user-perceived characters after trimming white space at both
// ends), or nothing when it may be sent. Bounds are inclusive.
std::optional<QString> problem(const QString &title, const QString &body);

// The request with the user's vote toggled: one more, or one fewer but never below 0.
FeedbackRequest applyVote(FeedbackRequest request);

// Display order, stable: `top` by votes then newest; `newest` by date only. An undated request counts as
// made in 1970.
QList<FeedbackRequest> sorted(QList<FeedbackRequest> requests, FeedbackSort sort);

// 1 to 100 ASCII letters, digits, "_" or "-": the only ids placed in a request path.
bool isSafeId(const QString &id);

// The text of a failed call: the server's own sentence, else by status.
QString message(int status, const std::optional<QString> &serverMessage);

// The submission body: kind, trimmed title and body, "page", and the app version (first 100 characters)
// when there is one.
nlohmann::json submission(FeedbackKind kind, const QString &title, const QString &body,
                          const std::optional<QString> &appVersion);

} // namespace TarselMacCore::FeedbackRules
