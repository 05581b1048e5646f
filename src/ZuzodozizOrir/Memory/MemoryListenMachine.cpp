/*
 * Turns commands and outside happenings into the next listening phase and the one capture effect
 * the caller must carry out. Nothing here touches the microphone: handle() stores the new phase
 * first and then returns the effect, and the queries read that stored phase. Capture is confirmed
 * in two steps, since a start leads only to starting and a later captureStarted event leads to
 * listening. The reason kept with a pause decides which event may end it.
 */
#include "ZuzodozizOrir/Memory/MemoryListenMachine.h"

namespace ZuzodozizOrir {

using Machine = MemoryListenMachine;
using Kind = Machine::Phase::Kind;
using EventKind = Machine::Event::Kind;
using Effect = Machine::Effect;
using Phase = Machine::Phase;
using Reason = Machine::PauseReason;

// Compares only the field that belongs to the kind, so two paused phases differ by reason and two
// refused ones by text, while leftover values in the other fields never matter.
bool Machine::Phase::operator==(const Phase &other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::paused)
        return reason == other.reason;
    if (kind == Kind::refused)
        return text == other.text;
    return true;
}

// Paused counts as on although nothing is captured then; off and refused are the two phases that
// do not.
bool Machine::isOn() const
{
    return m_phase.kind == Kind::starting || m_phase.kind == Kind::listening || m_phase.kind == Kind::paused;
}

bool Machine::isCapturing() const
{
    return m_phase.kind == Kind::starting || m_phase.kind == Kind::listening;
}

QString Machine::statusText() const
{
    switch (m_phase.kind) {
    case Kind::off:
        return QStringLiteral("Memory is off");
    case Kind::starting:
        return QStringLiteral("Starting\u2026");
    case Kind::listening:
        return QStringLiteral("Listening");
    case Kind::refused:
        return m_phase.text;
    case Kind::paused:
        break;
    }
    // Reached only when paused, as each other kind has returned above.
    switch (m_phase.reason) {
    case Reason::user:
        return QStringLiteral("Paused");
    case Reason::interruption:
        return QStringLiteral("Paused by a call or Siri");
    case Reason::background:
        return QStringLiteral("Paused while Tarsel is in the background");
    case Reason::microphoneInUse:
        return QStringLiteral("Paused while Walkie or dictation uses the microphone");
    case Reason::noInput:
        return QStringLiteral("Paused: no microphone available");
    }
    return {};
}

Effect Machine::handle(const Event &event)
{
    // A copy, not a reference: become() overwrites m_phase, while the decisions below must rest on
    // the phase the event found.
    const Phase before = m_phase;
    const bool capturing = isCapturing();
    const bool paused = before.kind == Kind::paused;
    const auto become = [this](Phase phase, Effect effect) {
        m_phase = std::move(phase);
        return effect;
    };
    // Every automatic resume goes through starting; listening comes only with captureStarted.
    const auto resumeWhen = [&](Reason reason, bool condition) {
        // The reason must match, so a pause ends only by its own counterpart: after a
        // microphoneClaimed pause, interruptionEnded changes nothing.
        if (paused && before.reason == reason && condition)
            return become(Phase::starting(), Effect::startCapture());
        return Effect::none();
    };

    switch (event.kind) {
    case EventKind::start:
        if (capturing)
            return Effect::none();
        // Also taken from paused and refused, so a start overrides any pause reason and serves as
        // a retry after a refusal.
        return become(Phase::starting(), Effect::startCapture());
    case EventKind::pause:
        if (capturing)
            return become(Phase::paused(Reason::user), Effect::stopCapture(false));
        // Only the reason changes here, as capture has already stopped. For example,
        // interruptionBegan, pause, interruptionEnded with the flag set stays paused, because the
        // reason is now user.
        if (paused) // no automatic event may end a pause that the user asked for
            return become(Phase::paused(Reason::user), Effect::none());
        return Effect::none();
    case EventKind::resume:
        if (paused)
            return become(Phase::starting(), Effect::startCapture());
        return Effect::none();
    case EventKind::stop:
        if (before.kind == Kind::off)
            return Effect::none();
        // Sent from paused and refused too: a pause left the conversation open, and the flush
        // closes it.
        return become(Phase::off(), Effect::stopCapture(true));
    case EventKind::silenceTimeout:
        // Ignored while paused, so a timeout that arrives late cannot turn a paused Memory off.
        if (capturing)
            return become(Phase::off(), Effect::stopCapture(true));
        return Effect::none();
    case EventKind::captureStarted:
        // A confirmation that arrives after a pause or stop is dropped; otherwise the phase would
        // show listening although capture was told to stop.
        if (before.kind == Kind::starting)
            return become(Phase::listening(), Effect::none());
        return Effect::none();
    case EventKind::interruptionBegan:
        if (capturing)
            return become(Phase::paused(Reason::interruption), Effect::stopCapture(false));
        return Effect::none();
    case EventKind::interruptionEnded:
        return resumeWhen(Reason::interruption, event.flag);
    case EventKind::mediaServicesReset:
        // Goes back to starting, so the restarted capture has to be confirmed by a new
        // captureStarted.
        if (capturing)
            return become(Phase::starting(), Effect::restartCapture());
        return Effect::none();
    case EventKind::routeChanged:
        if (capturing) {
            // A new route with an input restarts even a running capture; one without an input
            // pauses it until a later route brings one.
            if (event.flag)
                return become(Phase::starting(), Effect::restartCapture());
            return become(Phase::paused(Reason::noInput), Effect::stopCapture(false));
        }
        return resumeWhen(Reason::noInput, event.flag);
    case EventKind::enteredBackground:
        // Without leave to record in the background the conversation is closed, not kept open.
        if (capturing && !event.flag)
            return become(Phase::paused(Reason::background), Effect::stopCapture(true));
        return Effect::none();
    case EventKind::enteredForeground:
        return resumeWhen(Reason::background, true);
    case EventKind::microphoneClaimed:
        if (capturing)
            return become(Phase::paused(Reason::microphoneInUse), Effect::stopCapture(false));
        return Effect::none();
    case EventKind::microphoneReleased:
        return resumeWhen(Reason::microphoneInUse, true);
    case EventKind::refused:
        // Applies in every phase, off included. The effect depends on whether capture was running
        // before the event.
        return become(Phase::refused(event.text), capturing ? Effect::stopCapture(true) : Effect::none());
    }
    return Effect::none();
}

namespace MemoryRefusal {

QString speechDenied()
{
    return QStringLiteral("Speech recognition is off. Allow it for TarselMobile in Settings to use Memory.");
}

QString microphoneDenied()
{
    return QStringLiteral("The microphone is off. Allow it for TarselMobile in Settings to use Memory.");
}

QString microphoneUnavailable()
{
    return QStringLiteral("The microphone could not be started.");
}

QString recognizerFailing()
{
    return QStringLiteral("Speech recognition stopped working. Turn Listen off and on to try again.");
}

std::optional<QString> onDevice(bool recognizerExists, bool supportsOnDevice, const QString &languageName)
{
    // Both flags are needed; a recogniser that exists but cannot work on the device is refused
    // like a missing one.
    if (recognizerExists && supportsOnDevice)
        return std::nullopt;
    return QStringLiteral("On-device speech recognition isn't available for ") + languageName +
           QStringLiteral(" on this iPhone. Memory never sends audio to a server, so it can't listen in "
                          "this language.");
}

} // namespace MemoryRefusal

} // namespace ZuzodozizOrir
