#include "ZuzodozizOrir/Models/CloudDesktopSession.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

CloudDesktopSession CloudDesktopSession::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    const QString text = Json::required<QString>(value, "joinUrl");
    const QUrl url(text, QUrl::StrictMode);
    // QUrl lower-cases the scheme itself, so "HTTPS://" passes and is kept as parsed.
    if (text.isEmpty() || !url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty())
        throw DecodingError::dataCorrupted(QStringLiteral("Cloud desktop URL must be HTTPS"))
            .prependingKey("joinUrl");
    return CloudDesktopSession(url);
}

} // namespace ZuzodozizOrir
