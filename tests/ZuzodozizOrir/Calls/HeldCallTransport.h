/*
 * Lets a test play the answering side of call and calendar requests, one request at a time. Each
 * transport method files a Held entry through hold() and then suspends in wait() on that entry's
 * gate. The test picks the entry out of calls, fills in its answer and opens the gate with
 * release(), or uses failWith() to make the request throw. Answers are read only after the gate
 * opens, so they must be set before release(). Both helpers run the event loop so that resumed
 * coroutines can proceed before the test goes on.
 */
#pragma once

// Call and calendar transports whose every request waits until the test releases it with an answer, so
// the coordinators' fences can be tried with replies that arrive late.
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Calls/CallCalendarTransport.h"
#include "ZuzodozizOrir/Calls/ForegroundCallTransport.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace HeldCalls {

// One request: its operation, its arguments in order, and the gate the test opens.
struct Held {
    QString operation;
    QStringList arguments;
    // Filled only by prepareCallCalendarPlan, whose structured input does not fit into the list of
    // strings.
    ZuzodozizOrir::CallCalendarPlanRequest plan;
    // A cancellation token used as a latch: cancelling it lets the request finish and does not
    // mean that the request was cancelled.
    ZuzodozizOrir::CancellationToken gate;
    // Looked at before the answer is read, so a set failure wins over any record, receipt or
    // draft.
    std::function<void()> fail; // throws the failure, when set
    // The operation decides which of the three answers is returned; the others are ignored. If the
    // test sets none, the caller gets a default-constructed value.
    ZuzodozizOrir::ForegroundCallRecord record;
    ZuzodozizOrir::CallCalendarEnrollmentReceipt receipt;
    ZuzodozizOrir::CallCalendarPlanDraft draft;
};
using HeldPtr = std::shared_ptr<Held>;

// One object serves both interfaces, so call and calendar requests land in a single list and their
// relative order can be checked.
class HeldTransport final : public ZuzodozizOrir::ForegroundCallTransport,
                            public ZuzodozizOrir::CallCalendarTransport {
public:
    // Mutable because the interface methods are const yet have to record themselves. The class
    // removes no entries, so a released request keeps its index.
    mutable QList<HeldPtr> calls;

    QStringList operations() const
    {
        QStringList names;
        for (const auto &held : calls)
            names.append(held->operation);
        return names;
    }

    QCoro::Task<ZuzodozizOrir::ForegroundCallRecord>
    beginCall(QString botId, QString threadId, QString requestId, QString capability) const override
    {
        // QCoro tasks start running at once, so the entry is in calls as soon as the method
        // returns its task, before anyone awaits it.
        auto held = hold("beginCall", {botId, threadId, requestId, capability});
        auto waiting = wait(held);
        co_await std::move(waiting);
        // The entry is shared with the test, so this sees whatever was assigned while the request
        // was suspended.
        co_return held->record;
    }
    QCoro::Task<ZuzodozizOrir::ForegroundCallRecord> readCall(QString botId, QString callId,
                                                              QString capability) const override
    {
        auto held = hold("readCall", {botId, callId, capability});
        auto waiting = wait(held);
        co_await std::move(waiting);
        co_return held->record;
    }
    QCoro::Task<ZuzodozizOrir::ForegroundCallRecord> acceptCall(QString botId, QString callId,
                                                                QString capability) const override
    {
        auto held = hold("acceptCall", {botId, callId, capability});
        auto waiting = wait(held);
        co_await std::move(waiting);
        co_return held->record;
    }
    QCoro::Task<ZuzodozizOrir::ForegroundCallRecord> sendCallMessage(QString botId, QString callId,
                                                                     QString requestId, QString text,
                                                                     QString capability) const override
    {
        auto held = hold("sendCallMessage", {botId, callId, requestId, text, capability});
        auto waiting = wait(held);
        co_await std::move(waiting);
        co_return held->record;
    }
    QCoro::Task<ZuzodozizOrir::ForegroundCallRecord> endCall(QString botId, QString callId,
                                                             QString capability) const override
    {
        auto held = hold("endCall", {botId, callId, capability});
        auto waiting = wait(held);
        co_await std::move(waiting);
        co_return held->record;
    }
    QCoro::Task<ZuzodozizOrir::CallCalendarEnrollmentReceipt>
    beginCalendarEnrollment(QString botId, QString callId, QString capability,
                            QString requestId) const override
    {
        // The calendar methods record the capability before the request or enrollment id, whereas
        // the call methods record it last. Tests that read arguments by index depend on this.
        auto held = hold("beginCalendarEnrollment", {botId, callId, capability, requestId});
        auto waiting = wait(held);
        co_await std::move(waiting);
        co_return held->receipt;
    }
    QCoro::Task<ZuzodozizOrir::CallCalendarEnrollmentReceipt>
    checkCalendarEnrollment(QString botId, QString callId, QString capability,
                            QString enrollmentId) const override
    {
        auto held = hold("checkCalendarEnrollment", {botId, callId, capability, enrollmentId});
        auto waiting = wait(held);
        co_await std::move(waiting);
        co_return held->receipt;
    }
    QCoro::Task<> cancelCalendarEnrollment(QString botId, QString callId, QString capability,
                                           QString enrollmentId) const override
    {
        auto held = hold("cancelCalendarEnrollment", {botId, callId, capability, enrollmentId});
        auto waiting = wait(held);
        // There is no value to return; the caller learns only that the request completed or threw.
        co_await std::move(waiting);
    }
    QCoro::Task<ZuzodozizOrir::CallCalendarPlanDraft>
    prepareCallCalendarPlan(QString botId, QString callId, QString capability, QString calendarCapability,
                            ZuzodozizOrir::CallCalendarPlanRequest input) const override
    {
        auto held = hold("prepareCallCalendarPlan", {botId, callId, capability, calendarCapability});
        // Stored before waiting, so the test can inspect the plan while the request is still
        // pending.
        held->plan = input;
        auto waiting = wait(held);
        co_await std::move(waiting);
        co_return held->draft;
    }

private:
    HeldPtr hold(const char *operation, QStringList arguments) const
    {
        auto held = std::make_shared<Held>();
        held->operation = QString::fromLatin1(operation);
        held->arguments = std::move(arguments);
        calls.append(held);
        return held;
    }
    // Takes the pointer by value so that the coroutine frame keeps the entry alive while
    // suspended.
    static QCoro::Task<> wait(HeldPtr held)
    {
        // A gate that is already open passes straight through, without relying on a wake-up for a
        // cancellation that has already happened.
        if (!held->gate.isCancelled()) {
            ZuzodozizOrir::WakeUp wake;
            wake.onCancel(held->gate);
            co_await std::move(wake);
        }
        // Thrown inside the coroutine, so the exception travels through the awaited task into the
        // transport method and on to whoever awaits that.
        if (held->fail)
            held->fail();
    }
};

// The second pass gives work queued during the first a chance to run, for example when one resumed
// coroutine posts an event for the next. A Qt application object must exist.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Entries can be released in any order. Releasing calls[1] before calls[0] makes the older reply
// arrive late.
inline void release(const HeldPtr &held)
{
    held->gate.cancel();
    settle();
}

template <typename Error> void failWith(const HeldPtr &held, Error error)
{
    // Set before the gate opens, because wait() checks it right after resuming. The error is
    // copied and thrown as the type Error, so pass the concrete type and not a reference to its
    // base, which would slice it.
    held->fail = [error] { throw error; };
    release(held);
}

} // namespace HeldCalls
