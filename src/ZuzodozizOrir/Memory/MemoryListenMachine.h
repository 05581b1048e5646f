#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

// The one place that decides what every user command and every outside happening means for Memory's
// listening. The loop turns each happening into an Event, calls handle() and carries out the Effect; the
// phase left behind drives the status line and the recording indicator.
class MemoryListenMachine {
public:
    enum class PauseReason { user, interruption, background, microphoneInUse, noInput };

    struct Phase {
        enum class Kind { off, starting, listening, paused, refused };
        Kind kind = Kind::off;
        PauseReason reason = PauseReason::user; // meaningful only when paused
        QString text;                           // meaningful only when refused

        static Phase off() { return {}; }
        static Phase starting() { return {Kind::starting, PauseReason::user, {}}; }
        static Phase listening() { return {Kind::listening, PauseReason::user, {}}; }
        static Phase paused(PauseReason reason) { return {Kind::paused, reason, {}}; }
        static Phase refused(QString text) { return {Kind::refused, PauseReason::user, std::move(text)}; }

        bool operator==(const Phase &other) const;
    };

    struct Event {
        enum class Kind {
            start,
            pause,
            resume,
            stop,
            silenceTimeout,
            captureStarted,
            interruptionBegan,
            interruptionEnded, // flag: the platform suggests resuming
            mediaServicesReset,
            routeChanged,      // flag: the new route has an input
            enteredBackground, // flag: recording in the background is allowed
            enteredForeground,
            microphoneClaimed,
            microphoneReleased,
            refused, // text: the sentence for the user
        };
        Kind kind;
        bool flag = false;
        QString text;

        bool operator==(const Event &) const = default;
    };

    struct Effect {
        enum class Kind { none, startCapture, restartCapture, stopCapture };
        Kind kind = Kind::none;
        // With stopCapture: also close the collected speech into a note. A pause keeps it open so that a
        // resumed capture continues the same conversation.
        bool flush = false;

        static Effect none() { return {}; }
        static Effect startCapture() { return {Kind::startCapture}; }
        static Effect restartCapture() { return {Kind::restartCapture}; }
        static Effect stopCapture(bool flush) { return {Kind::stopCapture, flush}; }

        bool operator==(const Effect &) const = default;
    };

    const Phase &phase() const { return m_phase; }
    Effect handle(const Event &event);

    bool isOn() const;
    bool isCapturing() const;
    bool shouldShowRecordingIndicator() const { return isCapturing(); }
    QString statusText() const;

    bool operator==(const MemoryListenMachine &) const = default;

private:
    Phase m_phase;
};

template <> struct EnumText<MemoryListenMachine::PauseReason> {
    using R = MemoryListenMachine::PauseReason;
    static constexpr std::string_view typeName = "MemoryListenMachine.PauseReason";
    static constexpr std::array names{
        std::pair{R::user, std::string_view("user")},
        std::pair{R::interruption, std::string_view("interruption")},
        std::pair{R::background, std::string_view("background")},
        std::pair{R::microphoneInUse, std::string_view("microphoneInUse")},
        std::pair{R::noInput, std::string_view("noInput")},
    };
};

// The sentences shown when Memory cannot listen.
namespace MemoryRefusal {
QString speechDenied();
QString microphoneDenied();
QString microphoneUnavailable();
QString recognizerFailing();
// Nothing when a recogniser exists for the language and recognises on the device; Memory never sends
// audio away, so either lack gives the same refusal.
std::optional<QString> onDevice(bool recognizerExists, bool supportsOnDevice, const QString &languageName);
} // namespace MemoryRefusal

} // namespace ZuzodozizOrir
