/*
 * Builds, sends and judges the HTTP requests made to one paired computer. `makeRequest` turns a
 * method, an encoded path, a query and a JSON body into a request with the fixed headers and
 * limits; `performIn` sends it over the shared session under the certificate policy; `check` turns
 * every status outside 200-299 into an `APIError`; and `sendIn` joins the last two. The identity
 * probe uses `performIn` directly, because it wants a yes or no and not an error. Network managers
 * are made on first use and shared by all clients that bring none of their own.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"

#include "ZuzodozizOrir/Async/ReplyHandle.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Models/APIErrorBody.h"
#include "ZuzodozizOrir/Net/RefusingCookieJar.h"

#include <QNetworkAccessManager>
#include <QUrl>

namespace ZuzodozizOrir {

namespace {

// Thrown by `performIn` before a request leaves, when the saved connection has no pinned TLS.
const QString insecureConnection = QStringLiteral(
    "This saved computer connection is no longer secure. Pair it again using the current QR code or HTTPS "
    "address and fingerprint.");

// A session for this process that keeps no cookie (Qt always has a jar: this one refuses everything).
std::shared_ptr<QNetworkAccessManager> makeSession()
{
    auto manager = std::make_shared<QNetworkAccessManager>();
    // The manager takes ownership of the jar, so nothing else has to delete it.
    manager->setCookieJar(new RefusingCookieJar(manager.get()));
    manager->setCache(nullptr);
    // Redirects are not followed: a 3xx comes back as an ordinary answer, which `check` then
    // reports.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

// Keeps the order and any repeated names. For example ("q", "a b") and ("x", "1&2") become
// "q=a%20b&x=1%262", so a value can never be taken for a separator.
QByteArray encodedQuery(const CompanionClient::Query &query)
{
    QByteArray encoded;
    for (const auto &[name, value] : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

// Qt numbers its connection and proxy errors below 200 and those caused by an HTTP status above
// it. A 404 is reported as 203, so it is no failure here and reaches the caller as an answer with
// its status.
bool isClientFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

} // namespace

// Errors without a counterpart, such as a failed TLS handshake, give no code; the caller then has
// only the message to go by.
std::optional<int> urlErrorCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return -1001;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return -1004;
    case QNetworkReply::RemoteHostClosedError:
        return -1005;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return -1009;
    case QNetworkReply::OperationCanceledError:
        return -999;
    default:
        return std::nullopt;
    }
}

// An absent header gives no value, while a header that is present but blank gives an empty array.
std::optional<QByteArray> CompanionResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// The policy reads the fingerprint from `m_connection`, not from the parameter, which has been
// moved from by then. This relies on `m_connection` being declared before `m_policy`.
CompanionClient::CompanionClient(Connection connection, std::optional<QString> token, DeviceKind deviceKind,
                                 std::shared_ptr<QNetworkAccessManager> session)
    : m_connection(std::move(connection))
    , m_token(std::move(token))
    , m_deviceKind(deviceKind)
    , m_session(session ? std::move(session) : cookieFreeSession())
    , m_policy(std::make_shared<const APIRedirectPolicy>(m_connection.tlsFingerprint, true))
{
}

namespace {

// The shared sessions let go of their network managers while the application still exists: a manager
// destroyed among the process's static objects, after the application, finds no TLS backend and says so
// on the way out of every command of the terminal tool.
struct SharedSessions {
    std::shared_ptr<QNetworkAccessManager> cookieFree;
    std::shared_ptr<QNetworkAccessManager> streaming;
};

// The second static exists only to register the clean-up once, on the first call. The routine runs
// when the application object is destroyed and drops both pointers; a manager that a client still
// holds lives on until that client goes.
SharedSessions &sharedSessions()
{
    static SharedSessions sessions;
    static const bool released = [] {
        qAddPostRoutine([] { sharedSessions() = {}; });
        return true;
    }();
    Q_UNUSED(released);
    return sessions;
}

} // namespace

// The manager belongs to the thread that first asks for it, and Qt requires its requests to be
// started from that thread.
std::shared_ptr<QNetworkAccessManager> CompanionClient::cookieFreeSession()
{
    std::shared_ptr<QNetworkAccessManager> &session = sharedSessions().cookieFree;
    if (!session)
        session = makeSession();
    return session;
}

// Made just like the request session, but a separate manager: Qt limits parallel connections to a
// host per manager, so streams held open here take none from ordinary requests. The idle limit is
// not set here.
std::shared_ptr<QNetworkAccessManager> CompanionClient::streamingSession()
{
    std::shared_ptr<QNetworkAccessManager> &session = sharedSessions().streaming;
    if (!session)
        session = makeSession();
    return session;
}

// The token goes along to the new address, so the id must match and both pins must be present and
// equal. The presence tests come before the comparison because it dereferences both fingerprints.
std::optional<CompanionClient> CompanionClient::relocated(const Connection &connection) const
{
    if (connection.id != m_connection.id || connection.scheme != ConnectionScheme::https ||
        !Connection::validTLSFingerprint(connection.tlsFingerprint) || !m_connection.tlsFingerprint ||
        *m_connection.tlsFingerprint != *connection.tlsFingerprint)
        return std::nullopt;
    return CompanionClient(connection, m_token, m_deviceKind, m_session);
}

QString CompanionClient::pathSegment(const QString &id)
{
    // Percent-encoding leaves dots alone, so "." and ".." would survive as path steps and could
    // lead to another route. An id like "a/b" is harmless by comparison: it becomes "a%2Fb", a
    // single segment.
    if (id.isEmpty() || id == u"." || id == u"..")
        throw APIError::badURL();
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

CompanionRequest CompanionClient::makeRequest(const QByteArray &method, const QString &encodedPath,
                                              const Query &query,
                                              const std::optional<nlohmann::json> &body) const
{
    const std::optional<QUrl> base = m_connection.baseURL();
    if (!base)
        throw APIError::badURL();
    QUrl url = *base;
    // Strict mode takes the path as already encoded, so "%2F" stays an escaped slash and is not
    // encoded a second time.
    url.setPath(encodedPath, QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(encodedQuery(query)), QUrl::StrictMode);
    // Comparing the path with what was asked for catches a URL that Qt refused or rewrote, before
    // it can address a different route.
    if (!url.isValid() || url.path(QUrl::FullyEncoded) != encodedPath)
        throw APIError::badURL();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A default that the caller may replace on the finished request, as `probeIdentity` does.
    request.setTransferTimeout(requestTimeoutMs);
    request.setRawHeader(deviceKindHeaderField, toString(m_deviceKind).toLatin1());
    if (m_token)
        request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    CompanionRequest result{method, request, std::nullopt};
    // Strings in the body must be valid UTF-8, because `dump()` throws on anything else.
    if (body) {
        result.request.setRawHeader("Content-Type", "application/json");
        result.body = QByteArray::fromStdString(body->dump());
    }
    return result;
}

QCoro::Task<CompanionResponse> CompanionClient::performIn(CompanionClient client, CompanionRequest request,
                                                          CancellationToken token)
{
    // Tested before the token and the session are touched, so an unpinned connection fails the
    // same way whether or not the call was cancelled.
    if (!client.m_connection.hasPinnedTLS())
        throw APIError::transport(insecureConnection);
    token.throwIfCancelled();
    QNetworkAccessManager &manager = *client.m_session;
    client.m_policy->prepare(request.request);
    QNetworkReply *started = nullptr;
    if (request.body)
        started = manager.sendCustomRequest(request.request, request.method, *request.body);
    else if (request.method == "GET")
        started = manager.get(request.request);
    else
        started = manager.sendCustomRequest(request.request, request.method);
    // Attached before the first wait: the reply's signals arrive through the event loop, so none
    // of them can pass before the policy is listening.
    client.m_policy->watch(started);
    ReplyHandle reply = token.own(started);
    co_await untilFinished(reply.get(), token);
    // The reply can be gone after the wait, so the handle is tested before anything is read from
    // it. That case is reported as a cancellation.
    if (!reply)
        throw APIError::transport(QStringLiteral("Operation canceled"), -999);
    if (isClientFailure(reply->error())) {
        const TransferError error = TransferError::fromReply(*reply.get());
        throw APIError::transport(error.message(), urlErrorCode(error.code()));
    }
    CompanionResponse response;
    // Without an HTTP status the field stays absent instead of becoming 0, and `check` can tell
    // the two apart.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        response.status = status.toInt();
    response.body = reply->readAll();
    response.headers = reply->rawHeaderPairs();
    co_return response;
}

// Redirects are tested first and get their own text, whatever their body says. For other failures
// the computer's message is used if it can be read: a 404 with {"error": "Gone"} carries "Gone",
// and a 500 with an HTML page carries only its status.
void CompanionClient::check(const CompanionResponse &response)
{
    if (!response.status)
        throw APIError::transport(QStringLiteral("The computer returned an unrecognized HTTP response."));
    const int code = *response.status;
    if (code >= 300 && code <= 399)
        throw APIError::status(code,
                               QStringLiteral("The computer redirected this API request. Connect using its "
                                              "direct address and try again."));
    if (code >= 200 && code <= 299)
        return;
    std::optional<QString> message;
    try {
        message = Json::decode<APIErrorBody>(response.body).error;
    } catch (const std::exception &) {
        // No readable {"error": text}: the status speaks for itself.
    }
    throw APIError::status(code, message);
}

// Failures of both steps reach the awaiting caller as exceptions, so an answer that is returned
// always has a status from 200 to 299.
QCoro::Task<CompanionResponse> CompanionClient::sendIn(CompanionClient client, CompanionRequest request,
                                                       CancellationToken token)
{
    auto performing = performIn(std::move(client), std::move(request), std::move(token));
    CompanionResponse response = co_await std::move(performing);
    check(response);
    co_return response;
}

// Returns the error instead of throwing it, so the caller decides where to throw.
APIError CompanionClient::unreadableReply()
{
    return APIError::transport(QStringLiteral("The computer sent something this app couldn't read."));
}

QCoro::Task<bool> CompanionClient::probeIdentity(Connection connection, DeviceKind deviceKind,
                                                 std::shared_ptr<QNetworkAccessManager> session)
{
    if (connection.scheme != ConnectionScheme::https ||
        !Connection::validTLSFingerprint(connection.tlsFingerprint))
        co_return false;
    // No token is given, so the request carries no "Authorization" header to an address whose
    // identity is still in question.
    const CompanionClient client(std::move(connection), std::nullopt, deviceKind, std::move(session));
    CompanionRequest request;
    try {
        request = client.makeRequest("GET", QStringLiteral("/api/health"));
    } catch (const APIError &) {
        co_return false;
    }
    request.request.setTransferTimeout(probeTimeoutMs);
    try {
        auto performing = performIn(client, std::move(request));
        const CompanionResponse response = co_await std::move(performing);
        // An absent status also differs from 200, so an answer that is not HTTP counts as a no.
        if (response.status != 200)
            co_return false;
        const std::optional<Json::Value> json = Json::parse(response.body);
        if (!json || !json->is_object())
            co_return false;
        const std::optional<QString> app = Json::lenient<QString>(*json, "app");
        // A missing name compares unequal to the expected one and gives false.
        co_return app == QStringLiteral("tarsel");
    } catch (const APIError &) {
        co_return false;
    }
}

} // namespace ZuzodozizOrir
