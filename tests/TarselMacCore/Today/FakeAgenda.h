#pragma once

// An in-memory stand-in for the calendar's contract: it answers with the values the test set (or a failure
// queued per operation), records what it was asked, and holds its answers while the test keeps it held.

#include "TarselMacCore/Today/AgendaTransport.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>

namespace AgendaTest {

struct AgendaState {
    TarselMacCore::AgendaCalendarStatus status{true, true, std::nullopt};
    QList<TarselMacCore::AgendaCalendar> calendars;
    std::optional<TarselMacCore::AgendaDay> day; // none: the day that was asked for, complete and empty
    QHash<QString, std::deque<std::exception_ptr>> failures; // by operation, used once each
    QStringList asked;                                       // "status", "calendars", "day id date zone"
    bool held = false;
};

template <typename T> QCoro::Task<T> answer(std::shared_ptr<AgendaState> state, QString operation, T value)
{
    while (state->held)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    auto &queued = state->failures[operation];
    if (!queued.empty()) {
        const std::exception_ptr failure = queued.front();
        queued.pop_front();
        std::rethrow_exception(failure);
    }
    co_return value;
}

class FakeAgenda final : public TarselMacCore::AgendaTransport {
public:
    std::shared_ptr<AgendaState> state = std::make_shared<AgendaState>();

    QCoro::Task<TarselMacCore::AgendaCalendarStatus> calendarStatus() const override
    {
        state->asked.append(QStringLiteral("status"));
        return answer(state, QStringLiteral("status"), state->status);
    }
    QCoro::Task<QList<TarselMacCore::AgendaCalendar>> calendars() const override
    {
        state->asked.append(QStringLiteral("calendars"));
        return answer(state, QStringLiteral("calendars"), state->calendars);
    }
    QCoro::Task<TarselMacCore::AgendaDay> calendarDay(QString calendarId, QString date,
                                                      QString timeZone) const override
    {
        state->asked.append(QStringLiteral("day ") + calendarId + u' ' + date + u' ' + timeZone);
        return answer(state, QStringLiteral("day"),
                      state->day.value_or(TarselMacCore::AgendaDay{calendarId, date, timeZone, true, {}}));
    }
};

} // namespace AgendaTest
