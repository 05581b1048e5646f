#pragma once

#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "TarselMacCore/Transport/ApprovalOutcome.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "TarselMacCore/Transport/HttpSession.h"
#include "TarselMacCore/Transport/SendReceipt.h"
#include "TarselMacCore/Transport/ServerOrigin.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportRequest.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Message.h"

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
// (ZuzodozizOrir::TransferError) for what never reached an answer; OperationCancelled when the token
// an operation was given is cancelled.
//
// Every operation is a coroutine over a copy of the value, so the caller's value may go away while
// the operation waits.
class TarselTransport : public ZuzodozizOrir::ComposerTransport {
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
    QCoro::Task<RawResponse> sendRaw(TransportRequest request,
                                     ZuzodozizOrir::CancellationToken token = {}) const;

    // 2xx: the body parsed as JSON and read by `reader` (any failure: `unreadable`); 3xx:
    // `redirectRefused`; anything else: `server(status, serverErrorMessage(body))`.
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

    // ---- Event stream --------------------------------------------------------------------------------

    using EventHandler = std::function<void(const ZuzodozizOrir::StreamFrame &)>;
    using HelloHandler = std::function<void(const QString &cursor, bool resumed)>;

    // Follows GET /api/events until the server ends it (a normal return) or it fails (a status other
    // than 200 as APIError::status, a broken connection as TransferError). Hello frames go to `onHello`,
    // every other frame to `onEvent`, one at a time in arrival order. No time limit applies. Resumes from
    // `lastEventId` when it is not empty. Cancelling `token` ends it quietly.
    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         ZuzodozizOrir::CancellationToken token = {}) const;

    // ---- Teammate messages and approvals -------------------------------------------------------------
    // Teammate and thread ids must pass the composer id rule; any other is refused with `unreadable`
    // before anything is sent.

    // The account's teammates and rooms with up to `messages` recent messages each (0 or more).
    QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) const;
    QCoro::Task<QString> memory(QString botId) const;
    // Posts one user message (sent unchanged) with the caller's client intent id.
    QCoro::Task<SendReceipt> send(QString text, QString to, QString clientIntentId) const;
    // Answers a teammate's approval request; "message" is sent only when present and not empty.
    QCoro::Task<ApprovalOutcome> respond(QString botId, QString requestId, QString behavior,
                                         std::optional<QString> message = std::nullopt) const;
    QCoro::Task<QList<ZuzodozizOrir::Message>> threadMessages(QString threadId) const;

    // ---- Room message send -----------------------------------------------------------------------

    // Posts one message into a room after checking the target, the size (a JSON body of at most
    // 1,000,000 bytes) and the server (GET /api/health must name "tarsel" with message-send version 1),
    // then verifies the 202 acknowledgment against the text sent. Throws RoomMessageSendError,
    // ComposerSendError, TarselTransportError (badOrigin, redirectRefused, server) or OperationCancelled
    // (only before the message has left: afterwards every failure is `deliveryUnknown`).
    QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to,
                 ZuzodozizOrir::CancellationToken token = {}) const override;

private:
    friend class TarselTransportTestAccess;

    static QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinaryIn(TarselTransport self, QString text, ZuzodozizOrir::ComposerTarget to,
                   ZuzodozizOrir::CancellationToken token);
    static ZuzodozizOrir::ComposerAcknowledgment
    decodeRoomAcknowledgment(const QByteArray &body, const QString &expectedThreadId, const QString &rawText);

    TransportRequest eventsRequest(const std::optional<QString> &lastEventId) const;
    static QCoro::Task<> eventsIn(TarselTransport self, TransportRequest request, EventHandler onEvent,
                                  HelloHandler onHello, ZuzodozizOrir::CancellationToken token);

    static QCoro::Task<AuthenticatedTarselAccount> identityIn(TarselTransport self);
    static QCoro::Task<> verifyAccountIn(TarselTransport self, AuthenticatedTarselAccount account);
    static QCoro::Task<> verifyScopeIn(TarselTransport self, QString accountScopeIdentifier);
    static QCoro::Task<ZerezuvAccount> adoptSessionCookie(QList<QPair<QByteArray, QByteArray>> headers,
                                                          ServerOrigin origin, QString originText,
                                                          std::shared_ptr<HttpSession> session,
                                                          std::optional<QString> deviceInstallID);
    static QCoro::Task<> registerSignedInDevice(TarselTransport self, QString deviceInstallID);

    static QCoro::Task<RawResponse> sendRawIn(TarselTransport self, TransportRequest request,
                                              ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<nlohmann::json> sendJsonIn(TarselTransport self, TransportRequest request,
                                                  ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<nlohmann::json> sendBoundedIn(TarselTransport self, TransportRequest request,
                                                     qint64 maximumBytes,
                                                     ZuzodozizOrir::CancellationToken token);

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
