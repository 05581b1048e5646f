/*
 * Declares the four calendar requests as coroutines, so that the coordinator depends on this
 * interface and not on a connection. Arguments are taken by value because a coroutine may suspend
 * and outlive the caller's variables.
 */
#pragma once

#include "ZuzodozizOrir/Calls/CallCalendarEnrollment.h"
#include "ZuzodozizOrir/Calls/CallCalendarPlan.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace ZuzodozizOrir {

// What the calendar coordinator needs of the computer for one call. Both capabilities are secrets.
class CallCalendarTransport {
public:
    virtual ~CallCalendarTransport() = default;
    virtual QCoro::Task<CallCalendarEnrollmentReceipt>
    beginCalendarEnrollment(QString botId, QString callId, QString capability, QString requestId) const = 0;
    virtual QCoro::Task<CallCalendarEnrollmentReceipt>
    checkCalendarEnrollment(QString botId, QString callId, QString capability,
                            QString enrollmentId) const = 0;
    // Returns no receipt: the caller learns the outcome from the task finishing or throwing.
    virtual QCoro::Task<> cancelCalendarEnrollment(QString botId, QString callId, QString capability,
                                                   QString enrollmentId) const = 0;
    // Takes both capabilities side by side as QString, so swapping them would still compile; the
    // call's comes first.
    virtual QCoro::Task<CallCalendarPlanDraft>
    prepareCallCalendarPlan(QString botId, QString callId, QString capability, QString calendarCapability,
                            CallCalendarPlanRequest input) const = 0;
};

} // namespace ZuzodozizOrir
