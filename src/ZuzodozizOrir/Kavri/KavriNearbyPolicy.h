#pragma once

#include "ZuzodozizOrir/Kavri/KavriAdvertisement.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace ZuzodozizOrir {

// One board seen by a scan.
struct KavriSighting {
    QUuid id;
    std::optional<KavriAdvertisement::State> state;
    int rssi = 0;

    bool operator==(const KavriSighting &) const = default;
};

// Whether a board just sighted may be offered on a card: in pairing mode, near, not paired here, and not
// closed by the user within the last ten minutes.
class KavriNearbyPolicy {
public:
    // The weakest signal, in dBm, at which a board counts as near.
    static constexpr int nearRSSI = -70;
    static constexpr qint64 snoozeAfterDismissSeconds = 600;

    KavriNearbyPolicy() = default;
    explicit KavriNearbyPolicy(QSet<QUuid> paired);

    bool shouldOffer(const QUuid &device, std::optional<KavriAdvertisement::State> state, int rssi,
                     const QDateTime &now) const;
    // The user closed the board's offer at `at`.
    void dismiss(const QUuid &device, const QDateTime &at);
    void markPaired(const QUuid &device);

    // The board to suggest among several: the only one in pairing mode, else the nearest near one (the
    // earlier of equals); none when no board in pairing mode is near.
    static std::optional<QUuid> suggested(const QList<KavriSighting> &sightings);

    const QHash<QUuid, QDateTime> &dismissed() const { return m_dismissed; }
    const QSet<QUuid> &paired() const { return m_paired; }
    void setPaired(QSet<QUuid> paired) { m_paired = std::move(paired); }

    bool operator==(const KavriNearbyPolicy &) const = default;

private:
    static bool isNear(int rssi) { return rssi >= nearRSSI && rssi < 0; }

    QHash<QUuid, QDateTime> m_dismissed;
    QSet<QUuid> m_paired;
};

} // namespace ZuzodozizOrir
