#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMac {

// Where spoken text goes: the speech synthesiser, or a recorder in tests.
class SpeechOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void say(const QString &text) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // The text given to the last say() has been read to its end.
    void finished();
};

// The read-aloud controller: reads a message aloud and says which message it is reading. The application
// owns one and hands it down to the transcripts, so a reply started in one window stops in another.
class ReplySpeaker : public QObject {
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<SpeechOutput>()>;

    // The synthesiser is made on the first read, so a session that never reads aloud never starts one.
    explicit ReplySpeaker(OutputFactory makeOutput = {}, QObject *parent = nullptr);
    ~ReplySpeaker() override;

    const std::optional<QString> &speakingMessageId() const { return m_speakingMessageId; }

    // Stops at once when `message` is the one being read; otherwise reads it aloud (stopping any other).
    void toggle(const ZuzodozizOrir::Message &message);
    // Stops reading (a call takes the voice over).
    void stop();
    // Speaking new replies as they arrive is not offered yet: nothing is followed.
    void follow(QObject *liveSession);

Q_SIGNALS:
    void speakingMessageIdChanged();

private:
    void setSpeaking(std::optional<QString> id);
    SpeechOutput &output();

    OutputFactory m_makeOutput;
    std::unique_ptr<SpeechOutput> m_output;
    std::optional<QString> m_speakingMessageId;
};

} // namespace TarselMac
