#pragma once

#include "Platform/SpeechEngine.h"
#include "Platform/SpeechOutput.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {

// The system voice. The synthesiser reports only its own state, late, and never names the text a report is
// about, so each `speak` is an utterance of its own: it is finished by the first "ready" after it was seen
// speaking, cut off by `stop`, or ended by an error. A "ready" that comes before the new text began is the
// late cancel of the text it replaced and completes nothing.
class SystemSpeechOutput final : public QObject, public SpeechOutput {
    Q_OBJECT
public:
    using EngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;

    // The engine is made on the first `speak`, so a session that never speaks starts no speech daemon.
    explicit SystemSpeechOutput(EngineFactory makeEngine = &SpeechEngine::system, QObject *parent = nullptr);
    ~SystemSpeechOutput() override;

    void speak(const QString &text, Completion onFinish) override;
    void stop() override;
    bool isSpeaking() const { return m_current.has_value(); }

private:
    struct Utterance {
        quint64 id = 0;
        Completion onFinish;
        bool begun = false;
    };
    SpeechEngine &engine();
    void onState(SpeechEngine::State state);
    // Ends the current utterance; its completion runs on the next turn (never inside the caller).
    void finishCurrent();

    EngineFactory m_makeEngine;
    std::unique_ptr<SpeechEngine> m_engine;
    std::optional<Utterance> m_current;
    quint64 m_nextId = 0;
};

} // namespace Platform
