#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace TarselMacCore {

enum class FeedbackKind { request, bug };
enum class FeedbackStatus { open, planned, inProgress, done, declined };
enum class FeedbackSort { top, newest };

QString toString(FeedbackKind kind); // "request", "bug"
QString label(FeedbackKind kind);    // "Feature request", "Bug report"
std::optional<FeedbackKind> feedbackKindFromString(const QString &text);
QString toString(FeedbackStatus status); // "open", "planned", "in-progress", "done", "declined"
QString label(FeedbackStatus status);    // "Open", "Planned", "In progress", "Done", "Declined"
std::optional<FeedbackStatus> feedbackStatusFromString(const QString &text);
QString toString(FeedbackSort sort); // "top", "new"

// An id the server may send as a string or a number: 42 and 42.0 read as "42", 1.5 as "1.5" (the
// shortest text that reads back to the same number). Null, Booleans, lists, objects and whole numbers
// past the 64-bit range are refused.
struct FlexibleString {
    QString value;
    bool operator==(const FlexibleString &) const = default;
    static FlexibleString fromJson(const nlohmann::json &json);
};

// "createdAt" of the feedback records: epoch milliseconds as a number or as the digits of one, else an
// internet date-time with or without a fraction; anything else is no instant (and fails nothing).
std::optional<QDateTime> feedbackInstant(const nlohmann::json &object, std::string_view key);

// One public feature request. Only "id" and "title" are required; every other field falls back.
struct FeedbackRequest {
    QString id;
    QString title;
    QString body;
    FeedbackStatus status = FeedbackStatus::open;
    qint64 votes = 0; // never negative
    bool votedByMe = false;
    QString author;
    std::optional<QDateTime> createdAt;

    bool operator==(const FeedbackRequest &) const = default;
    static FeedbackRequest fromJson(const nlohmann::json &json);
};

// One item the signed-in user sent.
struct FeedbackMineItem {
    QString id;
    FeedbackKind kind = FeedbackKind::request;
    QString title;
    FeedbackStatus status = FeedbackStatus::open;
    std::optional<QDateTime> createdAt;

    bool operator==(const FeedbackMineItem &) const = default;
    static FeedbackMineItem fromJson(const nlohmann::json &json);
};

// The server's answer to a vote toggle; both keys required.
struct FeedbackVote {
    qint64 votes = 0;
    bool votedByMe = false;
    bool operator==(const FeedbackVote &) const = default;
    static FeedbackVote fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
