/*
 * Turns a typed, scanned or saved companion address into a Connection and back into a URL or JSON.
 * parse takes the text apart and fromJson reads a record; both refuse a host that fails validHost
 * or a port outside 1 to 65535. make stores what it is given without checks, so baseURL tests host
 * and port again before it builds a URL. Hosts are held in the form urlHost gives, with a plain
 * "%" before an IPv6 zone, and baseURL encodes that sign.
 */
#include "ZuzodozizOrir/CompanionLink/Connection.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QUuid>

#include <arpa/inet.h>

namespace ZuzodozizOrir {

namespace {

// Format characters count as controls too, so invisible marks such as a zero-width joiner are
// caught along with line feeds.
bool isControl(char32_t scalar)
{
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool hasControl(const QString &text)
{
    // Works on whole code points, so a character outside the basic plane is judged once and not as
    // two surrogate halves.
    for (const char32_t scalar : text.toUcs4())
        if (isControl(scalar))
            return true;
    return false;
}

bool hasWhitespace(const QString &text)
{
    for (const char32_t scalar : text.toUcs4())
        if (UnicodeText::isWhiteSpace(scalar))
            return true;
    return false;
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ASCII digits only: other scripts' digits fail, and so does empty text. Callers limit the length
// before they call toInt.
bool isDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// inet_pton knows no zone suffix, so validHost cuts "%en0" off and checks it separately.
bool validIPv6(const QString &address)
{
    in6_addr out{};
    return inet_pton(AF_INET6, address.toUtf8().constData(), &out) == 1;
}

// A label has 1 to 63 characters from ASCII letters, digits and "-", with no "-" at either end. An
// empty label fails, which is how "a..b" is refused.
bool validLabel(const QString &label)
{
    if (label.isEmpty() || label.toUtf8().size() >= 64 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    for (const QChar c : label)
        if (!isAsciiAlnum(c.unicode()) && c != u'-')
            return false;
    return true;
}

QString newUpperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Only the host is changed, into URL form. A bad host or port is not reported here; it shows later
// as an empty baseURL.
Connection Connection::make(QString id, QString name, const QString &host, int port, ConnectionScheme scheme,
                            std::optional<QString> tlsFingerprint)
{
    return Connection{std::move(id), std::move(name), urlHost(host), port, scheme, std::move(tlsFingerprint)};
}

bool Connection::hasPinnedTLS() const
{
    return scheme == ConnectionScheme::https && validTLSFingerprint(tlsFingerprint);
}

// An http entry that does carry a fingerprint is neither pinned nor legacy: this and hasPinnedTLS
// both answer false for it.
bool Connection::isLegacyUnpinnedHTTP() const
{
    return scheme == ConnectionScheme::http && !tlsFingerprint;
}

std::optional<QUrl> Connection::baseURL() const
{
    if (!validHost(host) || port < 1 || port > 65535)
        return std::nullopt;
    QString hostText = urlHost(host);
    // A zone inside brackets travels as "%25" (its percent sign encoded).
    hostText.replace(QStringLiteral("%"), QStringLiteral("%25"));
    const QUrl url(toString(scheme) + QStringLiteral("://") + hostText + u':' + QString::number(port),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString Connection::displayAddress() const
{
    const std::optional<QUrl> url = baseURL();
    return url ? url->toString() : QStringLiteral("Invalid companion address");
}

// Accepts a host with or without brackets and gives the same result when applied twice:
// "fe80::1%en0" and "[fe80::1%en0]" both become "[fe80::1%en0]".
QString Connection::urlHost(const QString &host)
{
    QString text = host;
    if (text.startsWith(u'[') && text.endsWith(u']') && text.size() >= 2)
        text = text.mid(1, text.size() - 2);
    // A "%" with no colon before it is not an IPv6 zone, so the text is cut there: "mac.local%en0"
    // becomes "mac.local".
    const qsizetype percent = text.indexOf(u'%');
    if (percent >= 0 && !text.left(percent).contains(u':'))
        text = text.left(percent);
    if (text.contains(u':'))
        return u'[' + text + u']';
    return text;
}

// Accepts an IPv6 literal with an optional zone, a DNS name or a strict dotted quad. Brackets are
// allowed around IPv6 only, so "[mac.local]" fails.
bool Connection::validHost(const QString &host)
{
    QString text = host;
    if (text.startsWith(u'[') && text.endsWith(u']') && text.size() >= 2) {
        text = text.mid(1, text.size() - 2);
        if (!text.contains(u':'))
            return false;
    }
    if (text.isEmpty() || hasWhitespace(text) || hasControl(text))
        return false;
    for (const QChar c : text)
        if (QStringView(u"/?#@[]\\").contains(c))
            return false;
    // A colon can only mean IPv6 here, since the port was split off earlier. The part after a
    // single "%" is the zone, which must not be empty; a second "%" fails.
    if (text.contains(u':')) {
        const QStringList pieces = text.split(u'%', Qt::KeepEmptyParts);
        if (pieces.size() >= 3)
            return false;
        if (pieces.size() == 2) {
            const QByteArray zone = pieces[1].toUtf8();
            if (zone.isEmpty())
                return false;
            for (const char c : zone)
                if (!isAsciiAlnum(char16_t(uchar(c))) && c != '-' && c != '.' && c != '_' && c != '~')
                    return false;
        }
        return validIPv6(pieces[0]);
    }
    if (text.contains(u'%') || text.toUtf8().size() > 253)
        return false;
    // One trailing dot is dropped so that a fully qualified "mac.local." does not end in an empty
    // label. The length limit above still counts the dot.
    QString withoutDot = text;
    if (withoutDot.endsWith(u'.'))
        withoutDot.chop(1);
    const QStringList labels = withoutDot.split(u'.', Qt::KeepEmptyParts);
    for (const QString &label : labels)
        if (!validLabel(label))
            return false;
    // One label that is neither all digits nor starts with "0x" makes the text a name, so
    // "printer.5" passes here. "10.1" and "0x7f.1" fall through to the quad rules and fail,
    // because looser number forms could be read as another address.
    for (const QString &label : labels)
        if (!isDigits(label) && !label.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
            return true; // a host name
    // Looks numeric: only a strict dotted quad.
    if (labels.size() != 4 || text.endsWith(u'.'))
        return false;
    for (const QString &label : labels) {
        if (!isDigits(label) || (label.size() > 1 && label.startsWith(u'0')) || label.size() > 3 ||
            label.toInt() >= 256)
            return false;
    }
    return true;
}

// Exactly 64 lowercase hex digits, the 32 bytes of a SHA-256 digest. Uppercase is refused, not
// converted, so equal pins have equal text.
bool Connection::validTLSFingerprint(const std::optional<QString> &fingerprint)
{
    if (!fingerprint)
        return false;
    const QByteArray bytes = fingerprint->toUtf8();
    if (bytes.size() != 64)
        return false;
    for (const char c : bytes)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// At most five digits, so toInt cannot overflow. Leading zeros are allowed: "00080" gives 80,
// while "0" and "65536" give no value.
std::optional<int> Connection::parsePort(const QString &text)
{
    if (!isDigits(text) || text.size() > 5)
        return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

std::optional<Connection> Connection::parse(const QString &input, int defaultPort,
                                            const std::optional<QString> &tlsFingerprint)
{
    // Tested on the raw input, before trimming, so an address with a trailing line feed is refused
    // and not quietly repaired.
    if (hasControl(input) || input.contains(u'\\'))
        return std::nullopt;
    if (tlsFingerprint && !validTLSFingerprint(tlsFingerprint))
        return std::nullopt;
    QString text = UnicodeText::trimmed(input);
    if (text.isEmpty())
        return std::nullopt;

    // Stays empty when no scheme was typed. The port default and the colon rule below depend on
    // that difference, not just on the resulting scheme.
    std::optional<ConnectionScheme> writtenScheme;
    const qsizetype separator = text.indexOf(QStringLiteral("://"));
    if (separator >= 0) {
        const QString scheme = text.left(separator).toLower();
        if (scheme == u"http")
            writtenScheme = ConnectionScheme::http;
        else if (scheme == u"https")
            writtenScheme = ConnectionScheme::https;
        else
            return std::nullopt;
        text = text.mid(separator + 3);
    }
    const ConnectionScheme scheme = writtenScheme.value_or(ConnectionScheme::http);
    if (text.endsWith(u'/'))
        text.chop(1);
    if (text.isEmpty() || hasWhitespace(text))
        return std::nullopt;
    for (const QChar c : text)
        if (QStringView(u"/?#@\\").contains(c))
            return std::nullopt;
    int port = writtenScheme ? (scheme == ConnectionScheme::https ? 443 : 80) : defaultPort;

    QString host;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            const std::optional<int> written = parsePort(rest.mid(1));
            if (!written)
                return std::nullopt;
            port = *written;
        }
        // A URL writes the zone as "%25en0", but the host is held with a plain "%", so the first
        // "%25" is turned back. A zone typed with a plain "%" stays as it is.
        const qsizetype zone = host.indexOf(QStringLiteral("%25"));
        if (zone >= 0)
            host.replace(zone, 3, QStringLiteral("%"));
        if (!host.contains(u':'))
            return std::nullopt;
    } else {
        if (text.contains(u'[') || text.contains(u']'))
            return std::nullopt;
        // One colon separates host and port. Several mean a bare IPv6 literal such as "fe80::1",
        // taken whole with the default port; after a written scheme such a literal needs brackets.
        const qsizetype colons = text.count(u':');
        if (writtenScheme && colons > 1)
            return std::nullopt;
        if (colons == 1) {
            const qsizetype colon = text.lastIndexOf(u':');
            const std::optional<int> written = parsePort(text.mid(colon + 1));
            if (!written)
                return std::nullopt;
            host = text.left(colon);
            port = *written;
        } else {
            host = text;
        }
    }
    // The port is tested again because defaultPort comes from the caller and has not been through
    // parsePort.
    if (!validHost(host) || port < 1 || port > 65535)
        return std::nullopt;
    if (tlsFingerprint && scheme != ConnectionScheme::https)
        return std::nullopt;
    // The name starts as the host without brackets; callers may replace it.
    return Connection{newUpperUuid(), host, urlHost(host), port, scheme, tlsFingerprint};
}

Connection Connection::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Connection connection;
    connection.id = Json::required<QString>(value, "id");
    connection.name = Json::required<QString>(value, "name");
    connection.host = Json::required<QString>(value, "host");
    connection.port = Json::requiredWith(value, "port", [](const Json::Value &v) {
        return Json::readInt(v, Json::IntegerForm::integerToken);
    });
    // A record without a scheme is read as http, although a new Connection defaults to https.
    connection.scheme = Json::optional<ConnectionScheme>(value, "scheme").value_or(ConnectionScheme::http);
    connection.tlsFingerprint = Json::optional<QString>(value, "tlsFingerprint");
    // A missing pin is accepted with either scheme. A pin that is present must be well formed and
    // belong to an https entry.
    const bool pinOk = !connection.tlsFingerprint || (validTLSFingerprint(connection.tlsFingerprint) &&
                                                      connection.scheme == ConnectionScheme::https);
    if (connection.id.isEmpty() || !connection.baseURL() || !pinOk)
        throw DecodingError::dataCorrupted(QStringLiteral("Invalid saved companion address"));
    return connection;
}

// Writes the keys that fromJson reads. The host goes out in its stored form, so an IPv6 zone keeps
// its plain "%".
nlohmann::json Connection::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "name", name);
    Json::put(object, "host", host);
    Json::put(object, "port", port);
    Json::put(object, "scheme", scheme);
    Json::putIfPresent(object, "tlsFingerprint", tlsFingerprint);
    return object;
}

} // namespace ZuzodozizOrir
