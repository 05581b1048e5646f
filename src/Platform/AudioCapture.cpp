/*
 * Captures the default microphone and hands arriving chunks of whole samples to the handler given
 * to start(). The source owns the device that is read, and both last from a successful start()
 * until stop(), which start() and the destructor also call.
 */
#include "Platform/AudioCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace Platform {

AudioCapture::~AudioCapture() = default;

SystemAudioCapture::SystemAudioCapture(QObject *parent)
    : QObject(parent)
{
}

SystemAudioCapture::~SystemAudioCapture()
{
    stop();
}

bool SystemAudioCapture::hasInputDevice()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

bool SystemAudioCapture::start(SampleHandler onSamples)
{
    stop();
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!input.isFormatSupported(format))
        return false;
    // 16000 samples of 2 bytes make 32000 bytes a second, so the 3200 bytes set below hold a tenth
    // of a second.
    m_source = std::make_unique<QAudioSource>(input, format);
    // Small buffers keep the recogniser's partial texts close behind the voice.
    m_source->setBufferSize(3200);
    m_onSamples = std::move(onSamples);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        stop();
        return false;
    }
    connect(m_device, &QIODevice::readyRead, this, [this] {
        if (!m_device)
            return;
        QByteArray samples = m_device->readAll();
        // Whole samples only: an odd byte waits for its partner (it cannot, with Int16, but a device may).
        if (samples.size() % 2)
            samples.chop(1);
        if (!samples.isEmpty() && m_onSamples)
            m_onSamples(samples);
    });
    return true;
}

void SystemAudioCapture::stop()
{
    // The order matters: the connection goes first, then the pointer, and only then the source,
    // which takes the device with it.
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = nullptr;
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    m_onSamples = {};
}

} // namespace Platform

#include "moc_AudioCapture.cpp"
