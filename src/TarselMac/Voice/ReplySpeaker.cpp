#include "TarselMac/Voice/ReplySpeaker.h"

#include "TarselMac/Voice/SystemSpeechOutput.h"

namespace TarselMac {

ReplySpeaker::ReplySpeaker(OutputFactory makeOutput, QObject *parent)
    : QObject(parent)
    , m_makeOutput(makeOutput ? std::move(makeOutput) : [] { return std::make_unique<SystemSpeechOutput>(); })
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

void ReplySpeaker::stop()
{
    setSpeaking(std::nullopt);
    if (m_output)
        m_output->stop();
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
