#pragma once

#include <QUrl>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// Where to join a teammate's cloud desktop. Exists only with an HTTPS address that has a host: decoding
// refuses anything else with "Cloud desktop URL must be HTTPS" (at key "joinUrl"). Decoded only.
class CloudDesktopSession {
public:
    const QUrl &url() const { return m_url; }

    static CloudDesktopSession fromJson(const nlohmann::json &value);

private:
    explicit CloudDesktopSession(QUrl url)
        : m_url(std::move(url))
    {
    }

    QUrl m_url;
};

} // namespace ZuzodozizOrir
