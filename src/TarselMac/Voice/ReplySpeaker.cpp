#include "TarselMac/Voice/ReplySpeaker.h"

#include "Platform/SystemSpeechOutput.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/SessionTurns.h"
#include "TarselMacCore/Voice/SpokenReply.h"

namespace TarselMac {

ReplySpeaker::Links ReplySpeaker::Links::of(TarselMacCore::LiveSessionModel *live)
{
    if (!live)
        return {};
    Links links;
    QPointer<TarselMacCore::LiveSessionModel> session(live);
    links.fleet = live->fleetStore();
    links.transcript = [session](const QString &threadId) -> const QList<ZuzodozizOrir::Message> & {
        static const QList<ZuzodozizOrir::Message> none;
        return session ? session->transcript(threadId) : none;
    };
    links.followTurns = [session](QObject *owner, std::function<void(bool newSession)> onTurn) {
        if (!session)
            return;
        auto *turns = new TarselMacCore::SessionTurns(session, owner);
        QObject::connect(turns, &TarselMacCore::SessionTurns::turn, owner, std::move(onTurn));
    };
    return links;
}

ReplySpeaker::ReplySpeaker(OutputFactory makeOutput, QObject *parent)
    : QObject(parent)
    , m_makeOutput(makeOutput ? std::move(makeOutput)
                              : [] { return std::make_unique<Platform::SystemSpeechOutput>(); })
{
}

ReplySpeaker::~ReplySpeaker() = default;

Platform::SpeechOutput &ReplySpeaker::output()
{
    if (!m_output)
        m_output = m_makeOutput();
    return *m_output;
}

void ReplySpeaker::toggle(const ZuzodozizOrir::Message &message)
{
    if (m_speakingMessageId == message.id) {
        setSpeaking(std::nullopt);
        output().stop();
        return;
    }
    speak(message);
}

void ReplySpeaker::speak(const ZuzodozizOrir::Message &message)
{
    const std::optional<QString> text = TarselMacCore::SpokenReply::text(message.text.value_or(QString()));
    if (!text)
        return;
    setSpeaking(message.id);
    // The voice completes only the text it was given with this call, so a late report of the reading this
    // one replaced never clears this one.
    output().speak(*text, [self = QPointer(this), id = message.id] {
        if (self && self->m_speakingMessageId == id)
            self->setSpeaking(std::nullopt);
    });
}

void ReplySpeaker::stop()
{
    setSpeaking(std::nullopt);
    if (m_output)
        m_output->stop();
}

void ReplySpeaker::check(
    const QList<ZuzodozizOrir::Bot> &bots,
    const std::function<const QList<ZuzodozizOrir::Message> &(const QString &threadId)> &transcriptOf)
{
    const auto picks = m_planner.updateWith(bots, transcriptOf);
    for (const auto &pick : picks) {
        if (m_botOnCall && *m_botOnCall == pick.botId)
            continue;
        speak(pick.message);
    }
}

void ReplySpeaker::follow(Links links)
{
    if (m_following || !links.followTurns)
        return;
    m_following = true;
    m_links = std::move(links);
    // One planner run per turn in which a teammate's busy flag (or anything else) changed. The planner
    // reads transcripts only of teammates that just went idle.
    m_links.followTurns(this, [this](bool newSession) { turn(newSession); });
}

void ReplySpeaker::turn(bool newSession)
{
    // Forgotten before the new session's teammates are looked at: an idle teammate of its first snapshot
    // must not count as one that has just finished.
    if (newSession)
        forgetSession();
    if (!m_links.fleet || !m_links.transcript)
        return;
    check(m_links.fleet->fleet().bots, m_links.transcript);
}

void ReplySpeaker::forgetSession()
{
    setSpeaking(std::nullopt);
    if (m_output)
        m_output->stop();
    m_planner = TarselMacCore::AutoSpeakPlanner();
}

void ReplySpeaker::setSpeaking(std::optional<QString> id)
{
    if (m_speakingMessageId == id)
        return;
    m_speakingMessageId = std::move(id);
    Q_EMIT speakingMessageIdChanged();
}

} // namespace TarselMac

#include "moc_ReplySpeaker.cpp"
