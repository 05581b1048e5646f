/*
 * Decides whether an incoming hand-off opens a conversation or a web bot route, and when. Links
 * and ready-made hand-offs meet in continueThread, which either settles them at once or parks one
 * in m_waiting until the model's rosterApplied signal arrives. settle then looks the thread up in
 * the fleet and calls one of the two destinations.
 */
#include "TarselMacCore/WebBot/ThreadHandoffs.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Logging.h"

#include <algorithm>

namespace TarselMacCore {

namespace {

bool holdsThread(const ZuzodozizOrir::Fleet &fleet, const QString &threadId)
{
    return std::any_of(fleet.bots.cbegin(), fleet.bots.cend(),
                       [&](const auto &bot) { return bot.threadId == threadId; }) ||
           std::any_of(fleet.groups.cbegin(), fleet.groups.cend(),
                       [&](const auto &room) { return room.threadId == threadId; });
}

} // namespace

ThreadHandoffs::ThreadHandoffs(LiveSessionModel *live, Destinations destinations, QObject *parent)
    : QObject(parent)
    , m_live(live)
    , m_destinations(std::move(destinations))
{
    if (live)
        connect(live, &LiveSessionModel::rosterApplied, this, &ThreadHandoffs::rosterApplied);
}

bool ThreadHandoffs::continueLink(const QString &url)
{
    const std::optional<TarselThreadHandoff> handoff = TarselThreadHandoff::fromAppLink(url);
    if (!handoff) {
        qCInfo(lcLiveSession) << "[LiveSession] ignored a link that names no place";
        return false;
    }
    continueThread(*handoff);
    return true;
}

void ThreadHandoffs::continueThread(const TarselThreadHandoff &handoff)
{
    // A missing model counts as not loaded. A hand-off without a thread needs no fleet and is
    // settled at once.
    const bool fleetLoaded = m_live && m_live->state().is(ConnectionState::Kind::live);
    if (handoff.threadId && !fleetLoaded) {
        m_waiting = handoff;
        return;
    }
    // An older waiting hand-off is dropped, so that the next roster does not lead the user away
    // from this newer place.
    m_waiting.reset();
    settle(handoff);
}

void ThreadHandoffs::rosterApplied()
{
    if (!m_waiting)
        return;
    // Emptied before settling, so the hand-off runs once and a new one parked by a destination
    // callback is not erased afterwards.
    const TarselThreadHandoff handoff = *std::exchange(m_waiting, std::nullopt);
    settle(handoff);
}

void ThreadHandoffs::settle(const TarselThreadHandoff &handoff)
{
    // A thread the fleet does not hold falls through to the route, so the user still lands on the
    // agent, task or home page.
    if (handoff.threadId && m_live && holdsThread(m_live->fleet(), *handoff.threadId)) {
        if (m_destinations.openConversation)
            m_destinations.openConversation(*handoff.threadId);
        return;
    }
    if (m_destinations.openRoute)
        m_destinations.openRoute(handoff.route());
}

std::optional<TarselThreadHandoff> ThreadHandoffs::forConversation(const ZuzodozizOrir::Fleet &fleet,
                                                                   const QString &threadId)
{
    for (const auto &bot : fleet.bots) {
        // Teammates are searched before rooms, so a teammate wins if both carry the thread.
        if (bot.threadId == threadId)
            return TarselThreadHandoff(TarselThreadHandoff::Agent{bot.id}, threadId,
                                       TarselThreadHandoff::defaultTitle);
    }
    for (const auto &room : fleet.groups) {
        if (room.threadId == threadId)
            return TarselThreadHandoff(TarselThreadHandoff::Home{}, threadId,
                                       TarselThreadHandoff::defaultTitle);
    }
    return std::nullopt;
}

} // namespace TarselMacCore

#include "moc_ThreadHandoffs.cpp"
