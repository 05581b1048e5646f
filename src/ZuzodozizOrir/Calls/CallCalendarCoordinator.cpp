/*
 * Connects a calendar to one call and then asks for plan drafts with the token it was issued.
 * start() opens an enrollment and publishes its code, check() asks how it stands, and apply()
 * validates the receipt and stores the outcome; prepare() needs an issued token that is still
 * usable. State can change during any await, so start(), check() and prepare() copy the scope and
 * transport first, hold the object through a QPointer, and compare m_generation with the number
 * they began with. m_busy keeps these three from overlapping, and notify() tells the owner to
 * reread the state.
 */
#include "ZuzodozizOrir/Calls/CallCalendarCoordinator.h"

#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace ZuzodozizOrir {

const QString CallCalendarCoordinator::startNotConfirmed =
    QStringLiteral("Calendar connection was not confirmed. Start a new connection.");
const QString CallCalendarCoordinator::alreadyConsumed =
    QStringLiteral("Approval was already consumed. Connect Calendar again.");
const QString CallCalendarCoordinator::expiredOrCancelled =
    QStringLiteral("Calendar connection expired or was cancelled. Connect again.");
const QString CallCalendarCoordinator::receiptNotConfirmed =
    QStringLiteral("Approval receipt was not confirmed. Connect Calendar again; approval is never replayed.");
const QString CallCalendarCoordinator::connectFirst =
    QStringLiteral("Connect Calendar before preparing a draft.");
const QString CallCalendarCoordinator::preparationFailed = QStringLiteral(
    "Calendar preparation failed. Check the connection and your planning inputs before trying again.");
const QString CallCalendarCoordinator::proposalDoesNotFit =
    QStringLiteral("This proposal cannot fit the call. Shorten the priorities or choose a quieter date.");

CallCalendarCoordinator::CallCalendarCoordinator(std::function<void()> changed, Clock clock, QObject *parent)
    : QObject(parent)
    , m_changed(std::move(changed))
    , m_clock(std::move(clock))
{
}

// With the default clock this is milliseconds since the epoch, so expiry times compared with it
// must use the same unit; an injected clock replaces it entirely.
double CallCalendarCoordinator::now() const
{
    return m_clock ? m_clock() : double(QDateTime::currentMSecsSinceEpoch());
}

void CallCalendarCoordinator::notify()
{
    if (m_changed)
        m_changed();
}

void CallCalendarCoordinator::bind(CallCalendarScope scope,
                                   std::shared_ptr<const CallCalendarTransport> transport,
                                   std::optional<CallCalendarIssued> issued, Save save)
{
    // Must come first: it closes an open enrollment through the old transport and clears the
    // members that are filled below.
    reset();
    m_scope = std::move(scope);
    m_transport = std::move(transport);
    // A stored token that has expired is dropped without a notice; prepare() will then ask for a
    // new connection.
    if (issued && issued->isUsableAt(now()))
        m_issued = std::move(issued);
    m_save = std::move(save);
    notify();
}

void CallCalendarCoordinator::reset()
{
    // Runs while scope and transport are still set, as both are passed by value to the detached
    // task. That task touches no member, so it can finish after this object has been rebound.
    if (m_enrollment && m_enrollment->isOpen() && m_scope && m_transport) [[maybe_unused]]
        auto cancelling = cancelQuietly(m_transport, *m_scope, m_enrollment->id);
    // Makes every suspended start(), check() or prepare() stale, which is why m_busy can be
    // cleared here without waiting for them.
    ++m_generation;
    m_scope.reset();
    m_transport.reset();
    m_save = {};
    m_enrollment.reset();
    m_code.reset();
    m_issued.reset();
    m_busy = false;
    m_notice.reset();
    notify();
}

// Swallows every failure, so callers can await it without a try block or drop the task altogether.
QCoro::Task<> CallCalendarCoordinator::cancelQuietly(std::shared_ptr<const CallCalendarTransport> transport,
                                                     CallCalendarScope scope, QString enrollmentId)
{
    // The phone has already let the enrollment go; whether the computer heard changes nothing here.
    try {
        auto cancelling =
            transport->cancelCalendarEnrollment(scope.botId, scope.callId, scope.capability, enrollmentId);
        co_await std::move(cancelling);
    } catch (...) {
    }
}

QCoro::Task<> CallCalendarCoordinator::start()
{
    if (m_busy || !m_scope || !m_transport)
        co_return;
    QPointer<CallCalendarCoordinator> self(this);
    const CallCalendarScope scope = *m_scope;
    const auto transport = m_transport;
    const std::optional<CallCalendarEnrollment> previous = m_enrollment;
    // For example, a start() that moves the number from 4 to 5 and is overtaken by cancel() finds
    // 6 when it resumes, and so knows its result is unwanted.
    const qint64 generation = ++m_generation;
    m_busy = true;
    m_notice.reset();
    m_code.reset();
    m_enrollment.reset();
    notify();

    // The old enrollment is closed before a new one is requested. The local copy is needed because
    // the member was cleared above.
    if (previous && previous->isOpen()) {
        auto cancelling = cancelQuietly(transport, scope, previous->id);
        co_await std::move(cancelling);
        if (!self)
            co_return;
    }
    // Whoever changed the generation has already set m_busy to suit, so it is left alone.
    if (m_generation != generation)
        co_return;

    // The comparison with the returned id below is case-sensitive, so the computer has to echo
    // this uppercase form exactly.
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::optional<CallCalendarEnrollmentReceipt> receipt;
    try {
        auto beginning =
            transport->beginCalendarEnrollment(scope.botId, scope.callId, scope.capability, requestId);
        receipt = co_await std::move(beginning);
    } catch (...) {
    }
    // Covers both a thrown error and an empty result; the notice is written only if this attempt
    // is still the current one.
    if (!receipt) {
        if (self && self->m_generation == generation) {
            self->m_notice = startNotConfirmed;
            self->m_busy = false;
            self->notify();
        }
        co_return;
    }
    if (!self || self->m_generation != generation) {
        // Nobody will show this enrollment's code: close it where it was opened.
        auto cancelling = cancelQuietly(transport, scope, receipt->enrollment.id);
        co_await std::move(cancelling);
        co_return;
    }

    bool accepted = false;
    // A receipt for another id is never applied and counts as not confirmed.
    if (receipt->enrollment.id == requestId) {
        try {
            auto applying = self->apply(*receipt, scope, true, generation);
            accepted = co_await std::move(applying);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (!accepted)
        self->m_notice = startNotConfirmed;
    if (self->m_generation == generation) {
        self->m_busy = false;
        self->notify();
    }
}

// Checks a receipt against the scope and moves the state on. Throws when the receipt is
// inconsistent, returns false when the coordinator was destroyed or overtaken while saving, and
// returns true when the receipt was handled, even if the outcome is a notice such as an expired
// enrollment. Callers catch the exception and show their own notice.
QCoro::Task<bool> CallCalendarCoordinator::apply(CallCalendarEnrollmentReceipt receipt,
                                                 CallCalendarScope scope, bool starting, qint64 generation)
{
    const CallCalendarEnrollment &enrollment = receipt.enrollment;
    if (!CompanionIdentifiers::validUuidText(enrollment.id) || enrollment.botId != scope.botId ||
        enrollment.threadId != scope.threadId || enrollment.callId != scope.callId)
        throw APIError::badURL();
    // A new enrollment must be waiting, carry a valid code and a finite expiry in the future, and
    // hold no token yet. The finite check is needed because NaN would pass the `<=` comparison.
    if (starting) {
        if (enrollment.state != CallCalendarEnrollment::State::waiting ||
            !std::isfinite(enrollment.expiresAt) || enrollment.expiresAt <= now() || !enrollment.code ||
            !CallCalendarEnrollment::validCode(*enrollment.code) || receipt.issued)
            throw APIError::badURL();
        m_code = enrollment.code;
    }

    // A token is accepted only with a consumed enrollment, a calendar id and a save function to
    // keep it.
    if (receipt.issued) {
        if (enrollment.state != CallCalendarEnrollment::State::consumed ||
            !receipt.issued->isUsableAt(now()) || receipt.issued->grant.calendarId.isEmpty() || !m_save)
            throw APIError::badURL();
        QPointer<CallCalendarCoordinator> self(this);
        // Copied because reset() clears m_save, which may happen while the save is pending.
        const Save save = m_save;
        // Kept by the owner first: the computer hands it out only once.
        auto saving = save(*receipt.issued);
        co_await std::move(saving);
        // The save has succeeded by now, but a newer generation must not have this token put into
        // its state.
        if (!self || self->m_generation != generation)
            co_return false;
        self->m_issued = receipt.issued;
        self->m_code.reset();
        self->m_enrollment = enrollment;
        co_return true;
    }
    // Consumed without a token: this enrollment can yield nothing more, so it is dropped and the
    // user has to connect again.
    if (enrollment.state == CallCalendarEnrollment::State::consumed) {
        m_enrollment.reset();
        m_code.reset();
        m_notice = alreadyConsumed;
        co_return true;
    }
    m_enrollment = enrollment;
    // The enrollment stays stored with its final state, but its code is withdrawn.
    if (enrollment.state == CallCalendarEnrollment::State::cancelled ||
        enrollment.state == CallCalendarEnrollment::State::expired) {
        m_code.reset();
        m_notice = expiredOrCancelled;
    }
    co_return true;
}

QCoro::Task<> CallCalendarCoordinator::check()
{
    if (m_busy || !m_scope || !m_transport || !m_enrollment || !m_enrollment->isOpen())
        co_return;
    QPointer<CallCalendarCoordinator> self(this);
    const CallCalendarScope scope = *m_scope;
    const auto transport = m_transport;
    const QString enrollmentId = m_enrollment->id;
    // Read without being raised: checking continues the current attempt, whereas start(), cancel()
    // and reset() replace it.
    const qint64 generation = m_generation;
    m_busy = true;
    m_notice.reset();
    notify();

    std::optional<CallCalendarEnrollmentReceipt> receipt;
    try {
        auto checking =
            transport->checkCalendarEnrollment(scope.botId, scope.callId, scope.capability, enrollmentId);
        receipt = co_await std::move(checking);
    } catch (...) {
    }
    // Returns with m_busy untouched, since it now belongs to whoever moved the generation on.
    if (!self || self->m_generation != generation)
        co_return;

    if (receipt && receipt->enrollment.id == enrollmentId) {
        try {
            auto applying = self->apply(*receipt, scope, false, generation);
            const bool applied = co_await std::move(applying);
            // False means the save outlived this generation, so there is nothing left to update.
            if (!self || !applied)
                co_return;
            self->m_busy = false;
            self->notify();
            co_return;
        } catch (...) {
        }
        // apply() may have thrown after waiting for the save, so the state is checked again before
        // it is changed.
        if (!self || self->m_generation != generation)
            co_return;
    }
    // Reached when the request failed, the id differed or apply() threw. The enrollment is given
    // up rather than kept for another check, because its token may already have been handed out.
    self->m_enrollment.reset();
    self->m_code.reset();
    self->m_notice = receiptNotConfirmed;
    self->m_busy = false;
    self->notify();
}

QCoro::Task<> CallCalendarCoordinator::cancel()
{
    if (!m_scope || !m_transport)
        co_return;
    QPointer<CallCalendarCoordinator> self(this);
    // Works while busy too: a pending start(), check() or prepare() becomes stale and drops its
    // result. A token issued earlier is kept.
    const qint64 generation = ++m_generation;
    const std::optional<CallCalendarEnrollment> previous = m_enrollment;
    m_enrollment.reset();
    m_code.reset();
    m_busy = false;
    m_notice.reset();
    notify();
    if (previous) {
        auto cancelling = cancelQuietly(m_transport, *m_scope, previous->id);
        co_await std::move(cancelling);
        if (!self)
            co_return;
    }
    if (self->m_generation == generation)
        self->notify();
}

QCoro::Task<std::optional<CallCalendarPlanDraft>>
CallCalendarCoordinator::prepare(CallCalendarPlanRequest request)
{
    // Usability is tested at each call, since a token that was good when it was bound or issued
    // may have expired since.
    if (m_busy || !m_scope || !m_transport || !m_issued || !m_issued->isUsableAt(now())) {
        m_notice = connectFirst;
        notify();
        co_return std::nullopt;
    }
    QPointer<CallCalendarCoordinator> self(this);
    const CallCalendarScope scope = *m_scope;
    const auto transport = m_transport;
    // Token and calendar id are copied so that the draft is later compared with the calendar it
    // was requested for.
    const QString token = m_issued->token;
    const QString calendarId = m_issued->grant.calendarId;
    const qint64 generation = m_generation;
    m_busy = true;
    m_notice.reset();
    notify();

    std::optional<CallCalendarPlanDraft> draft;
    try {
        auto preparing =
            transport->prepareCallCalendarPlan(scope.botId, scope.callId, scope.capability, token, request);
        draft = co_await std::move(preparing);
    } catch (...) {
    }
    if (!self || self->m_generation != generation)
        co_return std::nullopt;
    if (!draft) {
        self->m_notice = preparationFailed;
        self->m_busy = false;
        self->notify();
        co_return std::nullopt;
    }
    self->m_busy = false;
    // The draft must be for the same calendar, date and time zone as requested, and be neither
    // empty nor longer than longestDraft; exactly longestDraft still passes. Any mismatch gives
    // the same notice.
    if (draft->calendarId == calendarId && draft->date == request.date &&
        draft->timeZone == request.timeZone && !draft->draft.isEmpty() &&
        draft->draft.size() <= longestDraft) {
        self->notify();
        co_return draft;
    }
    self->m_notice = proposalDoesNotFit;
    self->notify();
    co_return std::nullopt;
}

} // namespace ZuzodozizOrir

#include "moc_CallCalendarCoordinator.cpp"
