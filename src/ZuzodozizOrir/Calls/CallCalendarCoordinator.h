#pragma once

#include "ZuzodozizOrir/Calls/CallCalendarEnrollment.h"
#include "ZuzodozizOrir/Calls/CallCalendarPlan.h"
#include "ZuzodozizOrir/Calls/CallCalendarTransport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ZuzodozizOrir {

// The phone's side of connecting the user's calendar to one live call and preparing a day-plan draft
// with it. The computer runs the enrollment and holds the calendar; the phone starts an enrollment, shows
// its code, asks for its state when the user asks, takes the calendar capability the computer issues once,
// hands it to its owner for safekeeping before using it, and prepares plans. An answer that cannot be
// confirmed drops the enrollment with a sentence: an approval is never replayed.
//
// Lives on the main thread; no timer, no polling. `generation` fences every answer.
class CallCalendarCoordinator : public QObject {
    Q_OBJECT
public:
    // Keeps an issued capability (the owner's keychain); a throw means it was not kept.
    using Save = std::function<QCoro::Task<>(CallCalendarIssued)>;
    // Milliseconds since 1970 UTC.
    using Clock = std::function<double()>;

    static const QString startNotConfirmed;
    static const QString alreadyConsumed;
    static const QString expiredOrCancelled;
    static const QString receiptNotConfirmed;
    static const QString connectFirst;
    static const QString preparationFailed;
    static const QString proposalDoesNotFit;

    static constexpr qsizetype longestDraft = 8000;

    explicit CallCalendarCoordinator(std::function<void()> changed, Clock clock = {},
                                     QObject *parent = nullptr);

    // ---- Readable state ----
    const std::optional<CallCalendarEnrollment> &enrollment() const { return m_enrollment; }
    const std::optional<QString> &code() const { return m_code; }
    const std::optional<CallCalendarIssued> &issued() const { return m_issued; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &notice() const { return m_notice; }
    bool isBound() const { return m_scope.has_value(); }

    // Binds one call; only a usable saved capability crosses over.
    void bind(CallCalendarScope scope, std::shared_ptr<const CallCalendarTransport> transport,
              std::optional<CallCalendarIssued> issued, Save save);
    // Unbinds and clears; an open enrollment is cancelled on the computer, unanswered.
    void reset();
    QCoro::Task<> start();
    QCoro::Task<> check();
    QCoro::Task<> cancel();
    QCoro::Task<std::optional<CallCalendarPlanDraft>> prepare(CallCalendarPlanRequest request);

private:
    // Throws APIError::badURL for a receipt that fails its rules, or the save callback's error.
    // False when the fence moved while the owner was saving the capability: nothing was kept.
    QCoro::Task<bool> apply(CallCalendarEnrollmentReceipt receipt, CallCalendarScope scope, bool starting,
                            qint64 generation);
    static QCoro::Task<> cancelQuietly(std::shared_ptr<const CallCalendarTransport> transport,
                                       CallCalendarScope scope, QString enrollmentId);
    double now() const;
    void notify();

    std::function<void()> m_changed;
    Clock m_clock;
    std::optional<CallCalendarEnrollment> m_enrollment;
    std::optional<QString> m_code;
    std::optional<CallCalendarIssued> m_issued;
    bool m_busy = false;
    std::optional<QString> m_notice;
    std::optional<CallCalendarScope> m_scope;
    std::shared_ptr<const CallCalendarTransport> m_transport;
    qint64 m_generation = 0;
    Save m_save;
};

} // namespace ZuzodozizOrir
