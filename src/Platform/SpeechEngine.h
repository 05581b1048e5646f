#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Platform {

// The speech synthesiser as it reports itself: one state for the whole engine, never which text a report
// is about. Qt's speech-dispatcher engine reports a begun text as speaking and an ended or cancelled one as
// ready, a little after the fact (a cancel comes some 15 ms after `stop`); with no sound server it goes to
// error.
class SpeechEngine : public QObject {
    Q_OBJECT
public:
    enum class State { ready, speaking, error };

    using QObject::QObject;
    ~SpeechEngine() override;
    virtual State state() const = 0;
    virtual void say(const QString &text) = 0;
    virtual void stop() = 0;

    // This computer's synthesiser: Qt TextToSpeech over speech-dispatcher where its plugin is present,
    // otherwise Qt's default engine.
    static std::unique_ptr<SpeechEngine> system();

Q_SIGNALS:
    void stateChanged(Platform::SpeechEngine::State state);
};

} // namespace Platform
