/*
 * Picks the next step for a recognition leg from the flags and times passed in, and holds the
 * silence timer and the mapping from input ports to a capture source. decide() changes nothing:
 * the caller must report legStarted() and legEnded() after acting, or the next answer rests on the
 * old leg. Only differences between times matter, so they must come from one clock.
 */
#include "ZuzodozizOrir/Memory/MemoryRecognitionPlanner.h"

#include <algorithm>

namespace ZuzodozizOrir {

MemoryRecognitionPlanner::MemoryRecognitionPlanner(double preferredLegDuration, double maximumLegDuration,
                                                   int maximumConsecutiveFailures)
    : m_preferredLegDuration(preferredLegDuration)
    , m_maximumLegDuration(maximumLegDuration)
    , m_maximumConsecutiveFailures(maximumConsecutiveFailures)
{
    // The comparisons are negated so that a NaN duration is refused too.
    if (!(preferredLegDuration > 0) || !(preferredLegDuration <= maximumLegDuration) ||
        maximumConsecutiveFailures < 1)
        qFatal("MemoryRecognitionPlanner: durations or failure limit outside their limits");
}

MemoryRecognitionPlanner::Action MemoryRecognitionPlanner::decide(bool speaking, bool quietMoment, double now,
                                                                  bool legFinalisedEarly) const
{
    if (!m_legStartedAt)
        return speaking ? Action::startLeg : Action::none;
    // A leg is ended rather than rotated when nobody speaks, so no request runs through silence.
    if (!speaking)
        return Action::endLeg;
    if (legFinalisedEarly)
        return Action::rotateLeg;
    // With a preferred 50 and a maximum 60, a leg aged 55 rotates only in a quiet moment; at 60 it
    // rotates even in mid-speech.
    const double age = now - *m_legStartedAt;
    if (age >= m_maximumLegDuration)
        return Action::rotateLeg;
    if (quietMoment && age >= m_preferredLegDuration)
        return Action::rotateLeg;
    return Action::none;
}

bool MemoryRecognitionPlanner::recordFailure()
{
    // Reaching the limit does not reset the count, so further failures keep returning true until
    // recordResult().
    ++m_consecutiveFailures;
    return m_consecutiveFailures >= m_maximumConsecutiveFailures;
}

bool MemoryRecognitionPlanner::isBenignRecognizerError(QStringView domain, qint64 code)
{
    const struct {
        QStringView domain;
        qint64 code;
    } benign[] = {
        {u"kAFAssistantErrorDomain", 203},
        {u"kAFAssistantErrorDomain", 216},
        {u"kAFAssistantErrorDomain", 1110},
        {u"kLSRErrorDomain", 301},
        {u"NSCocoaErrorDomain", 3072},
        {PocketSphinxOutcome::domain, PocketSphinxOutcome::emptyHypothesis},
    };
    // Domain and code must both match. The failure count is not touched here, so the caller has to
    // ask before calling recordFailure().
    return std::any_of(std::begin(benign), std::end(benign),
                       [&](const auto &entry) { return entry.domain == domain && entry.code == code; });
}

MemorySilenceDeadline::MemorySilenceDeadline(double duration, double startedAt)
    : m_duration(duration)
    , m_lastSpeechAt(startedAt)
{
    if (!(duration > 0))
        qFatal("MemorySilenceDeadline: the duration must be positive");
}

void MemorySilenceDeadline::observedSpeech(double at)
{
    // Results may arrive out of order; the maximum keeps a late one from shortening the wait.
    m_lastSpeechAt = std::max(m_lastSpeechAt, at);
}

MemoryCaptureSource MemoryRouteSource::source(const QList<QString> &inputPorts)
{
    if (!inputPorts.isEmpty() && bluetoothPorts.contains(inputPorts.first()))
        return MemoryCaptureSource::bluetoothMic;
    return MemoryCaptureSource::iPhone;
}

} // namespace ZuzodozizOrir
