#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The day, time zone, working hours and fixed commitments the teammate of a call plans against. Texts
// and minutes pass through untouched: their meaning is the computer's.
struct CallCalendarPlanRequest {
    struct Commitment {
        QString title;
        qint64 minutes = 0;

        bool operator==(const Commitment &) const = default;
        static Commitment fromJson(const nlohmann::json &value);
        nlohmann::json toJson() const;
    };

    QString date;
    QString timeZone;
    QString workStart;
    QString workEnd;
    QList<Commitment> commitments; // in the caller's order

    bool operator==(const CallCalendarPlanRequest &) const = default;
    static CallCalendarPlanRequest fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The computer's day-plan draft, prepared against the connected calendar.
struct CallCalendarPlanDraft {
    QString draft;
    QString date;
    QString timeZone;
    QString calendarId;

    bool operator==(const CallCalendarPlanDraft &) const = default;
    static CallCalendarPlanDraft fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
