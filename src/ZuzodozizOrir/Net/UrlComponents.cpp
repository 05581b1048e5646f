/*
 * Cuts a URL text into its parts without changing them, and recognises loopback hosts. split first
 * vets the characters and percent escapes of the whole text, then cuts the fragment and query from
 * the end, the scheme from the front, and at last divides the authority into user information,
 * host and port. Any failed check drops the whole result, so callers never see a half-filled one.
 */
#include "ZuzodozizOrir/Net/UrlComponents.h"

#include <QList>

namespace ZuzodozizOrir {

namespace {

bool isAsciiAlpha(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isAsciiDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}
bool isHex(char16_t u)
{
    return isAsciiDigit(u) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Printable ASCII that may stand in a URL unencoded (RFC 3986 unreserved, reserved and "%").
bool isUrlCharacter(char16_t u)
{
    if (u <= 0x20 || u >= 0x7F)
        return false;
    switch (u) {
    case u'<':
    case u'>':
    case u'"':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
        return false;
    default:
        return true;
    }
}

// Accepts "%2F" but refuses "%2" at the end of the text and "%zz". The escapes are checked only,
// not decoded.
bool percentEscapesValid(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        if (i + 2 >= text.size() || !isHex(text[i + 1].unicode()) || !isHex(text[i + 2].unicode()))
            return false;
        // Steps over the two digits just checked; the loop's own increment passes the last of
        // them.
        i += 2;
    }
    return true;
}

bool validScheme(QStringView scheme)
{
    if (scheme.isEmpty() || !isAsciiAlpha(scheme[0].unicode()))
        return false;
    for (const QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!isAsciiAlpha(u) && !isAsciiDigit(u) && u != u'+' && u != u'-' && u != u'.')
            return false;
    }
    return true;
}

} // namespace

std::optional<UrlComponents> UrlComponents::split(QStringView text)
{
    for (const QChar c : text) {
        if (!isUrlCharacter(c.unicode()))
            return std::nullopt;
    }
    if (!percentEscapesValid(text))
        return std::nullopt;

    UrlComponents parts;
    QStringView rest = text;

    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        parts.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }

    const qsizetype colon = rest.indexOf(u':');
    const qsizetype slash = rest.indexOf(u'/');
    // A colon at 0 means an empty scheme, and a slash before the colon means the colon lies in a
    // path, as in "a/b:c".
    if (colon <= 0 || (slash >= 0 && slash < colon))
        return std::nullopt; // relative reference: no scheme
    parts.scheme = rest.left(colon).toString();
    if (!validScheme(parts.scheme))
        return std::nullopt;
    rest = rest.mid(colon + 1);

    // Without "//" there is no authority: "mailto:x" gives the path "x" and leaves host, user and
    // port unset.
    if (!rest.startsWith(u"//")) {
        parts.path = rest.toString();
        return parts;
    }
    rest = rest.mid(2);
    const qsizetype pathStart = rest.indexOf(u'/');
    QStringView authority = pathStart >= 0 ? rest.left(pathStart) : rest;
    parts.path = pathStart >= 0 ? rest.mid(pathStart).toString() : QString();

    // The last "@" ends the user information, so "a@b@h" has the user "a@b" and the host "h".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = authority.left(at);
        // The first colon ends the user name; later ones stay in the password, so "u:p:q" gives
        // "u" and "p:q".
        const qsizetype userColon = userInfo.indexOf(u':');
        if (userColon >= 0) {
            parts.user = userInfo.left(userColon).toString();
            parts.password = userInfo.mid(userColon + 1).toString();
        } else {
            parts.user = userInfo.toString();
        }
        authority = authority.mid(at + 1);
    }

    QStringView hostText = authority;
    // Colons inside the brackets are part of the address, so a port is sought only after the
    // closing bracket.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        hostText = authority.left(close + 1);
        const QStringView afterHost = authority.mid(close + 1);
        if (!afterHost.isEmpty()) {
            if (!afterHost.startsWith(u':'))
                return std::nullopt;
            parts.port = afterHost.mid(1).toString();
        }
        // Only hex digits, colons and dots may stand between the brackets, so a zone suffix such
        // as "%25eth0" is refused.
        for (const QChar c : hostText.mid(1, hostText.size() - 2)) {
            const char16_t u = c.unicode();
            if (!isHex(u) && u != u':' && u != u'.')
                return std::nullopt;
        }
    } else {
        if (authority.contains(u'[') || authority.contains(u']'))
            return std::nullopt;
        // For "h:1:2" the port becomes "1:2", which the digit check below refuses.
        const qsizetype portColon = authority.indexOf(u':');
        if (portColon >= 0) {
            hostText = authority.left(portColon);
            parts.port = authority.mid(portColon + 1).toString();
        }
    }
    if (parts.port) {
        // An empty port passes: "h:" has a port that is present but empty. No range is checked
        // here.
        for (const QChar c : *parts.port) {
            if (!isAsciiDigit(c.unicode()))
                return std::nullopt;
        }
    }
    parts.host = hostText.toString();
    return parts;
}

bool UrlComponents::isLoopbackHost(QStringView host)
{
    if (host == u"localhost" || host.endsWith(u".localhost") || host == u"::1" || host == u"[::1]")
        return true;
    // Empty pieces are kept, so "127.0.0.1." has five pieces and is refused.
    const QList<QStringView> pieces = host.split(u'.');
    if (pieces.size() != 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        const QStringView piece = pieces[i];
        if (piece.isEmpty() || piece.size() > 3)
            return false;
        for (const QChar c : piece) {
            if (!isAsciiDigit(c.unicode()))
                return false;
        }
        const int value = piece.toInt();
        // Writing the number back exposes leading zeros: "01" becomes 1, then "1", which differs
        // from the piece.
        if (value > 255 || QString::number(value) != piece)
            return false;
        if (i == 0 && value != 127)
            return false;
    }
    return true;
}

} // namespace ZuzodozizOrir
