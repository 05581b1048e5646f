#pragma once

#include "ZuzodozizOrir/Speech/SpeechRecognizer.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace Platform {

// The speech recogniser of this computer: pocketsphinx with the language model installed for a locale
// (Debian's pocketsphinx-en-us puts US English under /usr/share/pocketsphinx/model/en-us/). Decoding runs on
// a thread of its own; a partial text follows each decoded 100 ms block and the final text the audio's end.
class PocketSphinxRecognizer final : public QObject, public ZuzodozizOrir::SpeechRecognizer {
    Q_OBJECT
public:
    ~PocketSphinxRecognizer() override;

    // Where the models live: TARSEL_SPEECH_MODELS when set, otherwise pocketsphinx's own folder.
    static QString modelRoot();
    // The model folder's name for a locale identifier ("en_US", "en-GB"): lower case, joined by "-". The C
    // and POSIX locales count as US English. Empty when the identifier names no language.
    static QString modelFolderName(const QString &locale);
    // A recogniser for `locale`, or nothing when no model is installed for it.
    static std::unique_ptr<PocketSphinxRecognizer> make(const QString &locale);

    // Loads the model the first time (a few tenths of a second); false when it does not load.
    bool isAvailable() override;
    bool supportsOnDevice() const override { return true; }
    void begin(quint64 session, ResultHandler handler) override;
    void append(const QByteArray &samples) override;
    void endAudio() override;
    void cancel() override;

    struct Decoder;

private:
    explicit PocketSphinxRecognizer(QString modelDir);
    void post(quint64 session, std::optional<QString> text, bool isFinal, std::optional<QString> error);

    QString m_modelDir;
    std::shared_ptr<Decoder> m_decoder;
    int m_loadState = 0; // 0 not tried, 1 loaded, -1 failed
    QThread m_thread;
    QObject *m_worker = nullptr;
    std::shared_ptr<std::atomic<quint64>> m_current = std::make_shared<std::atomic<quint64>>(0);
    ResultHandler m_handler;
};

} // namespace Platform
