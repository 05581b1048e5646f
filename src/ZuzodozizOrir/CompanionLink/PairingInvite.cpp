/*
 * Reads a pairing link into a PairingInvite and gives no value at the first rule it breaks. parse
 * splits the URL, decodes the query into a map of distinct known keys, checks the values against
 * each other and their formats, and then lets Connection::parse check the address together with
 * the fingerprint. A name that survives cleanedName replaces the host as the connection's name.
 */
#include "ZuzodozizOrir/CompanionLink/PairingInvite.h"

#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "ZuzodozizOrir/Net/UrlComponents.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QHash>

#include <QStringList>
#include <algorithm>

namespace ZuzodozizOrir {

namespace {

// Returns -1 for anything but a hex digit, which the caller tests before it combines two digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" is a space, then every escape must be well formed and the result valid UTF-8.
std::optional<QString> decodeQueryPart(const QString &text)
{
    // "+" is replaced before the escapes are decoded, so an escaped plus survives: "a+b%2Bc"
    // becomes "a b+c".
    const QByteArray raw = QString(text).replace(u'+', u' ').toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes += raw[i];
            continue;
        }
        // An escape needs two more bytes: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4" at
        // the end fails.
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = hexValue(raw[i + 1]);
        const int low = hexValue(raw[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    // fromUtf8 puts a replacement character where bytes are malformed, so encoding the result
    // again gives different bytes. "%FF" is refused this way.
    QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    return decoded;
}

// A key outside this list makes parse refuse the whole link, so a new parameter must be added here
// before links may carry it.
const QStringList &knownKeys()
{
    static const QStringList keys{
        QStringLiteral("address"),     QStringLiteral("fingerprint"), QStringLiteral("token"),
        QStringLiteral("code"),        QStringLiteral("name"),        QStringLiteral("hostId"),
        QStringLiteral("challengeId"), QStringLiteral("hostProof"),   QStringLiteral("access")};
    return keys;
}

// The prefix has 9 bytes and the rest 43, which makes 52.
bool isPairingCredential(const QString &token)
{
    const QString prefix = QStringLiteral("zuv_pair_");
    return token.startsWith(prefix) && token.toUtf8().size() == 52 &&
           CompanionTokens::isToken43(QStringView(token).mid(prefix.size()));
}

} // namespace

QString PairingInvite::cleanedName(const QString &name)
{
    const QString trimmed = UnicodeText::trimmed(name);
    if (trimmed.isEmpty())
        return {};
    // Printable ASCII has one character per code unit and nothing to remove: no need to find graphemes.
    const bool printableAscii = std::all_of(
        trimmed.begin(), trimmed.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    if (printableAscii)
        return trimmed.left(80);
    QString kept;
    qsizetype clusters = 0;
    // Consecutive boundaries enclose one grapheme cluster, so the cut at 80 never splits an
    // accented letter or a joined emoji. Removed clusters do not count towards the 80.
    const QList<qsizetype> bounds = UnicodeText::graphemeBoundaries(trimmed);
    for (qsizetype i = 0; i + 1 < bounds.size() && clusters < 80; ++i) {
        const QStringView cluster = QStringView(trimmed).mid(bounds[i], bounds[i + 1] - bounds[i]);
        // CR LF forms a single cluster, so it is compared as a pair.
        if (cluster == u"\r\n")
            continue;
        const char32_t first = cluster.toUcs4().value(0);
        if (UnicodeText::isLineBreak(first))
            continue;
        // Drops a lone ASCII control such as a tab: "a\tb" becomes "ab".
        if (cluster.size() == 1 && (first < 0x20 || first == 0x7f))
            continue;
        kept += cluster;
        ++clusters;
    }
    return kept;
}

std::optional<PairingInvite> PairingInvite::parse(const QString &url)
{
    const std::optional<UrlComponents> parts = UrlComponents::split(url);
    if (!parts || parts->scheme.toLower() != u"tarsel" || !parts->host || parts->host->toLower() != u"pair")
        return std::nullopt;
    if (parts->user || parts->password || parts->port || parts->fragment || !parts->query)
        return std::nullopt;
    if (!parts->path.isEmpty() && parts->path != u"/")
        return std::nullopt;

    QHash<QString, QString> values;
    // The query is split before decoding, so "%26" and "%3D" inside a value do not separate
    // anything. Empty items are kept in order to be refused: "a=1&&b=2" and a trailing "&" both
    // fail.
    for (const QString &item : parts->query->split(u'&', Qt::KeepEmptyParts)) {
        // The first "=" ends the key and later ones belong to the value: "name=a=b" gives "a=b".
        const qsizetype equals = item.indexOf(u'=');
        if (item.isEmpty() || equals < 0)
            return std::nullopt;
        const std::optional<QString> key = decodeQueryPart(item.left(equals));
        const std::optional<QString> value = decodeQueryPart(item.mid(equals + 1));
        // Keys are compared after decoding, so "n%61me" counts as a second "name" and the link
        // fails instead of one value winning.
        if (!key || !value || !knownKeys().contains(*key) || values.contains(*key))
            return std::nullopt;
        values.insert(*key, *value);
    }
    for (const char *required : {"address", "fingerprint", "hostId", "challengeId", "hostProof", "access"})
        if (!values.contains(QString::fromLatin1(required)))
            return std::nullopt;
    const QString fingerprint = values.value(QStringLiteral("fingerprint"));
    const QString hostId = values.value(QStringLiteral("hostId"));
    const QString challengeId = values.value(QStringLiteral("challengeId"));
    const QString hostProof = values.value(QStringLiteral("hostProof"));
    const QString access = values.value(QStringLiteral("access"));
    // Connection::parse checks the fingerprint's form further down, and this equality extends that
    // check to hostId.
    if (hostId != fingerprint || !CompanionTokens::isUuid(challengeId) ||
        !CompanionTokens::isToken43(hostProof) || (access != u"full" && access != u"approvals"))
        return std::nullopt;
    const QString credential = values.value(QStringLiteral("token"));
    if (!values.contains(QStringLiteral("token")) || !isPairingCredential(credential))
        return std::nullopt;
    std::optional<Connection> connection =
        Connection::parse(values.value(QStringLiteral("address")), 8810, fingerprint);
    if (!connection)
        return std::nullopt;
    if (values.contains(QStringLiteral("name"))) {
        const QString name = cleanedName(values.value(QStringLiteral("name")));
        if (!name.isEmpty())
            connection->name = name;
    }
    return PairingInvite{*connection, credential, hostId, challengeId, hostProof, access};
}

} // namespace ZuzodozizOrir
