#include "TarselMac/Voice/CallController.h"

#include "TarselMac/Voice/Dictation.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

namespace TarselMac {

CallController::CallController(ZuzodozizOrir::Bot bot, TarselMacCore::LiveSessionModel *live,
                               std::unique_ptr<Dictation> listener, std::unique_ptr<SpeechOutput> voice,
                               ReplySpeaker *speaker, QObject *parent)
    : QObject(parent)
    , m_bot(std::move(bot))
    , m_live(live)
    , m_listener(std::move(listener))
    , m_voice(std::move(voice))
    , m_speaker(speaker)
{
    if (m_live) {
        for (const ZuzodozizOrir::Message &message : m_live->transcript(m_bot.threadId))
            m_seen.insert(message.id);
    }
}

CallController::~CallController()
{
    hangUp();
}

void CallController::start()
{
    if (m_started || m_phase == Phase::ended)
        return;
    m_started = true;
    if (m_speaker)
        m_speaker->stop();
    if (m_listener)
        m_listener->start();
    Q_EMIT changed();
}

void CallController::hangUp()
{
    if (m_phase == Phase::ended)
        return;
    m_phase = Phase::ended;
    if (m_listener)
        m_listener->stop();
    if (m_voice)
        m_voice->stop();
    Q_EMIT changed();
}

} // namespace TarselMac
