/*
 * Wraps Qt TextToSpeech as a SpeechEngine. Calls to say and stop go straight to the Qt object; its
 * state changes come back through one mapping, fromQt, which also answers state(), so a signal and
 * a query agree on what each Qt state means. The destructors of the two speech interfaces are
 * defined here as well.
 */
#include "Platform/SpeechEngine.h"

#include "Platform/SpeechOutput.h"

#include <QTextToSpeech>

namespace Platform {

SpeechOutput::~SpeechOutput() = default;
SpeechEngine::~SpeechEngine() = default;

namespace {

SpeechEngine::State fromQt(QTextToSpeech::State state)
{
    // A paused text counts as speaking because SystemSpeechOutput takes the first ready after
    // speaking as the end of the text. Error, like a value without a case, leaves the switch and
    // becomes error.
    switch (state) {
    case QTextToSpeech::Speaking:
    case QTextToSpeech::Paused:
        return SpeechEngine::State::speaking;
    case QTextToSpeech::Ready:
        return SpeechEngine::State::ready;
    case QTextToSpeech::Error:
        break;
    }
    return SpeechEngine::State::error;
}

class QtSpeechEngine final : public SpeechEngine {
public:
    QtSpeechEngine()
    {
        const QStringList engines = QTextToSpeech::availableEngines();
        // The engine is made on first use, so a session that never speaks starts no speech daemon.
        m_speech = engines.contains(QLatin1String("speechd"))
                       ? new QTextToSpeech(QStringLiteral("speechd"), this)
                       : new QTextToSpeech(this);
        connect(m_speech, &QTextToSpeech::stateChanged, this,
                [this](QTextToSpeech::State state) { Q_EMIT stateChanged(fromQt(state)); });
    }
    State state() const override { return fromQt(m_speech->state()); }
    void say(const QString &text) override { m_speech->say(text); }
    void stop() override { m_speech->stop(); }

private:
    QTextToSpeech *m_speech;
};

} // namespace

std::unique_ptr<SpeechEngine> SpeechEngine::system()
{
    return std::make_unique<QtSpeechEngine>();
}

} // namespace Platform

#include "moc_SpeechEngine.cpp"
