#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// 16 kHz mono signed 16-bit PCM samples, as the recogniser takes them.
struct WavAudio {
    static constexpr int sampleRate = 16000;
    QByteArray samples; // little-endian int16

    qsizetype sampleCount() const { return samples.size() / 2; }
    double duration() const { return double(sampleCount()) / sampleRate; }

    // The audio of a RIFF/WAVE file in exactly that form, or a sentence saying why it is refused.
    static std::variant<WavAudio, QString> read(const QByteArray &file);
    static std::variant<WavAudio, QString> readFile(const QString &path);
};

} // namespace ZuzodozizOrir
