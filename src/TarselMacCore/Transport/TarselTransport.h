#pragma once

#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "TarselMacCore/Transport/HttpSession.h"
#include "TarselMacCore/Transport/ServerOrigin.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportRequest.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class TarselTransportTestAccess;

// The one HTTP client of a signed-in account's server. A value: its fields never change, copies share
// the HTTP session, and any number of operations may run at once. Every request carries the account's
// session cookie and "Origin", bypasses caches, refuses redirects and has a 20-second time limit.
//
// Failures: TarselTransportError for what the server answered or the client refused; HttpClientError
// for what never reached an answer.
//
// Every operation is a coroutine over a copy of the value, so the caller's value may go away while
// the operation waits.
class TarselTransport {
public:
    using Query = QList<QPair<QString, QString>>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct RawResponse {
        int status = 0;
        QByteArray data;
    };

    // Validates the account's origin (`badOrigin`). Without a session, makes an ephemeral one.
    explicit TarselTransport(ZerezuvAccount account, std::shared_ptr<HttpSession> session = nullptr);

    const ServerOrigin &origin() const { return m_origin; }
    const ZerezuvAccount &account() const { return m_account; }
    const std::shared_ptr<HttpSession> &session() const { return m_session; }

    // The origin rule: https to any host, plain http only to a loopback host; no user, query, fragment
    // or path beyond "/". The text is kept exactly as given. Throws `badOrigin`.
    static ServerOrigin validatedOrigin(QStringView text);

    // Builds a request on the origin: the path replaces the origin's (percent-encoded where needed),
    // query items are encoded as query components ("+" as "%2B"; none gives no "?"), "Cookie" and
    // "Origin" are set, then the extra headers (which may replace them), then "Content-Type" with a
    // body. Throws `badOrigin` (no URL) or `noSession` (a cookie that could break the header).
    TransportRequest request(const QByteArray &method, const QString &path, const Query &query = {},
                             const std::optional<nlohmann::json> &body = std::nullopt,
                             const Headers &extraHeaders = {}) const;

    // Any status but 3xx is handed back with its body.
    QCoro::Task<RawResponse> sendRaw(TransportRequest request) const;

    // 2xx: the body parsed as JSON and read by `reader` (any failure: `unreadable`); 3xx:
    // `redirectRefused`; anything else: `server(status, serverErrorMessage(body))`.
    template <typename T>
    QCoro::Task<T> send(TransportRequest request, std::function<T(const nlohmann::json &)> reader) const
    {
        return decodeAfter<T>(sendJson(std::move(request)), std::move(reader));
    }
    // The same with the record's own `fromJson`.
    template <typename T> QCoro::Task<T> send(TransportRequest request) const
    {
        return send<T>(std::move(request), [](const nlohmann::json &json) { return T::fromJson(json); });
    }

    // The sentence in a server's error body: a non-empty "error" text as is, else the fixed sentence of
    // a known "code" (with "message" and "retryAfterSeconds" where the code allows), else "message".
    static std::optional<QString> serverErrorMessage(const QByteArray &body);

    // ---- Account identity --------------------------------------------------------------------------

    // Asks the server whose session this is (GET /api/auth/get-session). No session, a blank user id, a
    // user id that differs from the session's, or one the account scope refuses: `noSession`.
    QCoro::Task<AuthenticatedTarselAccount> authenticatedAccountIdentity() const;
    // Returns when the session still belongs to `account` (checked locally first, then on the server).
    QCoro::Task<> verifyAssistantAccount(AuthenticatedTarselAccount account) const;
    // Returns when the session belongs to the account with that scope identifier.
    QCoro::Task<> verifyAssistantAccount(QString accountScopeIdentifier) const;

    // ---- Sign-in (before any session exists) ---------------------------------------------------------

    enum class SignInMode { signIn, signUp, emailCode, provider };

    // The sentence for a provider exchange refused because the account has too many devices.
    static const QString deviceLimitMessage;

    // Asks the server to e-mail a sign-in code. Without a session, a private one serves this call only.
    static QCoro::Task<> requestSignInCode(QString originText, QString email,
                                           std::shared_ptr<HttpSession> session = nullptr);
    // Signs in by password, creates the account, or signs in with an e-mailed code (carried in
    // `password`), proves the new session, and registers this Mac when an install id is given.
    static QCoro::Task<ZerezuvAccount> signIn(QString originText, QString email, QString password,
                                              SignInMode mode, std::shared_ptr<HttpSession> session = nullptr,
                                              std::optional<QString> deviceInstallID = std::nullopt);
    // Completes a browser sign-in with the callback's one-time code.
    static QCoro::Task<ZerezuvAccount>
    exchangeProviderSignIn(NativeProviderHandoff handoff, QString code,
                           std::shared_ptr<HttpSession> session = nullptr,
                           std::optional<QString> deviceInstallID = std::nullopt);
    static TransportRequest providerExchangeRequest(const NativeProviderHandoff &handoff, const QString &code,
                                                    const std::optional<QString> &deviceInstallID);
    // `server(409, deviceLimitMessage)` for the server's device-limit refusal, else no value.
    static std::optional<TarselTransportError> deviceLimitRefusal(std::optional<int> status,
                                                                  const QByteArray &data);
    // Which sign-in methods the server offers; no value for any failure.
    static QCoro::Task<std::optional<NativeAuthCapabilities>>
    authCapabilities(QString originText, std::shared_ptr<HttpSession> session = nullptr);

private:
    friend class TarselTransportTestAccess;

    static QCoro::Task<AuthenticatedTarselAccount> identityIn(TarselTransport self);
    static QCoro::Task<> verifyAccountIn(TarselTransport self, AuthenticatedTarselAccount account);
    static QCoro::Task<> verifyScopeIn(TarselTransport self, QString accountScopeIdentifier);
    static QCoro::Task<ZerezuvAccount> adoptSessionCookie(QList<QPair<QByteArray, QByteArray>> headers,
                                                          ServerOrigin origin, QString originText,
                                                          std::shared_ptr<HttpSession> session,
                                                          std::optional<QString> deviceInstallID);
    static QCoro::Task<> registerSignedInDevice(TarselTransport self, QString deviceInstallID);

    static QCoro::Task<RawResponse> sendRawIn(TarselTransport self, TransportRequest request);
    static QCoro::Task<nlohmann::json> sendJsonIn(TarselTransport self, TransportRequest request);
    static QCoro::Task<nlohmann::json> sendBoundedIn(TarselTransport self, TransportRequest request,
                                                     qint64 maximumBytes);
    QCoro::Task<nlohmann::json> sendJson(TransportRequest request) const
    {
        return sendJsonIn(*this, std::move(request));
    }

    // Like `send`, for replies that may be large: at most `maximumBytes` of a 2xx body are held (an
    // announced longer length is refused before reading), at most 16 KiB of an error body.
    template <typename T>
    QCoro::Task<T> sendBounded(TransportRequest request, qint64 maximumBytes,
                               std::function<T(const nlohmann::json &)> reader) const
    {
        return decodeAfter<T>(sendBoundedIn(*this, std::move(request), maximumBytes), std::move(reader));
    }

    template <typename T>
    static QCoro::Task<T> decodeAfter(QCoro::Task<nlohmann::json> json,
                                      std::function<T(const nlohmann::json &)> reader)
    {
        const nlohmann::json value = co_await std::move(json);
        co_return decodeOrUnreadable<T>(value, reader);
    }

    template <typename T>
    static T decodeOrUnreadable(const nlohmann::json &value,
                                const std::function<T(const nlohmann::json &)> &reader)
    {
        try {
            return reader(value);
        } catch (const std::exception &) {
            // The decoder's detail may quote the body; it is dropped.
            throw TarselTransportError::unreadable();
        }
    }

    ServerOrigin m_origin;
    ZerezuvAccount m_account;
    std::shared_ptr<HttpSession> m_session;
};

} // namespace TarselMacCore
