#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace ZuzodozizOrir {

// One report of a recogniser about the utterance it was given: the best text so far (nothing when the report
// carries none), whether that text is final, and an error when recognition went wrong.
struct SpeechRecognitionResult {
    quint64 session = 0;
    std::optional<QString> text;
    bool isFinal = false;
    std::optional<QString> error;

    bool operator==(const SpeechRecognitionResult &) const = default;
};

// A speech recogniser for one locale. It is given an utterance's audio as 16 kHz mono signed 16-bit samples
// and reports growing text, then the final text once the audio has ended. Reports are delivered on the thread
// that owns the recogniser and carry the session number they were begun under, so the owner can drop those of
// an utterance it has given up.
class SpeechRecognizer {
public:
    using ResultHandler = std::function<void(const SpeechRecognitionResult &)>;

    virtual ~SpeechRecognizer();

    // Whether recognition can run now (its model loads).
    virtual bool isAvailable() = 0;
    // Whether it recognises without sending audio anywhere.
    virtual bool supportsOnDevice() const = 0;

    // Begins an utterance; its reports go to `handler`. A begin while one is under way gives up the old one.
    virtual void begin(quint64 session, ResultHandler handler) = 0;
    virtual void append(const QByteArray &samples) = 0;
    // The audio has ended: the final text follows.
    virtual void endAudio() = 0;
    // Gives the utterance up: nothing more is reported for it.
    virtual void cancel() = 0;
};

} // namespace ZuzodozizOrir
