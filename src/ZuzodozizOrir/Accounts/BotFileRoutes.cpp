#include "ZuzodozizOrir/Accounts/BotFileRoutes.h"

#include <QUrl>

namespace ZuzodozizOrir::BotFileRoutes {

QString encodedID(QStringView id)
{
    if (!id.isValidUtf16())
        return id.toString();
    // QUrl leaves exactly the unreserved characters of RFC 3986 (letters, digits, "-._~") unencoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(id.toString()));
}

QString bot(QStringView id)
{
    return status.toString() + QStringLiteral("/bots/") + encodedID(id);
}

QString resolve(QStringView id)
{
    return status.toString() + QStringLiteral("/drive/") + encodedID(id) + QStringLiteral("/resolve");
}

} // namespace ZuzodozizOrir::BotFileRoutes
