#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace TarselMacCore {

// Where a hands-free call stands. `ended` may carry the reason shown to the user.
struct CallPhase {
    enum class Kind { ended, listening, waiting, speaking };
    Kind kind = Kind::listening;
    std::optional<QString> reason; // only with `ended`

    static CallPhase ended(std::optional<QString> reason = std::nullopt)
    {
        return {Kind::ended, std::move(reason)};
    }
    static CallPhase listening() { return {Kind::listening, std::nullopt}; }
    static CallPhase waiting() { return {Kind::waiting, std::nullopt}; }
    static CallPhase speaking() { return {Kind::speaking, std::nullopt}; }

    bool isEnded() const { return kind == Kind::ended; }
    // The caption under the teammate's name.
    QString label() const;
    bool operator==(const CallPhase &) const = default;
};

namespace CallEvents {
struct Heard {
    QString text;
    bool operator==(const Heard &) const = default;
};
struct ListenFailed {
    QString code;
    bool operator==(const ListenFailed &) const = default;
};
struct NewMessages {
    QList<ZuzodozizOrir::Message> messages;
    bool operator==(const NewMessages &) const = default;
};
struct TeammateSettled {
    std::optional<QString> reply;
    bool operator==(const TeammateSettled &) const = default;
};
struct TeammateWorking {
    bool operator==(const TeammateWorking &) const = default;
};
struct FinishedSpeaking {
    bool operator==(const FinishedSpeaking &) const = default;
};
struct Interrupt {
    bool operator==(const Interrupt &) const = default;
};
struct HangUp {
    bool operator==(const HangUp &) const = default;
};
} // namespace CallEvents

using CallEvent = std::variant<CallEvents::Heard, CallEvents::ListenFailed, CallEvents::NewMessages,
                               CallEvents::TeammateSettled, CallEvents::TeammateWorking,
                               CallEvents::FinishedSpeaking, CallEvents::Interrupt, CallEvents::HangUp>;

namespace CallEffects {
struct Send {
    QString text;
    bool operator==(const Send &) const = default;
};
struct Speak {
    QString text;
    bool operator==(const Speak &) const = default;
};
struct StartListening {
    bool operator==(const StartListening &) const = default;
};
struct StopListening {
    bool operator==(const StopListening &) const = default;
};
struct StopSpeaking {
    bool operator==(const StopSpeaking &) const = default;
};
} // namespace CallEffects

using CallEffect = std::variant<CallEffects::Send, CallEffects::Speak, CallEffects::StartListening,
                                CallEffects::StopListening, CallEffects::StopSpeaking>;

// The decisions of one hands-free call: the user talks, the words go to the teammate, the spoken lines of its
// tool activities and then its reply are read out, and listening resumes. Pure: the controller feeds it
// events and carries out the effects it returns, in order.
class CallSession {
public:
    CallPhase phase = CallPhase::listening();
    QString lastHeard;
    QList<QString> queue;
    bool sawBusy = false;
    bool replyQueued = false;

    static QList<CallEffect> opening() { return {CallEffects::StartListening{}}; }
    QList<CallEffect> handle(const CallEvent &event);
    // The ended reason for a listener's failure code.
    static QString describe(const QString &code);

private:
    void enqueueNarrations(const QList<ZuzodozizOrir::Message> &messages);
    void enqueueReply(const std::optional<QString> &reply);
    CallEffect takeNext();
    QList<CallEffect> afterQueueChange();
};

} // namespace TarselMacCore
