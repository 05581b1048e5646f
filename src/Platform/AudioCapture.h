#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QAudioSource;
class QIODevice;

namespace Platform {

// The microphone as 16 kHz mono signed 16-bit samples.
class AudioCapture {
public:
    using SampleHandler = std::function<void(const QByteArray &samples)>;
    virtual ~AudioCapture();
    // Starts capturing from the default input; false when there is no input or it does not start.
    virtual bool start(SampleHandler onSamples) = 0;
    virtual void stop() = 0;
};

// Capture through Qt Multimedia (PulseAudio, or PipeWire's pulse server). Linux asks no permission for the
// microphone: what the sound server offers can be read.
class SystemAudioCapture final : public QObject, public AudioCapture {
    Q_OBJECT
public:
    explicit SystemAudioCapture(QObject *parent = nullptr);
    ~SystemAudioCapture() override;
    bool start(SampleHandler onSamples) override;
    void stop() override;
    // Whether the sound server offers an input to capture from at all.
    static bool hasInputDevice();

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_device = nullptr;
    SampleHandler m_onSamples;
};

} // namespace Platform
