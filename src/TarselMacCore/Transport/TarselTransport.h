#pragma once

#include "TarselMacCore/Browser/BrowserPreviewTransport.h"
#include "TarselMacCore/Browser/BrowserTakeoverTransport.h"
#include "TarselMacCore/Drive/AssistantDriveSyncTransport.h"
#include "TarselMacCore/Drive/DriveConnectStepTransport.h"
#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "TarselMacCore/Transport/AccountSessionsTransport.h"
#include "TarselMacCore/Transport/ApprovalOutcome.h"
#include "TarselMacCore/Transport/AssistantDriveFreshness.h"
#include "TarselMacCore/Transport/AssistantDriveRecords.h"
#include "TarselMacCore/Transport/AssistantInferenceTransport.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "TarselMacCore/Transport/CompanionPairingProofTransport.h"
#include "TarselMacCore/Transport/HttpSession.h"
#include "TarselMacCore/Transport/SendReceipt.h"
#include "TarselMacCore/Transport/ServerOrigin.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportRequest.h"
#include "TarselMacCore/Transport/WorkspaceStatusTransport.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedSegmentOutboxEntry.h"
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
class TarselTransport : public ZuzodozizOrir::ComposerTransport,
                        public BrowserPreviewTransport,
                        public BrowserTakeoverTransport,
                        public AccountSessionsTransport,
                        public DriveConnectStepTransport,
                        public WorkspaceStatusTransport,
                        public AssistantInferenceTransport,
                        public CompanionPairingProofTransport,
                        public AssistantDriveSyncTransport {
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
    QCoro::Task<> verifyAssistantAccount(QString accountScopeIdentifier) const override;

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

    // ---- Hosted browser panel ------------------------------------------------------------------------
    // Teammate ids must pass the composer id rule; replies are bounded (8 MiB for a frame, 64 KiB for
    // every state reply) and read strictly.

    QCoro::Task<BrowserPanelFrame> browserPanelFrame(QString botId) const override;
    QCoro::Task<BrowserPanelState> startBrowserPanel(QString botId,
                                                     BrowserPreviewProfile profile) const override;
    // The address is trimmed; empty, over 8000 UTF-8 bytes or holding a control or format character:
    // `unreadable`, nothing sent. Its scheme is the server's business.
    QCoro::Task<BrowserPanelState> navigateBrowserPanel(QString botId, QString url) const override;
    // Completes only when the server answers "ok": true.
    QCoro::Task<> stopBrowserPanel(QString botId) const override;
    QCoro::Task<BrowserPanelState> browserTakeover(QString botId,
                                                   BrowserTakeoverAction action) const override;

    // ---- Signed-in sessions and Zinda devices ----------------------------------------------------------

    QCoro::Task<QList<AccountSession>> accountSessions() const override;
    // Both complete only when the server answers "status": true.
    QCoro::Task<> revokeAccountSession(QString id) const override;
    QCoro::Task<> revokeOtherAccountSessions() const override;
    // Every enrolled device, revoked ones included, in the server's order.
    QCoro::Task<QList<ZindaDevice>> zindaDevices() const override;
    // Completes only when the reply confirms the revocation of exactly that device.
    QCoro::Task<> revokeZindaDevice(QUuid id) const override;

    // ---- Drive connection for the assistant backup -------------------------------------------------

    // The only authorization host a consent may open.
    static const QString googleAuthorizationHost;

    QCoro::Task<DriveSignInMethod> linkedSignInMethod() const override;
    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override;
    QCoro::Task<std::optional<StorageGate>> storageGate() const override;
    // The consent to open: an https address on Google's authorization host carrying the reply's state.
    QCoro::Task<NativeVisibleDriveConsent> beginNativeVisibleDriveConsent() const;
    QCoro::Task<NativeVisibleDriveHandoff> completeNativeVisibleDriveConsent(QString ticket) const;
    // From the browser's return address "tarsel-native://drive/finish?ticket=...".
    QCoro::Task<NativeVisibleDriveHandoff> completeNativeVisibleDriveConsent(QUrl callbackURL) const;
    QCoro::Task<NativeVisibleDriveHandoff>
    completeNativeVisibleDriveConsentFromCallback(QString callback) const;
    // Completes only when the server confirms "cancelled": true.
    QCoro::Task<> cancelNativeVisibleDriveConsent(QString state) const;
    // Completes only for a disconnection that requested no revocation at Google and kept the backups.
    QCoro::Task<> disconnectNativeVisibleDrive() const;

    // ---- Workspace backup status ---------------------------------------------------------------------

    QCoro::Task<WorkspaceGoogleStatus> workspaceGoogleStatus() const override;
    QCoro::Task<WorkspaceSnapshotStatus> workspaceSnapshotStatus() const override;

    // ---- Assistant engines and inference -----------------------------------------------------------

    // The available engine instances with usable models, sorted by name (case-insensitive, stable).
    QCoro::Task<QList<NativeAssistantProvider>> nativeAssistantProviders() const override;
    // Identity, inference, identity: the session must belong to `account` before the request and again
    // after the reply. Context of 1 to 16 records; request and reply each at most 32,768 bytes.
    QCoro::Task<QString>
    inferAssistantReply(AuthenticatedTarselAccount account, QString instanceID, QString model,
                        QList<ZuzodozizOrir::AssistantConversationArchiveRecord> context) const override;

    // ---- Companion pairing ----------------------------------------------------------------------------

    // A short-lived proof for a phone pairing: host id of 64 lower-case hex digits, a UUID challenge
    // (sent as given) and "full" or "approvals".
    QCoro::Task<QString> issueCompanionPairingHostProof(QString hostId, QString challengeId,
                                                        QString access) const override;
    // The clock the proof's expiry is judged by (milliseconds since 1970); the system clock by default.
    TarselTransport withClock(std::function<qint64()> nowMs) const;

    // ---- Assistant Drive objects ------------------------------------------------------------------------
    // Key wraps and transcript segments of the encrypted assistant history, stored on the user's Drive
    // through the server. Identifiers and blobs are checked before sending and after receiving; the
    // Drive view and grant revisions last seen for each family are named by later change requests and
    // demanded back by downloads (see AssistantDriveFreshness).

    // The legacy event envelopes; every listed event id must be an opaque id.
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override;
    // One envelope of at most 1,400,000 bytes, returned exactly as received once it reads as an envelope
    // of that event with a supported version shape. Nothing is decrypted or compared with the account.
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString eventID) const override;
    // Sends the queued bytes unchanged, only a version-2 envelope of the entry's event with a scope, a
    // non-zero key epoch and a well-formed hash; the receipt must name the same event and hash.
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(ZuzodozizOrir::AssistantEncryptedOutboxEntry entry) const override;
    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override;
    QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray blob) const override;
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const override;
    QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrap(QString keyID, QString digest, QString replacementSHA256) const override;
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const override;
    QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject segment) const override;
    QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry) const override;

    // ---- Typed replies that carry an API key -----------------------------------------------------------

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

private:
    friend class TarselTransportTestAccess;

    static QCoro::Task<nlohmann::json> sendCarryingKeyIn(TarselTransport self, TransportRequest request,
                                                         QString key, ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<nlohmann::json> sendAssistantDriveJSONIn(TarselTransport self,
                                                                TransportRequest request);
    static QCoro::Task<QByteArray>
    downloadAssistantBinaryIn(TarselTransport self, TransportRequest request, qint64 maximumBytes,
                              std::optional<AssistantDriveFreshnessRevision> expected);
    static QCoro::Task<QByteArray> downloadAssistantEnvelopeIn(TarselTransport self,
                                                               TransportRequest request);
    static QString browserPanelPath(QStringView botId, QStringView suffix);
    static QCoro::Task<DriveSignInMethod> linkedSignInMethodIn(TarselTransport self);
    static QCoro::Task<QString> inferIn(TarselTransport self, AuthenticatedTarselAccount account,
                                        QString instanceID, QString model,
                                        QList<ZuzodozizOrir::AssistantConversationArchiveRecord> context);
    static QCoro::Task<QByteArray> inferenceExchange(TarselTransport self, TransportRequest request);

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
    // Shared by copies of this value, never by transports made separately.
    std::shared_ptr<AssistantDriveFreshness> m_assistantFreshness;
    std::function<qint64()> m_nowMs;
};

} // namespace TarselMacCore
