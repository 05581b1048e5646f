/*
 * Decides what to do when a paired computer stops answering: when to search for it, which
 * discovered addresses to try, and what to tell the user. A search turns discovered entries into
 * variants of the saved connection and probes them one by one until one is accepted. The
 * reachability helpers separately classify an error and a host address and choose a sentence from
 * the two. No function here stores anything; times, failure counts and the probe come from the
 * caller or from the watch's own fields.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionRediscovery.h"

#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QSet>

namespace ZuzodozizOrir {

bool CompanionRediscovery::shouldSearch(int consecutiveFailures, const std::optional<QDateTime> &lastSearch,
                                        const QDateTime &now)
{
    if (consecutiveFailures < failuresBeforeSearch)
        return false;
    // With enough failures, the first search may start at once; later ones wait until the full
    // interval has passed, the exact limit included. The widening to qint64 keeps the milliseconds
    // from overflowing an int. A clock set back gives a negative difference and so holds the
    // search off.
    return !lastSearch || lastSearch->msecsTo(now) >= qint64(minimumIntervalSeconds) * 1000;
}

QList<Connection> CompanionRediscovery::candidates(const Connection &saved,
                                                   const QList<Connection> &discovered)
{
    QList<Connection> result;
    // Candidates inherit the saved fingerprint, so without https and a pin there would be nothing
    // to tell this computer from another one at a new address.
    if (saved.scheme != ConnectionScheme::https || !saved.hasPinnedTLS())
        return result;
    auto keyOf = [](const QString &host, int port) -> QString {
        return host.toLower() + u':' + QString::number(port);
    };
    // Keys ignore the case of the host: "Mac.local" and 443 give "mac.local:443". Starting the set
    // with the saved address drops a discovered entry with that same key.
    QSet<QString> seen{keyOf(saved.host, saved.port)};
    for (const Connection &entry : discovered) {
        const QString host = Connection::urlHost(entry.host);
        if (!Connection::validHost(host) || entry.port < 1 || entry.port > 65535)
            continue;
        // Copying the saved connection and replacing just host and port keeps everything else, the
        // pinned fingerprint included; nothing but the address is taken from a discovered entry.
        Connection candidate = saved;
        candidate.host = Connection::urlHost(host);
        candidate.port = entry.port;
        if (!candidate.baseURL())
            continue;
        const QString key = keyOf(host, entry.port);
        // The first of several equal addresses wins, so the result keeps the order of discovery,
        // which is also the order of probing.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(candidate);
    }
    return result;
}

QCoro::Task<std::optional<Connection>> CompanionRediscovery::relocateIn(Connection saved,
                                                                        QList<Connection> discovered,
                                                                        Probe probe,
                                                                        std::function<bool()> isCancelled)
{
    const QList<Connection> found = candidates(saved, discovered);
    for (qsizetype index = 0; index < found.size(); ++index) {
        // Cancellation is looked at before each probe and does not cut short one already running.
        // An empty function means the search cannot be cancelled.
        if (isCancelled && isCancelled())
            co_return std::nullopt;
        const Connection candidate = found[index];
        auto probing = probe(candidate);
        // Probes run one after another, and the first accepted candidate ends the search. An
        // exception from a probe leaves this coroutine too, so the remaining candidates are not
        // tried.
        const bool accepted = co_await std::move(probing);
        if (accepted)
            co_return candidate;
    }
    co_return std::nullopt;
}

const QString PairingReachability::localNetworkMessage =
    QStringLiteral("Tarsel can't reach your Mac. Turn on Local Network for Tarsel in Settings \u203A Privacy "
                   "& Security \u203A "
                   "Local Network, and make sure both are on the same Wi-Fi.");

bool PairingReachability::isUnreachableCode(int code)
{
    return code == -1001 || code == -1004 || code == -1005 || code == -1009;
}

bool PairingReachability::isUnreachable(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined, so this check must come first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.urlErrorCode() && isUnreachableCode(*apiError.urlErrorCode());
    } catch (const TransferError &transfer) {
        // A transfer error carries its own kind of code, which is mapped to a URL error code
        // first; one without a counterpart counts as not unreachable, like any other exception
        // type.
        const std::optional<int> code = urlErrorCode(transfer.code());
        return code && isUnreachableCode(*code);
    } catch (...) {
        return false;
    }
}

bool PairingReachability::isPrivateLANAddress(const QString &host)
{
    QString text = host;
    while (text.startsWith(u'[') || text.startsWith(u']'))
        text.remove(0, 1);
    while (text.endsWith(u'[') || text.endsWith(u']'))
        text.chop(1);
    // Empty parts are kept so that "10..0.1" still counts as four pieces and then fails on its
    // empty one. Host names and IPv6 addresses without exactly four dotted pieces stop here.
    const QStringList pieces = text.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return false;
    QList<int> octets;
    for (const QString &piece : pieces) {
        // A bad piece is skipped rather than rejected at once; it leaves fewer than four octets,
        // which the size check below turns into false.
        if (piece.isEmpty() || piece.size() > 3)
            continue;
        bool ascii = true;
        for (const QChar c : piece)
            ascii = ascii && c.unicode() < 0x80;
        bool ok = false;
        const int value = piece.toInt(&ok, 10);
        if (ascii && ok && value >= 0 && value <= 255)
            octets.append(value);
    }
    if (octets.size() != 4)
        return false;
    return octets[0] == 10 || (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31) ||
           (octets[0] == 192 && octets[1] == 168);
}

std::optional<PairingReachability::Hint> PairingReachability::hint(const std::exception_ptr &error,
                                                                   const QString &host,
                                                                   const QString &computerName,
                                                                   bool cellularOnly)
{
    // Both conditions are needed, since the advice about sharing a Wi-Fi network fits only a local
    // address that could not be reached.
    if (!isUnreachable(error) || !isPrivateLANAddress(host))
        return std::nullopt;
    if (!cellularOnly)
        return Hint{Hint::Kind::localNetworkAccess, localNetworkMessage};
    QString name = UnicodeText::trimmed(computerName);
    if (name.isEmpty())
        name = QStringLiteral("your Mac");
    return Hint{Hint::Kind::onCellular,
                QStringLiteral("Couldn't reach ") + name +
                    QStringLiteral(". Make sure this iPhone is on the same Wi-Fi as your Mac "
                                   "(it's on cellular now).")};
}

std::optional<QString> PairingReachability::message(const std::exception_ptr &error, const QString &host,
                                                    const QString &computerName, bool cellularOnly)
{
    const std::optional<Hint> found = hint(error, host, computerName, cellularOnly);
    return found ? std::optional<QString>(found->message) : std::nullopt;
}

bool ReachabilityWatch::unreachable(const QDateTime &now) const
{
    // An empty notLiveSince means no outage is being timed, so the answer is false; otherwise
    // reaching the threshold exactly is enough.
    return notLiveSince && notLiveSince->msecsTo(now) >= qint64(thresholdSeconds) * 1000;
}

QString ReachabilityWatch::message(const std::optional<QString> &computerName, const QString &address)
{
    // A missing name and one of nothing but white space end up alike, as "your computer".
    QString name = computerName ? UnicodeText::trimmed(*computerName) : QString();
    if (name.isEmpty())
        name = QStringLiteral("your computer");
    return QStringLiteral("Can't reach ") + name + QStringLiteral(" at ") + address +
           QStringLiteral(". If it moved to another network, pair this phone again.");
}

} // namespace ZuzodozizOrir
