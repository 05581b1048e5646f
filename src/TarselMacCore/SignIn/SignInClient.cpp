// The requests that run before a session exists: e-mail code, password and code sign-in, account
// creation, the browser sign-in exchange and the capabilities read, and what follows every sign-in.
#include "TarselMacCore/SignIn/SignInClient.h"

#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/HttpExchange.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QRegularExpression>

namespace TarselMacCore {

// deviceLimitRefusal() puts this in place of the server's own text; it names the way out, since
// the refused machine has no session from which to remove a device.
const QString SignInClient::deviceLimitMessage = QStringLiteral(
    "This account has reached its device limit. Remove a device in Settings → Your devices on one you’re "
    "signed in to, then sign in again.");

namespace {

constexpr int signInTimeLimitMs = 20'000;
constexpr int capabilitiesTimeLimitMs = 10'000;
const QByteArray userAgent = "tarsel-mac";
// adoptSessionCookie() looks for both names: the `__Secure-` one counts only for an https origin,
// the plain one for either scheme.
const QString secureCookieName = QStringLiteral("__Secure-better-auth.session_token");
const QString plainCookieName = QStringLiteral("better-auth.session_token");

QString trimmed(const QString &text)
{
    return text.trimmed();
}

// Keeps the scheme, host and port of the origin and replaces everything after them, so a query or
// fragment in the address never reaches the server. Throws badOrigin when the result is no valid
// URL.
QNetworkRequest bareRequest(const ServerOrigin &origin, const QString &path, int timeLimitMs)
{
    QUrl url = origin.url;
    url.setPath(path, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid())
        throw TarselTransportError::badOrigin();
    QNetworkRequest request(url);
    // Sign-in replies carry session cookies and one-time results, so they are neither answered
    // from a cache nor stored in one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Manual keeps Qt from adding or storing cookies by itself. The session cookie is read from
    // the raw reply headers in adoptSessionCookie() instead.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt's transfer timeout counts the time in which no bytes move, so a slow but steady reply may
    // take longer than the limit.
    request.setTransferTimeout(timeLimitMs);
    return request;
}

// A sign-in POST: JSON body, "Origin" and "User-Agent", and no cookie.
TransportRequest signInPost(const ServerOrigin &origin, const QString &path, const nlohmann::json &body)
{
    QNetworkRequest request = bareRequest(origin, path, signInTimeLimitMs);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Origin", origin.text.toUtf8());
    request.setRawHeader("User-Agent", userAgent);
    return {"POST", request, QByteArray::fromStdString(body.dump())};
}

// Judges a sign-in reply: 3xx refused, 2xx success, anything else `server` with the body's sentence.
void requireSuccess(const HttpExchange::Response &response)
{
    // Tested before the general check so that a 302 becomes redirectRefused and not a `server`
    // error. A 204 passes, a 401 throws with the sentence found in its body.
    if (response.status >= 300 && response.status <= 399)
        throw TarselTransportError::redirectRefused();
    if (response.status < 200 || response.status > 299)
        throw TarselTransportError::server(response.status, TransportCore::serverErrorMessage(response.body));
}

// An install id is sent only as a canonical lower-case UUID (8-4-4-4-12), never as typed.
std::optional<QByteArray> canonicalInstallId(const std::optional<QString> &installId)
{
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    // The pattern is anchored at both ends, so a UUID in braces or with spaces around it gives no
    // value, as does a missing id. Callers then leave the header out or skip the registration.
    if (!installId || !uuid.match(*installId).hasMatch())
        return std::nullopt;
    // Lossless: the match has left nothing but hex digits and hyphens.
    return installId->toLower().toLatin1();
}

QString localPart(const QString &email)
{
    const QStringList pieces = email.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? email : pieces.first();
}

// Qt's cookie rules for which host may set a cookie, reached through the jar's protected check.
class CookieRules final : public QNetworkCookieJar {
public:
    bool acceptable(const QNetworkCookie &cookie, const QUrl &url) const
    {
        return validateCookie(cookie, url);
    }
};

// True for a carriage return, line feed or NUL anywhere in the bytes; QByteArray knows its length,
// so a NUL does not end the search.
bool holdsHeaderBreak(const QByteArray &bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

std::shared_ptr<HttpSession> sessionOrPrivate(std::shared_ptr<HttpSession> session)
{
    return session ? std::move(session) : HttpSession::makeEphemeral();
}

} // namespace

// The arguments are taken by value because the coroutine still needs them after it suspends.
// Whatever is thrown, even before the request goes out, reaches the caller when it awaits the
// task.
QCoro::Task<> SignInClient::requestSignInCode(QString originText, QString email,
                                              std::shared_ptr<HttpSession> session)
{
    const ServerOrigin origin = TransportCore::validatedOrigin(trimmed(originText));
    session = sessionOrPrivate(std::move(session));
    const TransportRequest request =
        signInPost(origin, QStringLiteral("/api/auth/email-otp/send-verification-otp"),
                   {{"email", trimmed(email).toStdString()}, {"type", "sign-in"}});
    auto loading = HttpExchange::loadWhole(session, request);
    // Only the status matters here; the body of a successful reply is not read.
    requireSuccess(co_await std::move(loading));
}

// Picks path and body by mode, posts them, and turns the reply's cookie into an account through
// adoptSessionCookie(). The address and e-mail are trimmed, but the password or code is sent
// exactly as given, since spaces can be part of a password.
QCoro::Task<ZerezuvAccount> SignInClient::signIn(QString originText, QString email, QString password,
                                                 SignInMode mode, std::shared_ptr<HttpSession> session,
                                                 std::optional<QString> deviceInstallID)
{
    const QString originTrimmed = trimmed(originText);
    const ServerOrigin origin = TransportCore::validatedOrigin(originTrimmed);
    const std::string address = trimmed(email).toStdString();
    QString path;
    nlohmann::json body;
    switch (mode) {
    case SignInMode::signIn:
        path = QStringLiteral("/api/auth/sign-in/email");
        body = {{"email", address}, {"password", password.toStdString()}, {"name", "Tarsel Desktop"}};
        break;
    // A new account is named after its full e-mail address, while the code sign-in below sends
    // only the part before the "@".
    case SignInMode::signUp:
        path = QStringLiteral("/api/auth/sign-up/email");
        body = {{"email", address}, {"password", password.toStdString()}, {"name", address}};
        break;
    case SignInMode::emailCode:
        path = QStringLiteral("/api/auth/sign-in/email-otp");
        body = {{"email", address},
                {"otp", password.toStdString()},
                {"name", localPart(trimmed(email)).toStdString()}};
        break;
    // A browser sign-in needs the hand-off's verifier, which these parameters do not carry; it
    // goes through exchangeProviderSignIn(). The throw comes before a session is made or a request
    // sent.
    case SignInMode::provider:
        throw TarselTransportError::noSession();
    }
    // The same session serves the sign-in, the identity read and the device registration, so a
    // private one has to live until the last of them is done.
    session = sessionOrPrivate(std::move(session));
    auto loading = HttpExchange::loadWhole(session, signInPost(origin, path, body));
    const HttpExchange::Response response = co_await std::move(loading);
    requireSuccess(response);
    auto adopting = adoptSessionCookie(response.headers, origin, originTrimmed, session, deviceInstallID);
    co_return co_await std::move(adopting);
}

// The install id travels with the exchange itself, so the server can refuse the device in this
// very reply; signIn() sends it only afterwards. An id that is not a UUID drops the header, not
// the request.
TransportRequest SignInClient::providerExchangeRequest(const NativeProviderHandoff &handoff,
                                                       const QString &code,
                                                       const std::optional<QString> &deviceInstallID)
{
    TransportRequest request =
        signInPost(handoff.origin, QStringLiteral("/api/native-auth/exchange"),
                   {{"code", code.toStdString()}, {"code_verifier", handoff.verifier.toStdString()}});
    request.request.setRawHeader("x-tarsel-exchange-version", "1");
    if (const std::optional<QByteArray> installId = canonicalInstallId(deviceInstallID))
        request.request.setRawHeader("X-Tarsel-Install-Id", *installId);
    return request;
}

// Needs both the status 409 and the error "device_registration_failed". Any other 409 gives no
// value and falls through to requireSuccess(), which reports the server's own sentence.
std::optional<TarselTransportError> SignInClient::deviceLimitRefusal(std::optional<int> status,
                                                                     const QByteArray &data)
{
    if (status != 409)
        return std::nullopt;
    const std::optional<nlohmann::json> parsed = ZuzodozizOrir::Json::parse(data);
    if (!parsed || !parsed->is_object() || parsed->empty())
        return std::nullopt;
    const nlohmann::json &json = *parsed;
    const auto error = json.find("error");
    // The order of the tests matters: get_ref() throws when the value is not a string, so the type
    // is checked first.
    if (error == json.end() || !error->is_string() ||
        error->get_ref<const std::string &>() != "device_registration_failed")
        return std::nullopt;
    return TarselTransportError::server(409, deviceLimitMessage);
}

QCoro::Task<ZerezuvAccount> SignInClient::exchangeProviderSignIn(NativeProviderHandoff handoff, QString code,
                                                                 std::shared_ptr<HttpSession> session,
                                                                 std::optional<QString> deviceInstallID)
{
    session = sessionOrPrivate(std::move(session));
    const TransportRequest request = providerExchangeRequest(handoff, code, deviceInstallID);
    auto loading = HttpExchange::loadWhole(session, request);
    const HttpExchange::Response response = co_await std::move(loading);
    if (response.status >= 300 && response.status <= 399)
        throw TarselTransportError::redirectRefused();
    // Has to come before requireSuccess(), which would throw for every 409 and so hide the
    // device-limit sentence.
    if (std::optional<TarselTransportError> refusal = deviceLimitRefusal(response.status, response.body))
        throw *refusal;
    requireSuccess(response);

    // The reply must repeat the version that providerExchangeRequest() sent. The first header of
    // that name decides, and its value must be exactly "1"; a missing header counts as an
    // unreadable reply.
    bool versionOne = false;
    for (const auto &[name, value] : response.headers) {
        if (name.compare("x-tarsel-exchange-version", Qt::CaseInsensitive) == 0) {
            versionOne = value == "1";
            break;
        }
    }
    if (!versionOne)
        throw TarselTransportError::unreadable();
    bool ok = false;
    // Text that is not JSON, a missing "ok" and an "ok" that is not a boolean all end as the same
    // `unreadable` error.
    try {
        const nlohmann::json json = ZuzodozizOrir::Json::parseOrThrow(response.body);
        ok = ZuzodozizOrir::Json::required<bool>(json, "ok");
    } catch (const std::exception &) {
        throw TarselTransportError::unreadable();
    }
    if (!ok)
        throw TarselTransportError::unreadable();
    auto adopting =
        adoptSessionCookie(response.headers, handoff.origin, handoff.originText, session, deviceInstallID);
    co_return co_await std::move(adopting);
}

// Finds the session cookie in the reply headers, proves it by reading the account's identity with
// it, then registers the device. Both signIn() and exchangeProviderSignIn() end here, after they
// have accepted the reply's status.
QCoro::Task<ZerezuvAccount> SignInClient::adoptSessionCookie(QList<QPair<QByteArray, QByteArray>> headers,
                                                             ServerOrigin origin, QString originText,
                                                             std::shared_ptr<HttpSession> session,
                                                             std::optional<QString> deviceInstallID)
{
    const CookieRules rules;
    std::optional<QNetworkCookie> secure;
    std::optional<QNetworkCookie> plain;
    for (const auto &[name, value] : headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        // Qt joins repeated Set-Cookie headers with line feeds; the parser splits them again.
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(value)) {
            cookie.normalize(origin.url); // a cookie without a domain belongs to the origin's host
            if (cookie.value().isEmpty() || !rules.acceptable(cookie, origin.url))
                continue;
            // A name or value that could end a header early is never kept.
            if (holdsHeaderBreak(cookie.name()) || holdsHeaderBreak(cookie.value()))
                continue;
            // The first acceptable cookie of each name wins; later duplicates are ignored.
            if (!secure && cookie.name() == secureCookieName.toLatin1())
                secure = cookie;
            else if (!plain && cookie.name() == plainCookieName.toLatin1())
                plain = cookie;
        }
    }
    std::optional<QNetworkCookie> chosen;
    // With both cookies on an https origin the secure one is taken. On http a lone secure cookie
    // is passed over and the sign-in ends with noSession, while a plain one is accepted on either
    // scheme.
    if (origin.url.scheme() == u"https" && secure)
        chosen = secure;
    else if (plain)
        chosen = plain;
    if (!chosen)
        throw TarselTransportError::noSession();

    // The user id is unknown until the server names it. The transport is therefore built from an
    // account without one, and the id is filled in from the identity read; if that read throws, no
    // account is returned.
    ZerezuvAccount account{originText, QString::fromUtf8(chosen->name()), QString::fromUtf8(chosen->value()),
                           std::nullopt};
    const TransportCore transport(account, session);
    auto reading = AccountIdentityClient(transport).authenticatedAccountIdentity();
    const AuthenticatedTarselAccount identity = co_await std::move(reading);
    account.userID = identity.userID();
    if (deviceInstallID) {
        auto registering = registerSignedInDevice(transport, *deviceInstallID);
        co_await std::move(registering);
    }
    co_return account;
}

// Takes the transport by value so that it lives as long as the coroutine. An id that is not a UUID
// ends the call without a request.
QCoro::Task<> SignInClient::registerSignedInDevice(TransportCore self, QString deviceInstallID)
{
    const std::optional<QByteArray> installId = canonicalInstallId(deviceInstallID);
    if (!installId)
        co_return;
    try {
        const TransportRequest request =
            self.request("POST", QStringLiteral("/api/devices/register"), {}, nlohmann::json::object(),
                         {{"X-Tarsel-Install-Id", *installId}});
        auto loading = HttpExchange::loadWhole(self.session(), request);
        // The reply is awaited but its status is not judged, so a refusal such as 409 passes just
        // like a 200.
        co_await std::move(loading);
    } catch (const std::exception &) {
        // The sign-in stands whether or not this Mac could be registered.
    }
}

QCoro::Task<std::optional<NativeAuthCapabilities>>
SignInClient::authCapabilities(QString originText, std::shared_ptr<HttpSession> session)
{
    // The optional form of the check fits here: a half-typed address is an ordinary "no answer",
    // not an error to throw.
    std::optional<ServerOrigin> origin = ServerOrigin::validated(trimmed(originText));
    if (!origin)
        co_return std::nullopt;
    session = sessionOrPrivate(std::move(session));
    // Building the request is inside the block too, because bareRequest() can throw badOrigin.
    try {
        QNetworkRequest request =
            bareRequest(*origin, QStringLiteral("/api/auth-capabilities"), capabilitiesTimeLimitMs);
        request.setRawHeader("User-Agent", userAgent);
        auto loading = HttpExchange::loadWhole(session, TransportRequest{"GET", request, std::nullopt});
        const HttpExchange::Response response = co_await std::move(loading);
        if (response.status < 200 || response.status > 299)
            co_return std::nullopt;
        co_return NativeAuthCapabilities::parse(response.body);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace TarselMacCore
