#pragma once

#include <QString>

#include <functional>

namespace Platform {

// A voice: read-aloud and calls speak through one. `speak` stops whatever is being spoken at once and speaks
// `text`; `onFinish` runs once, on the main thread, when that text has been spoken to its end, was cut off by
// `stop`, or could not be spoken. A text cut off by a later `speak` never runs its completion: the new text
// takes its place.
class SpeechOutput {
public:
    using Completion = std::function<void()>;
    virtual ~SpeechOutput();
    virtual void speak(const QString &text, Completion onFinish) = 0;
    virtual void stop() = 0;
};

} // namespace Platform
