#pragma once

#include "TarselMacCore/Companion/CompanionStatus.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace TarselMacCore {

// A control request that did not give a usable answer. Carries no text for the user: the callers turn each
// outcome into their own sentence.
class CompanionControlError : public std::exception {
public:
    enum class Kind { transport, redirect, badResponse };
    explicit CompanionControlError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

// The companion's loopback control API: where it listens and the token the application gave it at start.
// Every request carries "Authorization: Bearer <token>"; without it the companion tells only its pid.
// Redirects are never followed, cookies never sent or kept, each request gives up after 4 seconds.
struct CompanionControl {
    QPointer<QNetworkAccessManager> network;
    int port = 0;
    QString token;

    // 2xx and 404 give the body; 3xx throws `redirect`, any other status `badResponse`, no answer
    // `transport`. A body is sent as compact JSON with "Content-Type: application/json".
    QCoro::Task<QByteArray> control(QString method, QString pathAndQuery,
                                    std::optional<nlohmann::json> body = std::nullopt) const;
    // The HTTP status whatever it is, or none without an HTTP answer.
    QCoro::Task<std::optional<int>> controlStatus(QString method, QString pathAndQuery) const;
    // GET /state read strictly as a CompanionStatus; throws CompanionControlError or DecodingError.
    QCoro::Task<CompanionStatus> fetchStatus() const;

    // How long the status poll waits before its next read: `pairing` while the status holds an open
    // invitation (the phone is about to use it), else `idle`.
    static std::chrono::milliseconds pollWait(const std::optional<CompanionStatus> &status,
                                              std::chrono::milliseconds idle = std::chrono::seconds(10),
                                              std::chrono::milliseconds pairing = std::chrono::seconds(1));

    // "/devices/" + the id, percent-encoded where it may not stand in a path; the id must have passed
    // `isDeviceID`.
    static QString devicePath(const QString &deviceID);
    // Not empty, at most 64 user-perceived characters, each a letter or number (Unicode), "_" or "-".
    static bool isDeviceID(const QString &text);

private:
    static QCoro::Task<QByteArray> controlIn(CompanionControl target, QString method, QString pathAndQuery,
                                             std::optional<nlohmann::json> body);
    static QCoro::Task<std::optional<int>> controlStatusIn(CompanionControl target, QString method,
                                                           QString pathAndQuery);
    static QCoro::Task<CompanionStatus> fetchStatusIn(CompanionControl target);
};

} // namespace TarselMacCore
