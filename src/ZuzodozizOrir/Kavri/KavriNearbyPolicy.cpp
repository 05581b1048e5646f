/*
 * Decides whether a sighted board may be offered, and which of several to suggest. Offers depend
 * on the stored pairings and dismissals, while the suggestion looks at the sightings alone, so a
 * caller that wants both rules must ask both.
 */
#include "ZuzodozizOrir/Kavri/KavriNearbyPolicy.h"

namespace ZuzodozizOrir {

KavriNearbyPolicy::KavriNearbyPolicy(QSet<QUuid> paired)
    : m_paired(std::move(paired))
{
}

bool KavriNearbyPolicy::shouldOffer(const QUuid &device, std::optional<KavriAdvertisement::State> state,
                                    int rssi, const QDateTime &now) const
{
    if (state != KavriAdvertisement::State::pairing || !isNear(rssi) || m_paired.contains(device))
        return false;
    const auto dismissal = m_dismissed.constFind(device);
    if (dismissal == m_dismissed.cend())
        return true;
    // A dismissal in the future (a clock set back) keeps the board held back.
    const qint64 elapsedMs = dismissal.value().msecsTo(now);
    // The limit is inclusive: at exactly 600000 ms the board may be offered again.
    return elapsedMs >= snoozeAfterDismissSeconds * 1000;
}

void KavriNearbyPolicy::dismiss(const QUuid &device, const QDateTime &at)
{
    m_dismissed.insert(device, at);
}

void KavriNearbyPolicy::markPaired(const QUuid &device)
{
    m_paired.insert(device);
    // Without this an old dismissal could still hold the board back after setPaired() drops it
    // from the paired set.
    m_dismissed.remove(device);
}

std::optional<QUuid> KavriNearbyPolicy::suggested(const QList<KavriSighting> &sightings)
{
    QList<KavriSighting> pairing;
    for (const KavriSighting &sighting : sightings)
        if (sighting.state == KavriAdvertisement::State::pairing)
            pairing.append(sighting);
    // A lone board is suggested however weak its signal; nearness only decides between several
    // sightings.
    if (pairing.size() == 1)
        return pairing.first().id;
    std::optional<KavriSighting> best;
    for (const KavriSighting &sighting : std::as_const(pairing))
        if (isNear(sighting.rssi) && (!best || sighting.rssi > best->rssi))
            best = sighting;
    if (!best)
        return std::nullopt;
    return best->id;
}

} // namespace ZuzodozizOrir
