/*
 * Runs the state machine behind the voice shortcut: handle() takes one event, moves m_phase and
 * returns the effects the caller has to carry out. Listening starts on the first press, before it
 * is known whether that press is a hold or a tap. A long hold finishes on release, while a short
 * one leaves a deadline in AwaitingSecondTap, which pendingDeadline() exposes so that the caller
 * can send a Tick. A second press in time switches to hands-free, and the next press after that
 * finishes.
 */
#include "TarselMacCore/Voice/SummonGesture.h"

#include "ZuzodozizOrir/Overloaded.h"

namespace TarselMacCore {

std::optional<double> SummonGesture::pendingDeadline() const
{
    if (const auto *waiting = std::get_if<AwaitingSecondTap>(&m_phase))
        return waiting->deadline;
    return std::nullopt;
}

SummonGesture::Effects SummonGesture::handle(const Event &event)
{
    using E = Effect;
    // The recogniser ending on its own returns to idle from anywhere, without effects.
    if (std::holds_alternative<RecognizerEnded>(event)) {
        m_phase = Idle{};
        return {};
    }
    if (std::holds_alternative<Escape>(event)) {
        if (std::holds_alternative<Idle>(m_phase))
            return {};
        // Only the release of an ending press is awaited: the finish already under way goes on.
        const bool ending = std::holds_alternative<AwaitingRelease>(m_phase);
        m_phase = Idle{};
        return ending ? Effects{} : Effects{E::cancelEscape};
    }
    // Each lambda gets a reference into m_phase, so its fields must be read before m_phase is
    // assigned; the new phase replaces the old one in place.
    return std::visit(ZuzodozizOrir::Overloaded{
                          [&](const Idle &) -> Effects {
                              // Any other event is ignored when idle, so the key release that
                              // follows an Escape during a hold does nothing.
                              if (const auto *press = std::get_if<Press>(&event)) {
                                  m_phase = Holding{press->at};
                                  return {E::startListening};
                              }
                              return {};
                          },
                          [&](const Holding &holding) -> Effects {
                              if (const auto *release = std::get_if<Release>(&event)) {
                                  if (release->at - holding.since >= m_holdThreshold) {
                                      m_phase = Idle{};
                                      return {E::finish};
                                  }
                                  // With the default times, a press at 2.0 released at 2.125 is
                                  // too short to finish and sets the deadline to 2.475. No effect
                                  // is returned, so the listening already begun carries on.
                                  m_phase = AwaitingSecondTap{release->at + m_doubleTapWindow};
                              }
                              return {};
                          },
                          [&](const AwaitingSecondTap &waiting) -> Effects {
                              if (const auto *press = std::get_if<Press>(&event)) {
                                  if (press->at <= waiting.deadline) {
                                      // The second tap's key is still down here. Its release only
                                      // clears keyDown, so it cannot end hands-free.
                                      m_phase = HandsFree{true};
                                      return {E::enterHandsFree};
                                  }
                                  // The tick of the old tap never came: it is cancelled and this press starts
                                  // a new hold.
                                  m_phase = Holding{press->at};
                                  // The old listening is cancelled before the new one starts; the
                                  // other way round, the cancel would hit the new one.
                                  return {E::cancelTooShort, E::startListening};
                              }
                              // A press exactly at the deadline still counts as the second tap, so
                              // a tick must be strictly later to cancel.
                              if (const auto *tick = std::get_if<Tick>(&event);
                                  tick && tick->at > waiting.deadline) {
                                  m_phase = Idle{};
                                  return {E::cancelTooShort};
                              }
                              return {};
                          },
                          [&](const HandsFree &handsFree) -> Effects {
                              if (handsFree.keyDown && std::holds_alternative<Release>(event)) {
                                  m_phase = HandsFree{false};
                              } else if (!handsFree.keyDown && std::holds_alternative<Press>(event)) {
                                  // Finishing happens on the press, not its release. Waiting for
                                  // that release keeps a repeated press from starting to listen
                                  // again.
                                  m_phase = AwaitingRelease{};
                                  return {E::finish};
                              }
                              return {};
                          },
                          [&](const AwaitingRelease &) -> Effects {
                              if (std::holds_alternative<Release>(event))
                                  m_phase = Idle{};
                              return {};
                          },
                      },
                      m_phase);
}

} // namespace TarselMacCore
