/*
 * Reads and writes the companion's status as JSON and builds the pairing link from it. A status
 * parses its nested pairing and devices through their own fromJson, and toJson uses the same keys
 * in reverse. pairingLink then works on the parsed values alone: it checks the invitation against
 * the TLS fingerprint, chooses a host and encodes the query, giving up at the first thing that
 * does not fit.
 */
#include "TarselMacCore/Companion/CompanionStatus.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

CompanionPairing CompanionPairing::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    // Fields are filled by position, so this order must follow the declaration in the struct. code
    // and token are both strings: swapping them would compile and go unnoticed.
    return CompanionPairing{
        Json::required<QString>(json, "code"),      Json::required<QString>(json, "token"),
        Json::required<double>(json, "expiresAt"),  Json::optional<QString>(json, "access"),
        Json::optional<QString>(json, "hostId"),    Json::optional<QString>(json, "challengeId"),
        Json::optional<QString>(json, "hostProof"),
    };
}

nlohmann::json CompanionPairing::toJson() const
{
    // Starts as an explicit object, since a default-constructed json value is null.
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "code", code);
    Json::put(object, "token", token);
    Json::put(object, "expiresAt", expiresAt);
    Json::putIfPresent(object, "access", access);
    Json::putIfPresent(object, "hostId", hostId);
    Json::putIfPresent(object, "challengeId", challengeId);
    Json::putIfPresent(object, "hostProof", hostProof);
    return object;
}

CompanionDevice CompanionDevice::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    // Also filled by position; the two times and the two optional flags are neighbours of equal
    // type, so a swap would not be caught by the compiler.
    return CompanionDevice{
        Json::required<QString>(json, "id"),          Json::required<QString>(json, "name"),
        Json::required<double>(json, "createdAt"),    Json::required<double>(json, "lastSeenAt"),
        Json::required<QString>(json, "access"),      Json::optional<bool>(json, "cloudDesktopAccess"),
        Json::optional<bool>(json, "requiresRePair"),
    };
}

nlohmann::json CompanionDevice::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "name", name);
    Json::put(object, "createdAt", createdAt);
    Json::put(object, "lastSeenAt", lastSeenAt);
    Json::put(object, "access", access);
    Json::putIfPresent(object, "cloudDesktopAccess", cloudDesktopAccess);
    Json::putIfPresent(object, "requiresRePair", requiresRePair);
    return object;
}

CompanionStatus CompanionStatus::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    // Position decides here too, notably for pid and port and for tailscale and lan.
    return CompanionStatus{
        Json::required<int>(json, "pid"),
        Json::required<int>(json, "port"),
        Json::optional<QString>(json, "dir"),
        Json::optional<QList<QString>>(json, "addresses"),
        Json::optional<QString>(json, "tailscale"),
        Json::optional<QString>(json, "lan"),
        Json::optional<CompanionPairing>(json, "pairing"),
        Json::optional<QString>(json, "tlsFingerprint"),
        Json::required<QList<CompanionDevice>>(json, "devices"),
    };
}

nlohmann::json CompanionStatus::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "pid", int(pid));
    Json::put(object, "port", port);
    Json::putIfPresent(object, "dir", dir);
    Json::putIfPresent(object, "addresses", addresses);
    Json::putIfPresent(object, "tailscale", tailscale);
    Json::putIfPresent(object, "lan", lan);
    Json::putIfPresent(object, "pairing", pairing);
    Json::putIfPresent(object, "tlsFingerprint", tlsFingerprint);
    Json::put(object, "devices", devices);
    return object;
}

bool CompanionStatus::isFingerprint(const QString &text)
{
    // Measured in UTF-8 bytes: a non-ASCII character becomes several bytes, each outside both
    // ranges below, so it can never pass. Upper-case hex digits are refused as well.
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() != 64)
        return false;
    for (const char byte : bytes) {
        if (!((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f')))
            return false;
    }
    return true;
}

namespace {

// Accepts hex digits of either case, 36 characters with the hyphens. The anchored pattern must
// cover the whole text, so extra characters before or after the id are refused.
bool isUuid(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return pattern.match(text).hasMatch();
}

// Exactly 43 letters, digits, underscores or hyphens; padding with "=" is refused.
bool isProof(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
    return pattern.match(text).hasMatch();
}

// A query component as URL components encode it: everything but the characters a query may hold
// unencoded, where "&" and "=" are encoded (they would split the item) and "+" is left for the step after.
QByteArray queryComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!$'()*+,;:@/?"));
}

} // namespace

// All invitation checks come before the address is chosen, so a link is never built from a partly
// valid invitation.
std::optional<QUrl> CompanionStatus::pairingLink(const std::optional<QString> &computerName) const
{
    if (!pairing || !tlsFingerprint || !isFingerprint(*tlsFingerprint))
        return std::nullopt;
    const CompanionPairing &invite = *pairing;
    // The invitation must be bound to the certificate identity reported now. Because the two are
    // equal from here on, the link can use the fingerprint for both "fingerprint" and "hostId".
    if (!invite.hostId || *invite.hostId != *tlsFingerprint)
        return std::nullopt;
    if (!invite.challengeId || !isUuid(*invite.challengeId))
        return std::nullopt;
    if (!invite.hostProof || !isProof(*invite.hostProof))
        return std::nullopt;
    // Only these two access levels can be offered; an absent level is refused, not defaulted.
    if (!invite.access || (*invite.access != u"full" && *invite.access != u"approvals"))
        return std::nullopt;

    // The first address that is present is taken, even an empty one (which then gives no link).
    std::optional<QString> host = tailscale ? tailscale : lan;
    // The list is consulted only when both tailscale and lan are absent, and only its first entry
    // counts.
    if (!host && addresses && !addresses->isEmpty())
        host = addresses->first();
    if (!host || host->isEmpty())
        return std::nullopt;
    if (host->contains(u':') && !host->startsWith(u'['))
        host = u'[' + *host + u']';

    QList<QPair<QString, QString>> items{
        {QStringLiteral("address"), QStringLiteral("https://%1:%2").arg(*host).arg(port)},
        {QStringLiteral("fingerprint"), *tlsFingerprint},
        {QStringLiteral("token"), invite.token},
        {QStringLiteral("code"), invite.code},
        {QStringLiteral("hostId"), *tlsFingerprint},
        {QStringLiteral("challengeId"), *invite.challengeId},
        {QStringLiteral("hostProof"), *invite.hostProof},
        {QStringLiteral("access"), *invite.access},
    };
    // The name is optional in the link: an absent or empty one leaves the item out and does not
    // prevent the link.
    if (computerName && !computerName->isEmpty())
        items.append({QStringLiteral("name"), *computerName});
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        // Names and values are encoded separately and joined afterwards, so the only bare "&" and
        // "=" are separators: a name of "Desk & Lab" is written as "name=Desk%20%26%20Lab".
        query += queryComponent(name) + '=' + queryComponent(value);
    }
    // The phone reads "+" as a space.
    query.replace('+', "%2B");

    QUrl link;
    link.setScheme(QStringLiteral("tarsel"));
    link.setHost(QStringLiteral("pair"));
    // The query is pure ASCII by now, so Latin-1 loses nothing. Strict mode takes it as already
    // encoded and makes the link invalid if it is malformed, which the next check turns into no
    // link.
    link.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!link.isValid())
        return std::nullopt;
    return link;
}

} // namespace TarselMacCore
