/*
 * Turns a link URL into a checked request and supplies the texts, addresses, machine id and name
 * that go with linking. A URL enters through parse, which checks its scheme and host, hands the
 * code to normalize and the service address to origin, and gives nothing as soon as one of them
 * refuses. The only value stored is the machine id, kept in the preferences.
 */
#include "TarselMacCore/Computer/ComputerLink.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "Platform/QrCode.h"
#include "Platform/TarselDeployment.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace TarselMacCore::ComputerLink {

namespace {

// Expects upper case: "a" is not found, so normalize raises the case first. The digits 0 and 1 are
// outside the set too.
bool inAlphabet(QChar c)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    return alphabet.contains(c);
}

// The host as the text writes it (QUrl lower-cases hosts): after "scheme://" and any user information, up
// to the port, path, query or fragment.
QString writtenHost(const QString &text)
{
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    QString rest = text.mid(start + 3);
    // This cut comes before the search for "@", so an "@" in a path or query is not taken for the
    // end of user information.
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    QString authority = end < 0 ? rest : rest.left(end);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    // An IPv6 address has colons of its own, so it ends at its bracket: "[::1]:8080" gives
    // "[::1]".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.indexOf(u':');
    return colon < 0 ? authority : authority.left(colon);
}

} // namespace

QString scheme()
{
    return Platform::TarselDeployment::appScheme();
}

QUrl defaultAPI()
{
    return QUrl(Platform::TarselDeployment::serviceOrigin());
}

QUrl webAppURL()
{
    return QUrl(QStringLiteral("https://") + Platform::TarselDeployment::webAppHost() +
                QStringLiteral("/bot"));
}

QString confirmTitle()
{
    return Platform::PlatformWords::local(QStringLiteral("Link this Mac to Tarsel?"));
}

QString confirmMessage()
{
    return Platform::PlatformWords::local(QStringLiteral(
        "Agents can use it only while “Let agents use this Mac” is on, and risky actions always "
        "ask you."));
}

// "abcd 2345" becomes "ABCD2345" and comes back as "ABCD-2345"; "ABCD-2340" is refused for its 0.
std::optional<QString> normalize(const QString &code)
{
    QString kept;
    for (const QChar c : code.toUpper()) {
        if (c.isSpace() || c == u'-')
            continue;
        kept += c;
    }
    if (kept.size() != 8)
        return std::nullopt;
    for (const QChar c : std::as_const(kept)) {
        if (!inAlphabet(c))
            return std::nullopt;
    }
    return kept.left(4) + u'-' + kept.right(4);
}

std::optional<QUrl> origin(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const QString host = writtenHost(*text);
    if (host.isEmpty())
        return std::nullopt;
    const bool accepted = scheme == QLatin1String("https") ||
                          (scheme == QLatin1String("http") &&
                           (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")));
    if (!accepted)
        return std::nullopt;
    QUrl result;
    result.setScheme(scheme);
    result.setHost(url.host());
    // QUrl gives -1 when the text names no port; the result then names none either.
    if (url.port() >= 0)
        result.setPort(url.port());
    return result;
}

std::optional<ComputerLinkRequest> parse(const QUrl &url)
{
    if (url.scheme().toLower() != ComputerLink::scheme() || url.host().toLower() != QLatin1String("link"))
        return std::nullopt;
    if (!url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    // When a name occurs twice, the first one counts.
    const auto first = [&items](const QString &name) -> std::optional<QString> {
        for (const auto &item : items) {
            if (item.first == name)
                return item.second;
        }
        return std::nullopt;
    };
    // A missing code becomes an empty text, which normalize refuses for its length.
    const auto code = normalize(first(QStringLiteral("code")).value_or(QString()));
    if (!code)
        return std::nullopt;
    QUrl api = defaultAPI();
    const auto apiText = first(QStringLiteral("api"));
    // A missing or empty "api" keeps the default, but a refused one fails the whole link, so a
    // code is not sent to a service other than the one the link named.
    if (apiText && !apiText->isEmpty()) {
        const auto accepted = origin(apiText);
        if (!accepted)
            return std::nullopt;
        api = *accepted;
    }
    return ComputerLinkRequest{*code, api};
}

QString machineId(Platform::Preferences &defaults)
{
    const QString key = QLatin1String(machineIdKey);
    // A new id has 40 characters, 4 for the prefix and 36 for the UUID, so it passes this check on
    // the next call.
    if (const auto stored = defaults.stringValue(key); stored && stored->size() > 7)
        return *stored;
    const QString made =
        QStringLiteral("mac-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setString(key, made);
    return made;
}

QString macName(const std::optional<QString> &systemName)
{
    // Trimmed before the test, so a name of blanks alone also gets the fallback.
    const QString trimmed = systemName.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return Platform::PlatformWords::local(QStringLiteral("My Mac"));
    return trimmed.left(80);
}

QString macName()
{
    return macName(Platform::computerName());
}

} // namespace TarselMacCore::ComputerLink
