#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/CompanionLink/APIRedirectPolicy.h"
#include "ZuzodozizOrir/CompanionLink/Connection.h"
#include "ZuzodozizOrir/CompanionLink/DeviceKind.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ZuzodozizOrir {

// One request of the companion API, built by `CompanionClient::makeRequest`.
struct CompanionRequest {
    QByteArray method;
    QNetworkRequest request;
    std::optional<QByteArray> body; // JSON; "Content-Type" is set exactly when there is one
};

// What came back: the status (absent when the answer was not HTTP), the body and the headers.
struct CompanionResponse {
    std::optional<int> status;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// The client of one paired computer: every call of the companion API goes through its envelope (the
// saved address, "X-Tarsel-Device", the bearer token, no cookies, a 20-second limit, no redirects, the
// certificate pin) and its mapping of answers to `APIError`.
//
// A copyable value: copies share the network session and the pinning policy. Endpoint families are
// static `...In` functions that take a client (CompanionReads.h, CompanionStatusReads.h, ...).
class CompanionClient {
public:
    using Query = QList<QPair<QString, QString>>;

    // Without a session the process's cookie-free session is used.
    CompanionClient(Connection connection, std::optional<QString> token, DeviceKind deviceKind,
                    std::shared_ptr<QNetworkAccessManager> session = nullptr);

    const Connection &connection() const { return m_connection; }
    const std::optional<QString> &token() const { return m_token; }
    DeviceKind deviceKind() const { return m_deviceKind; }
    const APIRedirectPolicy &transportPolicy() const { return *m_policy; }
    const std::shared_ptr<QNetworkAccessManager> &session() const { return m_session; }

    // The same client pointed at a new address of the same computer (same id, same certificate pin), or
    // none.
    std::optional<CompanionClient> relocated(const Connection &connection) const;

    // Whether the address answers GET /api/health with 200 and {"app": "tarsel"} within 5 seconds. Sends
    // nothing to an address that is not pinned https.
    static QCoro::Task<bool> probeIdentity(Connection connection, DeviceKind deviceKind,
                                           std::shared_ptr<QNetworkAccessManager> session = nullptr);

    // `encodedPath` is made of fixed segments and `pathSegment` results. Throws `APIError::badURL` when
    // no URL can be formed.
    CompanionRequest makeRequest(const QByteArray &method, const QString &encodedPath,
                                 const Query &query = Query(),
                                 const std::optional<nlohmann::json> &body = std::nullopt) const;
    // An identifier as one path segment: every character outside A-Z a-z 0-9 "-" "." "_" "~" is
    // percent-encoded ("/", "?", "#" and "%" included). Empty, "." and ".." are `APIError::badURL`.
    static QString pathSegment(const QString &id);

    // Sends one request: the answer with any status, or `APIError::transport` for an insecure saved
    // connection (nothing sent) and for every network failure (the pin refusal included).
    static QCoro::Task<CompanionResponse> performIn(CompanionClient client, CompanionRequest request,
                                                    CancellationToken token = CancellationToken());
    // The status mapping: a non-HTTP answer, a redirect and every status outside 200-299 throw.
    static void check(const CompanionResponse &response);
    // `performIn`, then `check`; the body of a successful answer.
    static QCoro::Task<CompanionResponse> sendIn(CompanionClient client, CompanionRequest request,
                                                 CancellationToken token = CancellationToken());

    // Decodes a successful answer's body; anything unreadable is the transport error "The computer sent
    // something this app couldn't read." Defined in CompanionReplyDecoding.h.
    template <typename T> static T decodeReply(const QByteArray &body);
    static APIError unreadableReply();

    // The process's sessions: requests (no cookie storage, no cache) and event streams (90-second idle
    // limit per request). Made on first use and kept until the process ends.
    static std::shared_ptr<QNetworkAccessManager> cookieFreeSession();
    static std::shared_ptr<QNetworkAccessManager> streamingSession();

    static constexpr int requestTimeoutMs = 20'000;
    static constexpr int probeTimeoutMs = 5'000;
    static constexpr int streamIdleTimeoutMs = 90'000;

private:
    Connection m_connection;
    std::optional<QString> m_token;
    DeviceKind m_deviceKind;
    std::shared_ptr<QNetworkAccessManager> m_session;
    std::shared_ptr<const APIRedirectPolicy> m_policy;
};

// The URL-loading code of a network failure (-1001, -1004, -1005, -1009, -999), when it has one.
std::optional<int> urlErrorCode(QNetworkReply::NetworkError error);

} // namespace ZuzodozizOrir
