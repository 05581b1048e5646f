/*
 * Lets routine stores and models be tested without a server. The six transport methods hand an
 * operation name, their arguments and a ready reply to one shared coroutine, so logging, waiting
 * and failing follow the same order for each. The state sits behind a shared pointer: a test can
 * change it between calls, and running coroutines keep it alive. Two builders make the routines
 * and runs used as replies and in listings.
 */
#pragma once

// An in-memory stand-in for the routines contract: it records each call, answers with the listing the
// test set (or a queued failure per operation) and, with a delay, keeps its caller waiting that long.

#include "TarselMacCore/Routines/RoutinesTransport.h"

#include <QCoro/QCoroTimer>
#include <QHash>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>

namespace RoutinesTest {

struct Call {
    QString operation;
    QString id;
    nlohmann::json body;
};

struct FakeState {
    QList<Call> calls;
    TarselMacCore::RoutinesTransport::Listing listing;
    QHash<QString, std::deque<std::exception_ptr>> failures; // by operation, used once each
    std::chrono::milliseconds delay{0};
    qsizetype answered = 0; // calls whose wait is over, answered or failed
};

// Parameters are taken by value because the coroutine may still need them after its caller has
// returned. The reply is fixed at the call, so a listing changed during the delay is seen by the
// next call, not this one.
template <typename T>
QCoro::Task<T> answer(std::shared_ptr<FakeState> state, QString operation, QString id, nlohmann::json body,
                      T value)
{
    // Logged before the wait, so a test can see a call that is still out.
    state->calls.append({operation, id, body});
    if (state->delay.count() > 0)
        co_await QCoro::sleepFor(state->delay);
    ++state->answered;
    // Looked up after the wait: a failure queued during the delay still hits this call.
    auto &queued = state->failures[operation];
    if (!queued.empty()) {
        const std::exception_ptr failure = queued.front();
        // Removed before throwing, so the next call of this operation moves on to the next failure
        // or succeeds.
        queued.pop_front();
        std::rethrow_exception(failure);
    }
    co_return value;
}

inline QCoro::Task<> answerNothing(std::shared_ptr<FakeState> state, QString operation, QString id)
{
    // answer() needs a value to return, so a bool is passed through and dropped.
    auto answering = answer<bool>(std::move(state), std::move(operation), std::move(id), {}, true);
    co_await std::move(answering);
}

inline TarselMacCore::RoutineItem routine(QString id, QString name,
                                          std::optional<double> nextRunAt = std::nullopt)
{
    TarselMacCore::RoutineItem item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.prompt = QStringLiteral("Do it");
    item.botId = QStringLiteral("b1");
    item.enabled = true;
    item.schedule = TarselMacCore::RoutineSchedule::daily(QStringLiteral("09:00"), {1, 2, 3, 4, 5});
    item.nextRunAt = nextRunAt;
    return item;
}

inline TarselMacCore::RoutineRunItem run(QString id, QString routineId, double scheduledFor,
                                         QString status = QStringLiteral("completed"))
{
    TarselMacCore::RoutineRunItem item;
    item.id = std::move(id);
    // Copied, not moved, because the name on the next line is built from it too.
    item.routineId = routineId;
    item.routineName = QStringLiteral("Name of ") + routineId;
    item.botId = QStringLiteral("b1");
    item.scheduledFor = scheduledFor;
    item.status = std::move(status);
    return item;
}

class FakeRoutines final : public TarselMacCore::RoutinesTransport {
public:
    // The pointer is const inside the const methods but the state it points to is not, which lets
    // them log calls.
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();

    QCoro::Task<Listing> routines() const override
    {
        return answer(state, "routines", {}, {}, state->listing);
    }
    QCoro::Task<TarselMacCore::RoutineItem> createRoutine(nlohmann::json fields) const override
    {
        return answer(state, "create", {}, std::move(fields), routine("new", "New"));
    }
    QCoro::Task<TarselMacCore::RoutineItem> updateRoutine(QString id, nlohmann::json changes) const override
    {
        return answer(state, "update", id, std::move(changes), routine(id, "Updated"));
    }
    QCoro::Task<> deleteRoutine(QString id) const override { return answerNothing(state, "delete", id); }
    QCoro::Task<TarselMacCore::RoutineRunItem> runRoutine(QString id) const override
    {
        return answer(state, "run", id, {}, run("started", id, 0, "queued"));
    }
    QCoro::Task<TarselMacCore::RoutineRunItem> cancelRoutineRun(QString runId) const override
    {
        return answer(state, "cancel", runId, {}, run(runId, "r", 0, "cancelled"));
    }

    int count(const QString &operation) const
    {
        // Counts calls made, including those that failed or are still waiting.
        int n = 0;
        for (const Call &call : state->calls)
            n += call.operation == operation;
        return n;
    }
};

} // namespace RoutinesTest
