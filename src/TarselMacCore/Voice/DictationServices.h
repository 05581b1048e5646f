#pragma once

#include "Platform/AudioCapture.h"
#include "ZuzodozizOrir/Speech/SpeechRecognizer.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace TarselMacCore {

// What dictation needs of this computer: the two permissions, the user's languages, a recogniser per locale,
// the microphone and a clock. Tests give fakes of each.
class DictationServices {
public:
    using Answer = std::function<void(bool granted)>;

    virtual ~DictationServices();
    // The answers may come on any thread and at any later time.
    virtual void requestSpeechAuthorization(Answer answer) = 0;
    virtual void requestMicrophoneAccess(Answer answer) = 0;
    // Locale identifiers, the user's preferred languages first.
    virtual QStringList preferredLanguages() = 0;
    virtual QString currentLocale() = 0;
    // Nothing when no recogniser can be made for the locale.
    virtual std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> makeRecognizer(const QString &locale) = 0;
    virtual std::unique_ptr<Platform::AudioCapture> makeCapture() = 0;
    // Milliseconds on a steady clock.
    virtual qint64 nowMs() = 0;
};

// This computer's: pocketsphinx, Qt Multimedia's microphone, and no permission to ask (Linux has none for
// speech or the microphone, so both answer granted).
class SystemDictationServices final : public DictationServices {
public:
    void requestSpeechAuthorization(Answer answer) override;
    void requestMicrophoneAccess(Answer answer) override;
    QStringList preferredLanguages() override;
    QString currentLocale() override;
    std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> makeRecognizer(const QString &locale) override;
    std::unique_ptr<Platform::AudioCapture> makeCapture() override;
    qint64 nowMs() override;
};

} // namespace TarselMacCore
