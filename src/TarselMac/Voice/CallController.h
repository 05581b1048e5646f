#pragma once

#include "ZuzodozizOrir/Models/Bot.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class Dictation;
class ReplySpeaker;
class SpeechOutput;

// A hands-free voice call with one teammate. It keeps the teammate, its listener and its voice, and the ids
// of the messages the teammate's conversation held when the call was set up, so that none of them is taken
// for a new reply. Starting stops any reading aloud and listens; hanging up stops listening and speaking.
class CallController : public QObject {
    Q_OBJECT
public:
    enum class Phase { listening, ended };

    CallController(ZuzodozizOrir::Bot bot, TarselMacCore::LiveSessionModel *live,
                   std::unique_ptr<Dictation> listener, std::unique_ptr<SpeechOutput> voice,
                   ReplySpeaker *speaker, QObject *parent = nullptr);
    ~CallController() override;

    const ZuzodozizOrir::Bot &bot() const { return m_bot; }
    Phase phase() const { return m_phase; }
    bool isStarted() const { return m_started; }
    const QSet<QString> &seenMessageIds() const { return m_seen; }
    Dictation *listener() const { return m_listener.get(); }
    SpeechOutput *voice() const { return m_voice.get(); }

    void start();
    void hangUp();

Q_SIGNALS:
    void changed();

private:
    ZuzodozizOrir::Bot m_bot;
    QPointer<TarselMacCore::LiveSessionModel> m_live;
    std::unique_ptr<Dictation> m_listener;
    std::unique_ptr<SpeechOutput> m_voice;
    QPointer<ReplySpeaker> m_speaker;
    QSet<QString> m_seen;
    Phase m_phase = Phase::listening;
    bool m_started = false;
};

} // namespace TarselMac
