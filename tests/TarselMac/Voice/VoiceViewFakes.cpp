#include "VoiceViewFakes.h"

namespace VoiceViewFakes {

ReplySession::ReplySession() = default;
ReplySession::~ReplySession() = default;

TarselMac::ReplySpeaker::Links ReplySession::links()
{
    TarselMac::ReplySpeaker::Links links;
    links.fleet = &fleet;
    links.transcript = [this](const QString &threadId) -> const QList<ZuzodozizOrir::Message> & {
        return transcripts[threadId];
    };
    links.followTurns = [this](QObject *owner, std::function<void(bool newSession)> onTurn) {
        m_followers.append({owner, std::move(onTurn)});
    };
    return links;
}

void ReplySession::turn(bool newSession)
{
    // A follower may be deleted by another's handler: each is asked for its owner right before it is told.
    const QList<Follower> followers = m_followers;
    for (const Follower &follower : followers) {
        if (follower.owner)
            follower.onTurn(newSession);
    }
}

int ReplySession::followers() const
{
    int count = 0;
    for (const Follower &follower : m_followers)
        count += follower.owner ? 1 : 0;
    return count;
}

} // namespace VoiceViewFakes
