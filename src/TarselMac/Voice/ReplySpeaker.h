#pragma once

#include "Platform/SpeechOutput.h"
#include "TarselMacCore/Voice/AutoSpeakPlanner.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {
class FleetStore;
class LiveSessionModel;
} // namespace TarselMacCore

namespace TarselMac {

// Read-aloud: reads a message aloud when asked, and on its own the replies that teammates with "speak
// replies" on have just finished. The application owns one and hands it to the transcripts and to calls, so
// a reading started in one window stops in another and a call can silence it.
class ReplySpeaker : public QObject {
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<Platform::SpeechOutput>()>;

    // What read-aloud follows of the signed-in session.
    struct Links {
        // The teammates: whose replies are read aloud and who is working.
        QPointer<TarselMacCore::FleetStore> fleet;
        // A thread's messages; read only for a teammate that has just finished.
        std::function<const QList<ZuzodozizOrir::Message> &(const QString &threadId)> transcript;
        // Calls `onTurn`, until `owner` is gone, once per turn in which anything of the session changed
        // (after that turn's keyed notices), saying whether the signed-in session is a new one.
        std::function<void(QObject *owner, std::function<void(bool newSession)> onTurn)> followTurns;

        static Links of(TarselMacCore::LiveSessionModel *live);
    };

    // The voice is made on the first reading, so a session that never reads aloud starts no synthesiser.
    explicit ReplySpeaker(OutputFactory makeOutput = {}, QObject *parent = nullptr);
    ~ReplySpeaker() override;

    const std::optional<QString> &speakingMessageId() const { return m_speakingMessageId; }
    // The teammate on a call: its replies are the call's to speak.
    const std::optional<QString> &botOnCall() const { return m_botOnCall; }
    void setBotOnCall(std::optional<QString> botId) { m_botOnCall = std::move(botId); }
    const TarselMacCore::AutoSpeakPlanner &planner() const { return m_planner; }
    // A voice of the kind read-aloud speaks with, of its own: a call speaks through one, so stopping
    // read-aloud never cuts the call off and the other way round.
    std::unique_ptr<Platform::SpeechOutput> newVoice() const { return m_makeOutput(); }

    // Stops at once when `message` is the one being read; otherwise reads it (stopping any other).
    void toggle(const ZuzodozizOrir::Message &message);
    // Reads one message now; nothing when it has nothing speakable (only code, say).
    void speak(const ZuzodozizOrir::Message &message);
    // Stops reading (a call takes the voice over).
    void stop();
    // Runs the planner on a snapshot and reads its picks; later picks interrupt earlier ones.
    void
    check(const QList<ZuzodozizOrir::Bot> &bots,
          const std::function<const QList<ZuzodozizOrir::Message> &(const QString &threadId)> &transcriptOf);
    // Reads new replies of the session from now on (once; a second call changes nothing). A new signed-in
    // session (sign-in, sign-out, another account, a new session root) stops reading and forgets who was
    // busy, so nothing of the account before is read in the next one.
    void follow(Links links);

Q_SIGNALS:
    void speakingMessageIdChanged();

private:
    void setSpeaking(std::optional<QString> id);
    Platform::SpeechOutput &output();
    void turn(bool newSession);
    void forgetSession();

    OutputFactory m_makeOutput;
    std::unique_ptr<Platform::SpeechOutput> m_output;
    std::optional<QString> m_speakingMessageId;
    std::optional<QString> m_botOnCall;
    TarselMacCore::AutoSpeakPlanner m_planner;
    Links m_links;
    bool m_following = false;
};

} // namespace TarselMac
