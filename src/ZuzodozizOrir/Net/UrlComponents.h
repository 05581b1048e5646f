#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir {

// The parts of a URL text exactly as written: nothing is decoded, lower-cased or resolved. Rules that
// judge an address as the user typed it (server origins, the account scope) read these instead of
// letting QUrl normalise the text first (QUrl lower-cases hosts and rewrites "127.1").
struct UrlComponents {
    QString scheme;              // as written, without ":"
    std::optional<QString> user; // present (possibly empty) when the authority holds "@"
    std::optional<QString> password;
    std::optional<QString> host; // present when the text has "//"; an IPv6 literal keeps its brackets
    std::optional<QString> port; // the digits after the host's ":", possibly empty
    QString path;
    std::optional<QString> query;    // present (possibly empty) after a "?"
    std::optional<QString> fragment; // present (possibly empty) after a "#"

    bool operator==(const UrlComponents &) const = default;

    // Splits an absolute URL text. No value when the text is not one: no scheme, a character that no URL
    // may hold unencoded (blanks, controls, non-ASCII, "<", ">", '"', "\", "^", "`", "{", "|", "}"), a
    // bad percent escape, a port that is not digits or an ill-formed bracketed host.
    static std::optional<UrlComponents> split(QStringView text);

    // True for "localhost", any "*.localhost", "::1", "[::1]" and a canonical dotted IPv4 address
    // 127.x.y.z (four decimal pieces 0-255 without leading zeros). Expects the host lower-cased.
    static bool isLoopbackHost(QStringView lowerHost);
};

} // namespace ZuzodozizOrir
