/*
 * Declares the calls that begin, read, accept, message and end a foreground call, and the calendar
 * enrollment and planning tied to such a call. The static functions take the client and every
 * argument by value, so a coroutine that is still waiting holds its own copies and refers to
 * nothing of its caller's. The transport class offers the same operations without the client
 * argument: it keeps one client and implements both the call and the calendar interface. Beginning
 * a call takes a thread id and a request id, while the other operations name an existing call by
 * its call id.
 */
#pragma once

#include "ZuzodozizOrir/Calls/CallCalendarTransport.h"
#include "ZuzodozizOrir/Calls/ForegroundCallTransport.h"
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"

namespace ZuzodozizOrir {

// The foreground call and calendar routes of the companion API. Every input is checked before anything
// is sent (a failure is `APIError::badURL`); every request carries the call capability in
// "X-Tarsel-Call-Token" and is never answered from a cache. The computer's records come back unchanged.
struct CompanionCalls {
    // There is no call id to pass yet: the call is described by teammate, thread and the request
    // id that the caller supplies.
    static QCoro::Task<ForegroundCallRecord> beginCallIn(CompanionClient client, QString botId,
                                                         QString threadId, QString requestId,
                                                         QString capability);
    static QCoro::Task<ForegroundCallRecord> readCallIn(CompanionClient client, QString botId, QString callId,
                                                        QString capability);
    static QCoro::Task<ForegroundCallRecord> acceptCallIn(CompanionClient client, QString botId,
                                                          QString callId, QString capability);
    // The text is trimmed of white space at both ends; what is left must be 1 to 8,000 UTF-16 units.
    static QCoro::Task<ForegroundCallRecord> sendCallMessageIn(CompanionClient client, QString botId,
                                                               QString callId, QString requestId,
                                                               QString text, QString capability);
    // Needs only the ids and the capability. Unlike beginning a call or sending a message, it
    // takes no request id.
    static QCoro::Task<ForegroundCallRecord> endCallIn(CompanionClient client, QString botId, QString callId,
                                                       QString capability);

    // The only enrollment route that takes a request id. Checking and cancelling take an
    // enrollment id instead, so they can only follow an enrollment that exists.
    static QCoro::Task<CallCalendarEnrollmentReceipt> beginCalendarEnrollmentIn(CompanionClient client,
                                                                                QString botId, QString callId,
                                                                                QString capability,
                                                                                QString requestId);
    static QCoro::Task<CallCalendarEnrollmentReceipt> checkCalendarEnrollmentIn(CompanionClient client,
                                                                                QString botId, QString callId,
                                                                                QString capability,
                                                                                QString enrollmentId);
    // Succeeds only on {"ok": true}.
    static QCoro::Task<> cancelCalendarEnrollmentIn(CompanionClient client, QString botId, QString callId,
                                                    QString capability, QString enrollmentId);
    // Also sends the calendar capability in "X-Tarsel-Calendar-Token".
    static QCoro::Task<CallCalendarPlanDraft> prepareCallCalendarPlanIn(CompanionClient client, QString botId,
                                                                        QString callId, QString capability,
                                                                        QString calendarCapability,
                                                                        CallCalendarPlanRequest input);

    // Has the type of `QString::size()`, which counts UTF-16 units and not visible characters. A
    // character outside the basic plane, such as most emoji, counts as two, so 4,000 of those
    // already reach the limit.
    static constexpr qsizetype longestMessage = 8000;
};

// The companion client as the call and calendar coordinators see it.
class CompanionCallsTransport final : public ForegroundCallTransport, public CallCalendarTransport {
public:
    // Explicit, so a client never turns into a transport unnoticed. The client is taken by value
    // and moved in; its session and pinning policy stay shared with the caller's copy.
    explicit CompanionCallsTransport(CompanionClient client)
        : m_client(std::move(client))
    {
    }
    // The methods are const and take their arguments by value, so one transport can serve several
    // calls at once without keeping anything per call.
    QCoro::Task<ForegroundCallRecord> beginCall(QString botId, QString threadId, QString requestId,
                                                QString capability) const override;
    QCoro::Task<ForegroundCallRecord> readCall(QString botId, QString callId,
                                               QString capability) const override;
    QCoro::Task<ForegroundCallRecord> acceptCall(QString botId, QString callId,
                                                 QString capability) const override;
    QCoro::Task<ForegroundCallRecord> sendCallMessage(QString botId, QString callId, QString requestId,
                                                      QString text, QString capability) const override;
    QCoro::Task<ForegroundCallRecord> endCall(QString botId, QString callId,
                                              QString capability) const override;
    QCoro::Task<CallCalendarEnrollmentReceipt> beginCalendarEnrollment(QString botId, QString callId,
                                                                       QString capability,
                                                                       QString requestId) const override;
    QCoro::Task<CallCalendarEnrollmentReceipt> checkCalendarEnrollment(QString botId, QString callId,
                                                                       QString capability,
                                                                       QString enrollmentId) const override;
    QCoro::Task<> cancelCalendarEnrollment(QString botId, QString callId, QString capability,
                                           QString enrollmentId) const override;
    // Takes two capabilities of the same type side by side: the call's comes first, the calendar's
    // second. The compiler cannot notice a swap.
    QCoro::Task<CallCalendarPlanDraft> prepareCallCalendarPlan(QString botId, QString callId,
                                                               QString capability, QString calendarCapability,
                                                               CallCalendarPlanRequest input) const override;

private:
    // Holds the address, token and pin as they were at construction. `CompanionClient::relocated`
    // returns a new client and leaves this one as it is, so a new address needs a new transport.
    CompanionClient m_client;
};

} // namespace ZuzodozizOrir
