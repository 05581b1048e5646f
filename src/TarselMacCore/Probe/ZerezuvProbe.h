#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>

class QNetworkAccessManager;

namespace TarselMacCore {

// What a server at an origin lists as its fleet.
struct ZerezuvSnapshot {
    QUrl origin;
    ZuzodozizOrir::Fleet fleet;

    bool operator==(const ZerezuvSnapshot &) const = default;
    bool isEmpty() const { return fleet.bots.isEmpty() && fleet.groups.isEmpty(); }
};

class ZerezuvProbeError : public std::exception {
public:
    enum class Kind {
        mutationRefused,  // a caller refused a method other than GET before sending
        connectionFailed, // the server answered with anything but an HTTP 200
    };
    explicit ZerezuvProbeError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    bool operator==(const ZerezuvProbeError &other) const { return m_kind == other.m_kind; }
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

// A read-only look at a server's fleet: one GET of "api/bots" under the origin through the caller's
// network manager, which alone decides what credentials go with it (the probe adds none). Redirects are
// not followed and the request gives up after 60 seconds.
struct ZerezuvProbe {
    QUrl origin;
    QPointer<QNetworkAccessManager> session;

    // Network failures as TransferError; a status other than 200 (or no HTTP answer) as connectionFailed;
    // a body that is not a JSON object as DecodingError. Unreadable teammates and rooms are dropped.
    QCoro::Task<ZerezuvSnapshot> fleetSnapshot() const;
    // Only the exact method "GET" may be sent.
    static bool refusesMutation(const QString &method) { return method != QStringLiteral("GET"); }

private:
    static QCoro::Task<ZerezuvSnapshot> fleetSnapshotIn(QUrl origin, QPointer<QNetworkAccessManager> session);
};

} // namespace TarselMacCore
