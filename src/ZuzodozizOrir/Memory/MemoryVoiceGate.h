#pragma once

#include <QtGlobal>

#include <limits>
#include <optional>

namespace ZuzodozizOrir {

// Decides from input levels (dB of full scale) when speech begins and ends, against a noise floor that
// follows the room: the quietest reading of the last complete window and the current one. Thresholds sit
// a margin above the floor, with an absolute lower limit so that a very quiet room does not open the gate
// on faint noise. Pure: the caller passes each buffer's level and time and acts on the transitions.
class MemoryVoiceGate {
public:
    struct Policy {
        float openMarginDB = 12;
        float closeMarginDB = 6;
        float minimumOpenDB = -50;
        double attack = 0.12;
        double hangover = 1.5;
        double floorWindow = 5;
        float initialFloorDB = -60;
        float floorLowerDB = -90;
        float floorUpperDB = -30;

        // Refuses (as a programming error) margins out of order, a negative attack, a non-positive
        // hangover or window, or an empty floor range.
        static Policy make(float openMarginDB, float closeMarginDB, float minimumOpenDB, double attack,
                           double hangover, double floorWindow, float initialFloorDB, float floorLowerDB,
                           float floorUpperDB);
        static Policy standard() { return {}; }

        bool operator==(const Policy &) const = default;
    };

    struct Transition {
        enum class Kind { opened, closed };
        Kind kind;
        double at; // the first reading of the run that caused it

        bool operator==(const Transition &) const = default;
    };

    explicit MemoryVoiceGate(Policy policy = Policy::standard());

    const Policy &policy() const { return m_policy; }
    bool isOpen() const { return m_isOpen; }
    float noiseFloorDB() const { return m_noiseFloorDB; }
    float openThresholdDB() const;
    float closeThresholdDB() const;

    // 20·log10(rms), never below -160; zero, negative or NaN give exactly -160.
    static float decibels(double rms);

    std::optional<Transition> process(float levelDB, double at);
    // Closes without a transition; the floor and its windows stay.
    void reset();

    bool operator==(const MemoryVoiceGate &) const = default;

private:
    void trackFloor(float levelDB, double at);

    Policy m_policy;
    bool m_isOpen = false;
    float m_noiseFloorDB;
    std::optional<double> m_crossedAt;
    std::optional<double> m_windowStart;
    float m_windowMinimum = std::numeric_limits<float>::infinity();
    std::optional<float> m_previousWindowMinimum;
};

} // namespace ZuzodozizOrir
