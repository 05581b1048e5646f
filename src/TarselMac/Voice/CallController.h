#pragma once

#include "Platform/SpeechOutput.h"
#include "TarselMacCore/Voice/CallSession.h"
#include "TarselMacCore/Voice/Dictation.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace TarselMacCore {
class LiveSessionModel;
class SessionChanges;
class TranscriptStore;
} // namespace TarselMacCore

namespace TarselMac {

class ReplySpeaker;

// A hands-free voice call with one teammate: the listener's words go to the teammate, the spoken lines of
// its tool steps and then its reply are read out, and listening resumes. The decisions are the call
// session's; this carries out its effects and feeds it what the session and the voice report.
class CallController : public QObject {
    Q_OBJECT
public:
    // What a call needs of the signed-in session, for the call's teammate only.
    struct Links {
        // Sends words to the teammate as they are (never through the composer, which keeps its draft).
        std::function<void(const QString &text)> send;
        // The teammate's conversation.
        QPointer<TarselMacCore::TranscriptStore> transcript;
        // The session's keyed notices (the thread's transcript and the teammate's record).
        QPointer<TarselMacCore::SessionChanges> changes;
        // Whether the teammate is working now (false when it is not in the fleet).
        std::function<bool()> teammateBusy;

        static Links of(TarselMacCore::LiveSessionModel *live, const ZuzodozizOrir::Bot &bot);
    };

    static constexpr int endpointMs = 1200;

    CallController(ZuzodozizOrir::Bot bot, Links links, std::unique_ptr<TarselMacCore::CallListener> listener,
                   std::unique_ptr<Platform::SpeechOutput> voice, ReplySpeaker *speaker,
                   QObject *parent = nullptr);
    ~CallController() override;

    const ZuzodozizOrir::Bot &bot() const { return m_bot; }
    const TarselMacCore::CallPhase &phase() const { return m_phase; }
    const QString &heard() const { return m_heard; }
    const QString &partial() const { return m_partial; }
    const QSet<QString> &seenMessageIds() const { return m_seen; }
    bool isStarted() const { return m_started; }

    // Silences read-aloud, follows the teammate and its conversation, and listens.
    void start();
    void interrupt();
    // Ends the call: stops listening and speaking and follows nothing more. Safe to call twice.
    void hangUp();

Q_SIGNALS:
    void changed();

private:
    void onListenerEvent(const TarselMacCore::DictationEvent &event);
    void newMessages();
    void teammateChanged();
    void feed(const TarselMacCore::CallEvent &event);
    void apply(const QList<TarselMacCore::CallEffect> &effects);
    void publish();
    std::optional<QString> replyOfThisTurn() const;

    ZuzodozizOrir::Bot m_bot;
    Links m_links;
    std::unique_ptr<TarselMacCore::CallListener> m_listener;
    std::unique_ptr<Platform::SpeechOutput> m_voice;
    QPointer<ReplySpeaker> m_speaker;
    TarselMacCore::CallSession m_session;
    TarselMacCore::CallPhase m_phase = TarselMacCore::CallPhase::listening();
    QString m_heard;
    QString m_partial;
    QSet<QString> m_seen;
    // Messages that arrived after the last words were sent: the reply is one of them, or there is none.
    QSet<QString> m_sinceSent;
    bool m_busy = false;
    bool m_started = false;
    bool m_hungUp = false;
    QList<int> m_subscriptions;
};

} // namespace TarselMac
