/*
 * Speaks text through Qt's speech synthesiser and emits finished() when a reading ends by itself;
 * m_reading tells that end from a stop.
 */
#include "TarselMac/Voice/SystemSpeechOutput.h"

#include <QTextToSpeech>

namespace TarselMac {

SystemSpeechOutput::SystemSpeechOutput(QObject *parent)
    : SpeechOutput(parent)
    , m_speech(std::make_unique<QTextToSpeech>())
{
    connect(m_speech.get(), &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Ready && m_reading) {
            m_reading = false;
            Q_EMIT finished();
        }
    });
}

SystemSpeechOutput::~SystemSpeechOutput() = default;

void SystemSpeechOutput::say(const QString &text)
{
    m_reading = true;
    m_speech->say(text);
}

void SystemSpeechOutput::stop()
{
    // Cleared before stopping, so a Ready state that follows does not emit finished().
    m_reading = false;
    m_speech->stop();
}

} // namespace TarselMac
