// The browser hand-off: its random values, the PKCE challenge, the authorization address, and the strict
// reading of the callback that brings the one-time code back.
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"

#include "Platform/TarselDeployment.h"
#include "TarselMacCore/SignIn/NativeProviderCallbackError.h"
#include "TarselMacCore/Transport/TransportCore.h"

#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Net/UrlComponents.h"

#include <QHash>
#include <QRegularExpression>

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace TarselMacCore {

const QString NativeProviderHandoff::callbackScheme = Platform::TarselDeployment::nativeCallbackScheme();
const QString NativeProviderHandoff::callbackURL =
    Platform::TarselDeployment::nativeCallbackScheme() + QStringLiteral("://oauth/finish");

namespace {

// 24 bytes are eight groups of three, so base64 gives 32 characters and needs no padding. 32 bytes
// give 43 once the "=" is dropped, the shortest verifier PKCE allows; 31 bytes would give only 42.
constexpr qsizetype stateBytes = 24;
constexpr qsizetype verifierBytes = 32;

QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray randomBytes(const NativeProviderHandoff::RandomSource &random, qsizetype count)
{
    QByteArray bytes = random(count);
    // The source can be supplied by the caller, so its length is checked here: a short answer ends
    // the hand-off instead of yielding a weaker state or verifier.
    if (bytes.size() != count)
        throw std::runtime_error("the secure random source gave too few bytes");
    return bytes;
}

// The fragment read as a percent-encoded query string: the first item of each name counts. An item
// without "=" has a name and no value. "+" stays "+" (it is no space here).
QHash<QString, std::optional<QString>> fragmentParameters(const QString &fragment)
{
    QHash<QString, std::optional<QString>> parameters;
    for (const QString &item : fragment.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" splits, and names are decoded before the duplicate test.
        // "state=a&st%61te=b&x=c=d&flag" gives state "a", x "c=d" and flag without a value.
        const qsizetype equals = item.indexOf(u'=');
        const QString name = QUrl::fromPercentEncoding((equals < 0 ? item : item.left(equals)).toUtf8());
        if (parameters.contains(name))
            continue;
        parameters.insert(
            name, equals < 0 ? std::nullopt
                             : std::optional(QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8())));
    }
    return parameters;
}

bool isOurCallbackAddress(const std::optional<ZuzodozizOrir::UrlComponents> &parts)
{
    // Scheme and host match in any letter case, but only the received side is lowered, so
    // callbackScheme itself has to be lower case. The path is compared exactly: "/finish/" is
    // refused, as is an address with a user, password or port.
    return parts && parts->scheme.toLower() == NativeProviderHandoff::callbackScheme && parts->host &&
           parts->host->toLower() == u"oauth" && !parts->user && !parts->password && !parts->port &&
           parts->path == u"/finish";
}

bool stateMatches(const QHash<QString, std::optional<QString>> &parameters, const QString &expected)
{
    // A name that is absent and one written without "=" both come out as no value here, and both
    // fail the match.
    const std::optional<QString> state = parameters.value(QStringLiteral("state"));
    return state && ZuzodozizOrir::assistantConstantTimeEqual(state->toUtf8(), expected.toUtf8());
}

} // namespace

QByteArray NativeProviderHandoff::secureRandomBytes(qsizetype count)
{
    // RAND_bytes takes an int, so a larger count would be cut by the cast below.
    if (count < 1 || count > INT_MAX)
        throw std::runtime_error("no random bytes of that length");
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
        throw std::runtime_error("the secure random source failed");
    return bytes;
}

NativeProviderHandoff NativeProviderHandoff::begin(const QString &originText, NativeSignInProvider provider,
                                                   const RandomSource &random)
{
    const QString trimmed = originText.trimmed();
    // Validation comes before the random values are drawn, so a bad address throws without using
    // the random source.
    ServerOrigin origin = TransportCore::validatedOrigin(trimmed);
    const QString state = base64url(randomBytes(random, stateBytes));
    const QString verifier = base64url(randomBytes(random, verifierBytes));
    return {trimmed, std::move(origin), provider, state, verifier};
}

QString NativeProviderHandoff::codeChallenge() const
{
    // The hash covers the verifier's 43 characters as text, not the 32 bytes behind them; that
    // text is what PKCE has the server hash when it checks the exchange.
    return base64url(ZuzodozizOrir::AssistantCrypto::sha256(verifier.toUtf8()));
}

QUrl NativeProviderHandoff::authorizationURL() const
{
    // Works on a copy of the origin, replacing its path and query and dropping any fragment.
    // Strict mode takes the query as already encoded, so a malformed escape is an error and is not
    // quietly repaired.
    QUrl url = origin.url;
    url.setPath(QStringLiteral("/desktop-auth/start"));
    url.setQuery(
        TransportCore::encodedQuery({{QStringLiteral("redirect"), callbackURL},
                                     {QStringLiteral("provider"), toString(provider)},
                                     {QStringLiteral("state"), state},
                                     {QStringLiteral("code_challenge"), codeChallenge()},
                                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}}),
        QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

QString NativeProviderHandoff::code(const QString &callback) const
{
    using Kind = NativeProviderCallbackError::Kind;
    // The checks run from address to state to version to code, and the first failure decides the
    // error: a callback with a foreign state and no code reports stateMismatch. The version and
    // the code are looked at only once the state has matched.
    const std::optional<ZuzodozizOrir::UrlComponents> parts = ZuzodozizOrir::UrlComponents::split(callback);
    if (!isOurCallbackAddress(parts))
        throw NativeProviderCallbackError(Kind::wrongCallback);
    // Only the fragment carries the answer; a query part is ignored.
    const auto parameters = fragmentParameters(parts->fragment.value_or(QString()));
    if (!stateMatches(parameters, state))
        throw NativeProviderCallbackError(Kind::stateMismatch);
    const auto version = parameters.constFind(QStringLiteral("v"));
    // A callback without "v" is accepted. A bare "v" with no "=" holds no value, which differs
    // from "1", and is refused.
    if (version != parameters.constEnd() && *version != QStringLiteral("1"))
        throw NativeProviderCallbackError(Kind::unsupportedVersion);
    // Anchored at both ends, so 43 good characters inside a longer text do not pass. The pattern
    // is static and built once.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
    const std::optional<QString> code = parameters.value(QStringLiteral("code"));
    if (!code || !pattern.match(*code).hasMatch())
        throw NativeProviderCallbackError(Kind::missingCode);
    return *code;
}

bool NativeProviderHandoff::ownsCallback(const QString &callback) const
{
    const std::optional<ZuzodozizOrir::UrlComponents> parts = ZuzodozizOrir::UrlComponents::split(callback);
    // Tests the state alone, not the address. A callback with the right state at a wrong address
    // is therefore owned here, and code() then refuses it as wrongCallback.
    return parts && parts->fragment && stateMatches(fragmentParameters(*parts->fragment), state);
}

const char *NativeProviderCallbackError::what() const noexcept
{
    switch (m_kind) {
    case Kind::wrongCallback:
        return "wrongCallback";
    case Kind::stateMismatch:
        return "stateMismatch";
    case Kind::unsupportedVersion:
        return "unsupportedVersion";
    case Kind::missingCode:
        return "missingCode";
    }
    return "NativeProviderCallbackError";
}

} // namespace TarselMacCore
