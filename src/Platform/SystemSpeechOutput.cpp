#include "Platform/SystemSpeechOutput.h"

#include <QMetaObject>

namespace Platform {

SystemSpeechOutput::SystemSpeechOutput(EngineFactory makeEngine, QObject *parent)
    : QObject(parent)
    , m_makeEngine(std::move(makeEngine))
{
}

SystemSpeechOutput::~SystemSpeechOutput()
{
    if (m_engine && m_current)
        m_engine->stop();
}

SpeechEngine &SystemSpeechOutput::engine()
{
    if (!m_engine) {
        m_engine = m_makeEngine();
        connect(m_engine.get(), &SpeechEngine::stateChanged, this, &SystemSpeechOutput::onState);
    }
    return *m_engine;
}

void SystemSpeechOutput::speak(const QString &text, Completion onFinish)
{
    SpeechEngine &voice = engine();
    // The text spoken so far is cut off mid-word; its completion is dropped, not called.
    if (m_current || voice.state() == SpeechEngine::State::speaking)
        voice.stop();
    m_current = Utterance{++m_nextId, std::move(onFinish), false};
    // An engine in error reports nothing more, and an empty text is never begun: either would leave the
    // caller waiting for ever.
    if (text.trimmed().isEmpty() || voice.state() == SpeechEngine::State::error) {
        finishCurrent();
        return;
    }
    voice.say(text);
}

void SystemSpeechOutput::stop()
{
    if (!m_engine)
        return;
    m_engine->stop();
    if (m_current)
        finishCurrent();
}

void SystemSpeechOutput::onState(SpeechEngine::State state)
{
    if (!m_current)
        return;
    switch (state) {
    case SpeechEngine::State::speaking:
        m_current->begun = true;
        break;
    case SpeechEngine::State::ready:
        if (m_current->begun)
            finishCurrent();
        break;
    case SpeechEngine::State::error:
        finishCurrent();
        break;
    }
}

void SystemSpeechOutput::finishCurrent()
{
    Completion done = std::move(m_current->onFinish);
    m_current.reset();
    if (done)
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

} // namespace Platform

#include "moc_SystemSpeechOutput.cpp"
