#pragma once

#include "TarselMac/Voice/ReplySpeaker.h"

#include <memory>

class QTextToSpeech;

namespace TarselMac {

// The system's speech synthesiser as a voice: reading aloud and a call's replies go through it.
class SystemSpeechOutput final : public SpeechOutput {
    Q_OBJECT
public:
    explicit SystemSpeechOutput(QObject *parent = nullptr);
    ~SystemSpeechOutput() override;
    void say(const QString &text) override;
    void stop() override;

private:
    std::unique_ptr<QTextToSpeech> m_speech;
    bool m_reading = false;
};

} // namespace TarselMac
