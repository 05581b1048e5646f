#include "TarselMac/Voice/ReplySpeaker.h"

#include "Platform/SystemSpeechOutput.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Voice/SpokenReply.h"

namespace TarselMac {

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

void ReplySpeaker::follow(TarselMacCore::LiveSessionModel *live)
{
    if (m_live || !live)
        return;
    m_live = live;
    m_root = live->sessionRoot();
    m_hadRoot = live->sessionRoot() != nullptr;
    m_account = live->account();
    // The live session's coalesced notice follows the keyed notices of the same turn: one planner run per
    // turn in which a teammate's busy flag (or anything else) changed. The planner reads transcripts only
    // of teammates that just went idle.
    connect(live, &TarselMacCore::LiveSessionModel::changed, this, &ReplySpeaker::liveChanged);
}

void ReplySpeaker::liveChanged()
{
    if (!m_live)
        return;
    const std::shared_ptr<TarselMacCore::SessionRoot> &root = m_live->sessionRoot();
    const bool sameRoot =
        root ? (m_hadRoot && !m_root.owner_before(root) && !root.owner_before(m_root)) : !m_hadRoot;
    if (!sameRoot || m_account != m_live->account()) {
        m_root = root;
        m_hadRoot = root != nullptr;
        m_account = m_live->account();
        rootChanged();
    }
    const TarselMacCore::LiveSessionModel *live = m_live;
    check(live->fleet().bots, [live](const QString &threadId) -> const QList<ZuzodozizOrir::Message> & {
        return live->transcript(threadId);
    });
}

void ReplySpeaker::rootChanged()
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
