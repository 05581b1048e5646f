/*
 * Turns an origin text and a user id into one fixed-length account name. The origin is split,
 * lower-cased and checked first, then the user id is checked, and only then are both written into
 * one byte string whose SHA-256 becomes the hexadecimal suffix. Nothing is kept between calls, so
 * the result depends on the two arguments alone. A change to the normalising, the field order or
 * the separators would give existing accounts a different name.
 */
#include "ZuzodozizOrir/Assistant/AssistantAccountScope.h"

#include "ZuzodozizOrir/Net/UrlComponents.h"

#include <QChar>
#include <QList>

#include <openssl/evp.h>

#include <optional>

namespace ZuzodozizOrir {

const char *AssistantAccountScopeError::what() const noexcept
{
    return m_kind == Kind::invalidOrigin ? "account scope: invalid origin" : "account scope: invalid user id";
}

namespace AssistantAccountScope {

namespace {

struct NormalizedOrigin {
    QString scheme;
    QString host;
    std::optional<int> port;
};

NormalizedOrigin normalizedOrigin(QStringView origin)
{
    const auto fail = [] {
        return AssistantAccountScopeError(AssistantAccountScopeError::Kind::invalidOrigin);
    };
    const std::optional<UrlComponents> parts = UrlComponents::split(origin);
    if (!parts || !parts->host)
        throw fail();
    NormalizedOrigin result;
    result.scheme = parts->scheme.toLower();
    result.host = parts->host->toLower();
    // Parsers differ on percent escapes (and IPv6 zone ids) in a host, so devices would hash different
    // texts for the same origin: such a host is refused rather than normalised one way.
    if (result.host.isEmpty() || result.host.contains(u'%'))
        throw fail();
    if (parts->user || parts->password || parts->query || parts->fragment)
        throw fail();
    if (!parts->path.isEmpty() && parts->path != u"/")
        throw fail();
    // An authority that ends in ":" has an empty port: refused rather than read as "no port".
    if (parts->port) {
        if (parts->port->isEmpty())
            throw fail();
        bool ok = false;
        // A text of up to six characters is parsed, so "000443" reads as 443. A longer one leaves
        // `ok` false and is refused whatever its value, as is a port outside 1 to 65535.
        const qlonglong port = parts->port->size() > 6 ? 0 : parts->port->toLongLong(&ok);
        if (!ok || port < 1 || port > 65535)
            throw fail();
        result.port = int(port);
    }
    // Judged while an IPv6 host still has its brackets, which are taken off only further down.
    // Plain http passes for a loopback host only.
    const bool loopback = UrlComponents::isLoopbackHost(result.host);
    if (!(result.scheme == u"https" || (result.scheme == u"http" && loopback)))
        throw fail();
    // One spelling of the IPv6 loopback for every device: without brackets.
    if (result.host.startsWith(u'[') && result.host.endsWith(u']'))
        result.host = result.host.mid(1, result.host.size() - 2);
    return result;
}

bool isTrimmedBlank(char32_t u)
{
    return QChar::isSpace(u) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Works on whole code points, so a character outside the basic plane is judged once and not as two
// surrogates. Blanks are refused at the ends only: "a b" passes, " ab" does not. Control
// characters are refused anywhere, which also keeps NUL, the field separator in `identifier`, out
// of the id.
void validate(const QString &userID)
{
    const auto fail = [] {
        return AssistantAccountScopeError(AssistantAccountScopeError::Kind::invalidUserID);
    };
    const QList<uint> scalars = userID.toUcs4();
    if (scalars.isEmpty() || isTrimmedBlank(scalars.first()) || isTrimmedBlank(scalars.last()))
        throw fail();
    for (const uint u : scalars) {
        const QChar::Category category = QChar::category(char32_t(u));
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            throw fail();
    }
}

QByteArray sha256(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success. A failure surfaces as std::runtime_error, not as
    // AssistantAccountScopeError, because it says nothing about the input.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

} // namespace

QString identifier(QStringView origin, const QString &userID)
{
    const NormalizedOrigin normalized = normalizedOrigin(origin);
    validate(userID);

    // The scheme's own port and no port at all must hash alike: https with 443 gives "default",
    // https with 8443 gives "8443", and http with 443 keeps "443".
    QString portText = QStringLiteral("default");
    if (normalized.port && !((normalized.scheme == u"https" && *normalized.port == 443) ||
                             (normalized.scheme == u"http" && *normalized.port == 80)))
        portText = QString::number(*normalized.port);

    // Hashed layout: tag, scheme, host, port text and user id, with one NUL between neighbours.
    // Without the separators port "80" with user "1x" would run together like port "801" with user
    // "x".
    QByteArray material("account-v1");
    material += '\0';
    material += normalized.scheme.toUtf8();
    material += '\0';
    material += normalized.host.toUtf8();
    material += '\0';
    material += portText.toUtf8();
    material += '\0';
    material += userID.toUtf8();
    return QStringLiteral("account-v1-") + QString::fromLatin1(sha256(material).toHex());
}

} // namespace AssistantAccountScope

} // namespace ZuzodozizOrir
