#pragma once

#include "TarselMacCore/Voice/DictationServices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace TarselMacCore {

// What one dictation session reports to its owner.
struct DictationPartial {
    QString text;
    bool operator==(const DictationPartial &) const = default;
};
struct DictationFinal {
    QString text;
    bool operator==(const DictationFinal &) const = default;
};
struct DictationError {
    QString code;
    bool operator==(const DictationError &) const = default;
};
using DictationEvent = std::variant<DictationPartial, DictationFinal, DictationError>;

// A failure code of dictation ("speech-not-authorized", "mic-not-authorized", "on-device-unavailable",
// "recognizer-unavailable", "mic-failed", "recognition-error").
struct DictationFailure {
    QString reason;
    bool operator==(const DictationFailure &) const = default;
};

// What a call listens with: partial words, then the final words or a failure code, through one handler.
class CallListener {
public:
    using EventHandler = std::function<void(const DictationEvent &)>;
    virtual ~CallListener();
    virtual void setOnEvent(EventHandler handler) = 0;
    virtual void start(std::optional<int> endpointMs, bool onDeviceOnly) = 0;
    virtual void stop() = 0;
};

// What an owner that ends the audio itself needs: the call's listener, plus finishing and the words so far.
class DictationSession : public CallListener {
public:
    // Ends the audio so that the final text follows.
    virtual void finish() = 0;
    virtual const QString &transcript() const = 0;
};

// Speech to text on this computer, one session at a time. A session asks for the two permissions, picks a
// recogniser for the user's languages, feeds it the microphone and reports partial texts, then the final text
// or a failure code. With an endpoint, a silence that long after the text last changed ends the audio.
// Every asynchronous answer carries the session's number and is dropped once a newer session began.
class Dictation : public QObject, public DictationSession {
    Q_OBJECT
public:
    explicit Dictation(std::shared_ptr<DictationServices> services = {}, QObject *parent = nullptr);
    ~Dictation() override;

    bool isListening() const { return m_listening; }
    const QString &transcript() const override { return m_transcript; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    void setOnEvent(EventHandler handler) override { m_onEvent = std::move(handler); }

    // Begins a session, silently ending any under way. `endpointMs`: see clampEndpoint.
    void start(std::optional<int> endpointMs, bool onDeviceOnly) override;
    // Ends the audio so that the final text follows; nothing while idle or while the permissions are asked.
    void finish() override;
    // Ends the session at once without any event.
    void stop() override;
    void toggle();

    // 0 (no endpoint) for nothing or a value of 0 or less, otherwise the value held to 250...5000.
    static int clampEndpoint(std::optional<int> ms);

    template <typename T, typename Available, typename OnDevice>
    static std::variant<T, DictationFailure> pick(const QList<T> &candidates, bool onDeviceOnly,
                                                  Available isAvailable, OnDevice supportsOnDevice)
    {
        // Availability may be costly to learn (a model loads): each candidate is asked once, in order.
        bool anyOnDevice = false;
        for (const T &candidate : candidates) {
            const bool onDevice = supportsOnDevice(candidate);
            anyOnDevice = anyOnDevice || onDevice;
            if (onDeviceOnly && !onDevice)
                continue;
            if (isAvailable(candidate))
                return candidate;
        }
        if (onDeviceOnly && !anyOnDevice)
            return DictationFailure{u"on-device-unavailable"_qs};
        return DictationFailure{u"recognizer-unavailable"_qs};
    }

Q_SIGNALS:
    void listeningChanged(bool listening);
    void transcriptChanged();

private:
    void setListening(bool listening);
    void setTranscript(const QString &text);
    std::function<void(bool)> answerHere(quint64 session, void (Dictation::*next)(quint64, bool));
    void onSpeechAnswer(quint64 session, bool granted);
    void onMicrophoneAnswer(quint64 session, bool granted);
    void begin(quint64 session, bool onDeviceOnly);
    void onResult(const ZuzodozizOrir::SpeechRecognitionResult &result);
    void tick();
    void finishAudio();
    void teardown();
    void fail(const QString &code);
    void deliver(const DictationEvent &event);

    std::shared_ptr<DictationServices> m_services;
    bool m_listening = false;
    QString m_transcript;
    std::optional<QString> m_lastError;
    EventHandler m_onEvent;
    std::unique_ptr<Platform::AudioCapture> m_capture;
    std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> m_recognizer;
    bool m_audioFinished = true;
    QTimer m_endpointTimer;
    qint64 m_lastChange = 0;
    int m_endpointMs = 0;
    bool m_onDeviceOnly = true;
    quint64 m_generation = 0;
};

} // namespace TarselMacCore
