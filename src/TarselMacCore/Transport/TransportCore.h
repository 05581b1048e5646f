#pragma once

#include "TarselMacCore/Transport/HttpSession.h"
#include "TarselMacCore/Transport/ServerOrigin.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportRequest.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class ApiPath;

// The HTTP core of a signed-in account's server: the account, its origin and its HTTP session, the
// request builder and the sends. Every API family's client holds one and builds on it. A value: its
// fields never change, copies share the HTTP session, and any number of sends may run at once. Every
// request carries the account's session cookie and "Origin", bypasses caches, refuses redirects and has
// a 20-second time limit.
//
// Failures: TarselTransportError for what the server answered or the client refused; TransferError for
// what never reached an answer; OperationCancelled when the token a send was given is cancelled
// (TransportFailure reads any of them as one kind, so a caller words a failure in one table).
//
// House idiom for every client over this core: a public operation is a plain function that hands a copy
// of the value to a static coroutine (`fooIn(self, ...)`), so nothing reads `this` after a suspension.
class TransportCore {
public:
    using Query = QList<QPair<QString, QString>>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct RawResponse {
        int status = 0;
        QByteArray data;
    };

    // Validates the account's origin (`badOrigin`). Without a session, makes an ephemeral one.
    explicit TransportCore(ZerezuvAccount account, std::shared_ptr<HttpSession> session = nullptr);

    const ServerOrigin &origin() const { return m_origin; }
    const ZerezuvAccount &account() const { return m_account; }
    const std::shared_ptr<HttpSession> &session() const { return m_session; }

    // The origin rule: https to any host, plain http only to a loopback host; no user, query, fragment
    // or path beyond "/". The text is kept exactly as given. Throws `badOrigin`.
    static ServerOrigin validatedOrigin(QStringView text);
    // Query items encoded as query components ("+" as "%2B"), joined by "&".
    static QString encodedQuery(const Query &query);

    // Builds a request on the origin: the path replaces the origin's (percent-encoded where needed),
    // query items are encoded as query components ("+" as "%2B"; none gives no "?"), "Cookie" and
    // "Origin" are set, then the extra headers (which may replace them), then "Content-Type" with a
    // body. Throws `badOrigin` (no URL) or `noSession` (a cookie that could break the header).
    TransportRequest request(const QByteArray &method, const QString &path, const Query &query = {},
                             const std::optional<nlohmann::json> &body = std::nullopt,
                             const Headers &extraHeaders = {}) const;
    // The same for a path built by ApiPath: an encoded path is set as it stands ("%3A" stays "%3A"),
    // any other is encoded as above.
    TransportRequest request(const QByteArray &method, const ApiPath &path, const Query &query = {},
                             const std::optional<nlohmann::json> &body = std::nullopt,
                             const Headers &extraHeaders = {}) const;

    // Any status but 3xx is handed back with its body.
    QCoro::Task<RawResponse> sendRaw(TransportRequest request,
                                     ZuzodozizOrir::CancellationToken token = {}) const;

    // 2xx: the body parsed as JSON (else `unreadable`); 3xx: `redirectRefused`; anything else:
    // `server(status, serverErrorMessage(body))`.
    QCoro::Task<nlohmann::json> sendJson(TransportRequest request,
                                         ZuzodozizOrir::CancellationToken token = {}) const;

    // `sendJson`, then the body read by `reader` (any failure: `unreadable`).
    template <typename T>
    QCoro::Task<T> send(TransportRequest request, std::function<T(const nlohmann::json &)> reader,
                        ZuzodozizOrir::CancellationToken token = {}) const
    {
        return decodeAfter<T>(sendJsonIn(*this, std::move(request), std::move(token)), std::move(reader));
    }
    // The same with the record's own `fromJson`.
    template <typename T>
    QCoro::Task<T> send(TransportRequest request, ZuzodozizOrir::CancellationToken token = {}) const
    {
        return send<T>(
            std::move(request), [](const nlohmann::json &json) { return T::fromJson(json); },
            std::move(token));
    }

    // Like `send`, for replies that may be large: at most `maximumBytes` of a 2xx body are held (an
    // announced longer length is refused before reading), at most 16 KiB of an error body.
    template <typename T>
    QCoro::Task<T> sendBounded(TransportRequest request, qint64 maximumBytes,
                               std::function<T(const nlohmann::json &)> reader,
                               ZuzodozizOrir::CancellationToken token = {}) const
    {
        return decodeAfter<T>(sendBoundedIn(*this, std::move(request), maximumBytes, std::move(token)),
                              std::move(reader));
    }

    // The typed send for requests whose body carries an API key: a `server` failure has every occurrence
    // of the key in its message replaced by "[key hidden]", so the key never reaches a sentence or a log.
    template <typename T>
    QCoro::Task<T> sendCarryingKey(TransportRequest request, QString key,
                                   std::function<T(const nlohmann::json &)> reader,
                                   ZuzodozizOrir::CancellationToken token = {}) const
    {
        return decodeAfter<T>(sendCarryingKeyIn(*this, std::move(request), std::move(key), std::move(token)),
                              std::move(reader));
    }
    static TarselTransportError withKeyHidden(const TarselTransportError &error, const QString &key);

    // The sentence in a server's error body: a non-empty "error" text as is, else the fixed sentence of
    // a known "code" (with "message" and "retryAfterSeconds" where the code allows), else "message".
    static std::optional<QString> serverErrorMessage(const QByteArray &body);

    // Reads an already parsed reply; any failure of the reader is `unreadable` (its detail may quote the
    // body and is dropped).
    template <typename T>
    static T decodeOrUnreadable(const nlohmann::json &value,
                                const std::function<T(const nlohmann::json &)> &reader)
    {
        try {
            return reader(value);
        } catch (const std::exception &) {
            throw TarselTransportError::unreadable();
        }
    }

    // Parses a whole reply body as JSON; malformed or empty text is `unreadable`.
    static nlohmann::json parsedOrUnreadable(const QByteArray &body);

private:
    TransportRequest build(const QByteArray &method, const QString &path, bool pathIsEncoded,
                           const Query &query, const std::optional<nlohmann::json> &body,
                           const Headers &extraHeaders) const;

    static QCoro::Task<RawResponse> sendRawIn(TransportCore self, TransportRequest request,
                                              ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<nlohmann::json> sendJsonIn(TransportCore self, TransportRequest request,
                                                  ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<nlohmann::json> sendBoundedIn(TransportCore self, TransportRequest request,
                                                     qint64 maximumBytes,
                                                     ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<nlohmann::json> sendCarryingKeyIn(TransportCore self, TransportRequest request,
                                                         QString key, ZuzodozizOrir::CancellationToken token);

    template <typename T>
    static QCoro::Task<T> decodeAfter(QCoro::Task<nlohmann::json> json,
                                      std::function<T(const nlohmann::json &)> reader)
    {
        const nlohmann::json value = co_await std::move(json);
        co_return decodeOrUnreadable<T>(value, reader);
    }

    ServerOrigin m_origin;
    ZerezuvAccount m_account;
    std::shared_ptr<HttpSession> m_session;
};

} // namespace TarselMacCore
