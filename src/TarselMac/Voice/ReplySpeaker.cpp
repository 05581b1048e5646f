#include "TarselMac/Voice/ReplySpeaker.h"

#include <QTextToSpeech>

namespace TarselMac {

namespace {

class SynthesiserOutput final : public SpeechOutput {
public:
    SynthesiserOutput()
    {
        connect(&m_speech, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Ready && m_reading) {
                m_reading = false;
                Q_EMIT finished();
            }
        });
    }
    void say(const QString &text) override
    {
        m_reading = true;
        m_speech.say(text);
    }
    void stop() override
    {
        m_reading = false;
        m_speech.stop();
    }

private:
    QTextToSpeech m_speech;
    bool m_reading = false;
};

} // namespace

ReplySpeaker::ReplySpeaker(OutputFactory makeOutput, QObject *parent)
    : QObject(parent)
    , m_makeOutput(makeOutput ? std::move(makeOutput) : [] { return std::make_unique<SynthesiserOutput>(); })
{
}

ReplySpeaker::~ReplySpeaker() = default;

SpeechOutput &ReplySpeaker::output()
{
    if (!m_output) {
        m_output = m_makeOutput();
        connect(m_output.get(), &SpeechOutput::finished, this, [this] { setSpeaking(std::nullopt); });
    }
    return *m_output;
}

void ReplySpeaker::toggle(const ZuzodozizOrir::Message &message)
{
    if (m_speakingMessageId == message.id) {
        setSpeaking(std::nullopt);
        output().stop();
        return;
    }
    output().stop();
    setSpeaking(message.id);
    output().say(message.text.value_or(QString()));
}

void ReplySpeaker::follow(QObject *) {}

void ReplySpeaker::setSpeaking(std::optional<QString> id)
{
    if (m_speakingMessageId == id)
        return;
    m_speakingMessageId = std::move(id);
    Q_EMIT speakingMessageIdChanged();
}

} // namespace TarselMac
