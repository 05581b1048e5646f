#pragma once

#include <QString>
#include <QStringView>

namespace TarselMacCore {

// The one way an id enters a request path. Every request of the transport carries the session cookie,
// so an id must never retarget it: an id that fails its family's rule, is "." or "..", or holds "/",
// "?" or "#" is refused with `unreadable` before anything is built or sent.
//   ApiPath("/api/bots").id(botId).then("memory").text() == "/api/bots/<botId>/memory"
class ApiPath {
public:
    enum class IdFamily {
        composer, // teammates, rooms, threads: the composer id rule (A-Z a-z 0-9 "_" "-", 1-128 bytes)
        segment,  // any other id: one non-empty path segment; the request builder percent-encodes it
    };

    explicit ApiPath(QStringView fixedPrefix)
        : m_path(fixedPrefix.toString())
    {
    }

    // Appends "/" and the id; throws TarselTransportError::unreadable when the id is refused.
    ApiPath &id(QStringView id, IdFamily family = IdFamily::composer);
    // Appends "/" and the id percent-encoded as UTF-8, only the unreserved characters of RFC 3986 left
    // as they are (":" becomes "%3A"), after the same refusals as `id`. From then on the path is
    // encoded: the request builder takes it as it stands, and every later `id` is encoded the same way.
    ApiPath &encodedId(QStringView id, IdFamily family = IdFamily::segment);
    // Appends "/" and a fixed segment of the caller's own.
    ApiPath &then(QStringView fixedSegment);

    const QString &text() const { return m_path; }
    // Whether `text` is already percent-encoded (see `encodedId`).
    bool isEncoded() const { return m_encoded; }

    // Whether an id may stand as one path segment under its family's rule.
    static bool acceptable(QStringView id, IdFamily family);

private:
    QString m_path;
    bool m_encoded = false;
};

} // namespace TarselMacCore
