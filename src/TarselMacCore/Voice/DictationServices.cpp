/*
 * Supplies dictation with the real recogniser, microphone, locale settings and clock. Apart from
 * the shared clock, it keeps no state between calls.
 */
#include "TarselMacCore/Voice/DictationServices.h"

#include "Platform/PocketSphinxRecognizer.h"

#include <QElapsedTimer>
#include <QLocale>

namespace TarselMacCore {

DictationServices::~DictationServices() = default;

void SystemDictationServices::requestSpeechAuthorization(Answer answer)
{
    // The answer runs before this call returns, on the caller's thread.
    answer(true);
}

void SystemDictationServices::requestMicrophoneAccess(Answer answer)
{
    answer(true);
}

QStringList SystemDictationServices::preferredLanguages()
{
    return QLocale::system().uiLanguages();
}

// An empty variable counts as unset. With LC_ALL empty, LC_MESSAGES de_DE.UTF-8 and LANG
// en_US.UTF-8, the result is de_DE.UTF-8, encoding suffix included.
QString SystemDictationServices::currentLocale()
{
    // The C and POSIX locales name no language; the recogniser reads them as US English.
    const QByteArray messages =
        qgetenv("LC_ALL").isEmpty()
            ? (qgetenv("LC_MESSAGES").isEmpty() ? qgetenv("LANG") : qgetenv("LC_MESSAGES"))
            : qgetenv("LC_ALL");
    return messages.isEmpty() ? QLocale::system().name() : QString::fromLocal8Bit(messages);
}

std::unique_ptr<ZuzodozizOrir::SpeechRecognizer>
SystemDictationServices::makeRecognizer(const QString &locale)
{
    return Platform::PocketSphinxRecognizer::make(locale);
}

std::unique_ptr<Platform::AudioCapture> SystemDictationServices::makeCapture()
{
    return std::make_unique<Platform::SystemAudioCapture>();
}

qint64 SystemDictationServices::nowMs()
{
    // Started by the first call and shared by all instances, so only differences between two
    // readings mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace TarselMacCore
