#pragma once

#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir {

// Decides when the listening loop starts, ends or rotates a recognition leg (one continuous recognition
// request), and counts recognition failures in a row. Touches neither recogniser nor clock: the loop
// passes what it observed and carries out the answer.
class MemoryRecognitionPlanner {
public:
    enum class Action { none, startLeg, endLeg, rotateLeg };

    // Refuses (as a programming error) a non-positive preferred duration, a preferred duration above the
    // maximum, or a failure limit below 1.
    MemoryRecognitionPlanner(double preferredLegDuration, double maximumLegDuration,
                             int maximumConsecutiveFailures);

    double preferredLegDuration() const { return m_preferredLegDuration; }
    double maximumLegDuration() const { return m_maximumLegDuration; }
    int maximumConsecutiveFailures() const { return m_maximumConsecutiveFailures; }
    std::optional<double> legStartedAt() const { return m_legStartedAt; }
    bool hasLeg() const { return m_legStartedAt.has_value(); }
    int consecutiveFailures() const { return m_consecutiveFailures; }

    Action decide(bool speaking, bool quietMoment, double now, bool legFinalisedEarly) const;
    void legStarted(double at) { m_legStartedAt = at; }
    void legEnded() { m_legStartedAt.reset(); }
    void recordResult() { m_consecutiveFailures = 0; }
    // True once the failures in a row have reached the limit: recognition is failing.
    bool recordFailure();

    // Errors that mean "nobody said anything" rather than a broken recogniser; they are not counted.
    static bool isBenignRecognizerError(QStringView domain, qint64 code);

    bool operator==(const MemoryRecognitionPlanner &) const = default;

private:
    double m_preferredLegDuration;
    double m_maximumLegDuration;
    int m_maximumConsecutiveFailures;
    std::optional<double> m_legStartedAt;
    int m_consecutiveFailures = 0;
};

// The error domain and codes of this computer's recogniser (pocketsphinx), as the planner counts them.
namespace PocketSphinxOutcome {
inline constexpr QStringView domain = u"tarsel.pocketsphinx";
enum Code : qint64 {
    emptyHypothesis = 1,     // the leg ended without words: silence or noise, not a fault
    utteranceNotStarted = 2, // the decoder refused to start a leg
    decodeFailed = 3,        // the decoder failed on the audio
    modelNotLoaded = 4,      // no usable model
};
} // namespace PocketSphinxOutcome

// Says when a given time has passed without speech.
class MemorySilenceDeadline {
public:
    static constexpr double standardDuration = 120;

    // Refuses (as a programming error) a non-positive duration.
    MemorySilenceDeadline(double duration, double startedAt);

    double duration() const { return m_duration; }
    // Moves the deadline forward; an earlier time than the last speech is ignored.
    void observedSpeech(double at);
    bool hasExpired(double at) const { return at - m_lastSpeechAt >= m_duration; }

    bool operator==(const MemorySilenceDeadline &) const = default;

private:
    double m_duration;
    double m_lastSpeechAt;
};

namespace MemoryRouteSource {
// Input port types that mean a headset or a car rather than the device's own microphone.
inline const QList<QString> bluetoothPorts{QStringLiteral("BluetoothHFP"), QStringLiteral("BluetoothLE"),
                                           QStringLiteral("CarAudio")};
// Only the route's first port counts; no ports means the device's own microphone.
MemoryCaptureSource source(const QList<QString> &inputPorts);
} // namespace MemoryRouteSource

} // namespace ZuzodozizOrir
