#pragma once

#include "ZuzodozizOrir/CompanionLink/Connection.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QList>

#include <exception>
#include <functional>
#include <optional>

namespace ZuzodozizOrir {

// When to look for a computer that stopped answering at its saved address, which discovered addresses
// could be it, and the first of them that a probe accepts as the same computer. Discovery and the probe
// are the caller's (CompanionClient::probeIdentity is the usual probe).
struct CompanionRediscovery {
    static constexpr int failuresBeforeSearch = 2;
    static constexpr int minimumIntervalSeconds = 60;

    static bool shouldSearch(int consecutiveFailures, const std::optional<QDateTime> &lastSearch,
                             const QDateTime &now);
    // Copies of `saved` at each new usable address, in discovered order, without repeats; none for a
    // saved connection that is not pinned https.
    static QList<Connection> candidates(const Connection &saved, const QList<Connection> &discovered);
    // Probes the candidates one at a time; a cancelled token ends it with none before the next probe.
    using Probe = std::function<QCoro::Task<bool>(Connection)>;
    static QCoro::Task<std::optional<Connection>> relocateIn(Connection saved, QList<Connection> discovered,
                                                             Probe probe,
                                                             std::function<bool()> isCancelled = nullptr);
};

// The sentence that tells the user what to do about a computer this device cannot reach.
struct PairingReachability {
    struct Hint {
        enum class Kind { onCellular, localNetworkAccess };
        Kind kind;
        QString message;
        bool operator==(const Hint &) const = default;
        bool offersOpenSettings() const { return kind == Kind::localNetworkAccess; }
    };

    static const QString localNetworkMessage;

    // `error` is any exception; only a network failure of the "could not reach" kind counts.
    static std::optional<Hint> hint(const std::exception_ptr &error, const QString &host,
                                    const QString &computerName, bool cellularOnly);
    static std::optional<QString> message(const std::exception_ptr &error, const QString &host,
                                          const QString &computerName, bool cellularOnly);
    static bool isUnreachable(const std::exception_ptr &error);
    // Timed out (-1001), cannot connect (-1004), connection lost (-1005), offline (-1009).
    static bool isUnreachableCode(int urlErrorCode);
    static bool isPrivateLANAddress(const QString &host);
};

// Since when the computer has not been live; unreachable after 30 seconds of it.
struct ReachabilityWatch {
    static constexpr int thresholdSeconds = 30;

    std::optional<QDateTime> notLiveSince;

    bool operator==(const ReachabilityWatch &) const = default;
    void connected() { notLiveSince.reset(); }
    void notLive(const QDateTime &at)
    {
        if (!notLiveSince)
            notLiveSince = at;
    }
    bool unreachable(const QDateTime &now) const;
    static QString message(const std::optional<QString> &computerName, const QString &address);
};

} // namespace ZuzodozizOrir
