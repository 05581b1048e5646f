/*
 * Runs a two-state gate with hysteresis. `process` takes one reading at a time, first updating the
 * noise floor and then comparing the level with the open or the close threshold, whichever suits
 * the current state. `m_crossedAt` serves both directions: it holds the start of the current loud
 * run while closed and of the quiet run while open, so it is cleared at every change of state.
 * Times are in seconds and must not run backwards between calls.
 */
#include "ZuzodozizOrir/Memory/MemoryVoiceGate.h"

#include <algorithm>
#include <cmath>

namespace ZuzodozizOrir {

MemoryVoiceGate::Policy MemoryVoiceGate::Policy::make(float openMarginDB, float closeMarginDB,
                                                      float minimumOpenDB, double attack, double hangover,
                                                      double floorWindow, float initialFloorDB,
                                                      float floorLowerDB, float floorUpperDB)
{
    // The tests are written as negations so that a NaN in a compared value is refused too.
    if (!(openMarginDB > closeMarginDB) || !(closeMarginDB >= 0) || !(attack >= 0) || !(hangover > 0) ||
        !(floorWindow > 0) || !(floorLowerDB <= floorUpperDB))
        qFatal("MemoryVoiceGate::Policy: values outside their limits");
    return {openMarginDB, closeMarginDB,  minimumOpenDB, attack,      hangover,
            floorWindow,  initialFloorDB, floorLowerDB,  floorUpperDB};
}

MemoryVoiceGate::MemoryVoiceGate(Policy policy)
    : m_policy(policy)
    , m_noiseFloorDB(policy.initialFloorDB)
{
}

float MemoryVoiceGate::openThresholdDB() const
{
    return std::max(m_noiseFloorDB + m_policy.openMarginDB, m_policy.minimumOpenDB);
}

float MemoryVoiceGate::closeThresholdDB() const
{
    // The lower limit drops by the same gap as the margins. With the defaults and a floor of -80,
    // opening needs -50 and closing needs a level below -56, so the 6 dB gap remains in a quiet
    // room.
    return std::max(m_noiseFloorDB + m_policy.closeMarginDB,
                    m_policy.minimumOpenDB - (m_policy.openMarginDB - m_policy.closeMarginDB));
}

float MemoryVoiceGate::decibels(double rms)
{
    constexpr float floorDB = -160;
    if (!(rms > 0))
        return floorDB;
    return std::max(float(20.0 * std::log10(rms)), floorDB);
}

void MemoryVoiceGate::trackFloor(float levelDB, double at)
{
    if (!m_windowStart) {
        m_windowStart = at;
    } else if (at - *m_windowStart >= m_policy.floorWindow) {
        // The minimum of the finished window is kept for one more window. The floor therefore
        // falls at once with a quieter reading, but rises only when the old quiet readings have
        // left both windows.
        m_previousWindowMinimum = m_windowMinimum;
        m_windowMinimum = std::numeric_limits<float>::infinity();
        m_windowStart = at;
    }
    if (levelDB < m_windowMinimum) // false for NaN: a level that is not a number leaves the minimum
        m_windowMinimum = levelDB;
    const float candidate =
        std::min(m_previousWindowMinimum.value_or(std::numeric_limits<float>::infinity()), m_windowMinimum);
    // If no numeric level has come in yet, the candidate is infinite and the floor becomes the
    // upper bound.
    m_noiseFloorDB = std::clamp(candidate, m_policy.floorLowerDB, m_policy.floorUpperDB);
}

std::optional<MemoryVoiceGate::Transition> MemoryVoiceGate::process(float levelDB, double at)
{
    trackFloor(levelDB, at);
    // Comparisons with NaN are false: such a reading never counts as loud, and never as quiet either.
    if (!m_isOpen) {
        if (!(levelDB >= openThresholdDB())) {
            m_crossedAt.reset();
            return std::nullopt;
        }
        if (!m_crossedAt)
            m_crossedAt = at;
        // With an attack of 0.12, loud readings at 1.00, 1.05 and 1.13 open the gate at the third,
        // and the transition reports 1.00.
        if (at - *m_crossedAt < m_policy.attack)
            return std::nullopt;
        const double started = *m_crossedAt;
        m_isOpen = true;
        m_crossedAt.reset();
        return Transition{Transition::Kind::opened, started};
    }
    // One reading that is not quiet restarts the hangover, so short pauses in speech do not close
    // the gate.
    if (!(levelDB < closeThresholdDB())) {
        m_crossedAt.reset();
        return std::nullopt;
    }
    if (!m_crossedAt)
        m_crossedAt = at;
    if (at - *m_crossedAt < m_policy.hangover)
        return std::nullopt;
    const double started = *m_crossedAt;
    m_isOpen = false;
    m_crossedAt.reset();
    return Transition{Transition::Kind::closed, started};
}

void MemoryVoiceGate::reset()
{
    m_isOpen = false;
    m_crossedAt.reset();
}

} // namespace ZuzodozizOrir
