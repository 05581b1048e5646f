/*
 * Converts one place in the web bot between routes, web addresses, user info maps and application
 * links. Incoming forms narrow down to one reader: fromAppLink decodes the query into a map for
 * fromUserInfo, which tries the route and then the web address, and both of these end in
 * targetOfRoute. Outgoing forms all start from route(), so a change to the paths it builds must be
 * matched in targetOfRoute, or the application's own links stop being understood.
 */
#include "TarselMacCore/WebBot/TarselThreadHandoff.h"

#include "Platform/OpenedUrl.h"
#include "Platform/TarselDeployment.h"

#include <QStringList>

#include <algorithm>

namespace TarselMacCore {

namespace {

bool idCharacter(QChar c)
{
    // Comparing code units with ASCII ranges refuses accented letters and non-Latin digits, which
    // QChar::isLetterOrNumber would accept.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'_' || u == u'.' || u == u':';
}

} // namespace

QString TarselThreadHandoff::webHost()
{
    return Platform::TarselDeployment::webAppHost();
}

// A bad thread id costs the hand-off its thread, not its target. The ids inside target are taken
// as given; targetOfRoute checks the ones it reads.
TarselThreadHandoff::TarselThreadHandoff(Target target, std::optional<QString> threadId, QString title)
    : target(std::move(target))
    , threadId(threadId && validId(*threadId) ? std::move(threadId) : std::nullopt)
    , title(std::move(title))
{
}

bool TarselThreadHandoff::validId(const QString &id)
{
    // Single dots are allowed characters, so the double dot needs its own test: "a.b" passes and
    // "a..b" does not.
    if (id.isEmpty() || id.size() > 128 || id.contains(QStringLiteral("..")))
        return false;
    return std::all_of(id.begin(), id.end(), idCharacter);
}

QString TarselThreadHandoff::route() const
{
    if (const auto *agent = std::get_if<Agent>(&target))
        return botPath + QStringLiteral("/agents/") + agent->botId;
    if (const auto *task = std::get_if<Task>(&target))
        return botPath + QStringLiteral("/task/") + task->taskId;
    return botPath;
}

QUrl TarselThreadHandoff::webURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webHost());
    url.setPath(route().mid(4)); // the web application's own host serves the bot without "/app"
    return url;
}

QVariantMap TarselThreadHandoff::userInfo() const
{
    QVariantMap info{{QStringLiteral("route"), route()}};
    if (threadId)
        info.insert(QStringLiteral("threadId"), *threadId);
    return info;
}

std::optional<TarselThreadHandoff>
TarselThreadHandoff::fromUserInfo(const std::optional<QVariantMap> &userInfo,
                                  const std::optional<QUrl> &webpageURL)
{
    // Gives nothing for a missing map, a missing key or a value of another type, so a number is
    // not turned into text.
    const auto text = [&](const QString &key) -> std::optional<QString> {
        if (!userInfo)
            return std::nullopt;
        const QVariant value = userInfo->value(key);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    std::optional<Target> found;
    if (const std::optional<QString> route = text(QStringLiteral("route")))
        found = targetOfRoute(*route);
    // The page address is also tried when a route was given but named no place.
    if (!found && webpageURL)
        found = targetOfURL(*webpageURL);
    if (!found)
        return std::nullopt;
    return TarselThreadHandoff(*found, text(QStringLiteral("threadId")), defaultTitle);
}

std::optional<TarselThreadHandoff::Target> TarselThreadHandoff::targetOfRoute(const QString &route)
{
    // Four characters are cut so that the second slash stays: "/app/bot/agents/a1" becomes
    // "/bot/agents/a1".
    const QString path = route.startsWith(QStringLiteral("/app/")) ? route.mid(4) : route;
    // The slash after "/bot" keeps a path such as "/bottle" from counting as the bot.
    if (path != u"/bot" && !path.startsWith(QStringLiteral("/bot/")))
        return std::nullopt;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Empty parts are skipped, so "/bot/" has one part and "/bot/agents" two. Both lead home, as
    // does "/bot/x" with an unknown second part.
    if (parts.size() <= 2)
        return Home{};
    // A deeper path such as "/bot/agents/a1/x" is refused rather than cut short, and the id is
    // checked before it enters a target.
    if (parts.size() > 3 || !validId(parts[2]))
        return std::nullopt;
    if (parts[1] == u"agents")
        return Agent{parts[2]};
    if (parts[1] == u"task")
        return Task{parts[2]};
    return std::nullopt;
}

std::optional<TarselThreadHandoff::Target> TarselThreadHandoff::targetOfURL(const QUrl &url)
{
    if (url.scheme().toLower() != u"https")
        return std::nullopt;
    const QString host = url.host().toLower();
    const QString path = url.path();
    if (host == webHost())
        return targetOfRoute(path);
    if (host != Platform::TarselDeployment::bareDomain() && host != Platform::TarselDeployment::wwwHost())
        return std::nullopt;
    // targetOfRoute would also take a plain "/bot", so the longer prefix has to be demanded here
    // first.
    if (!path.startsWith(QStringLiteral("/app/")))
        return std::nullopt;
    return targetOfRoute(path);
}

TarselThreadHandoff TarselThreadHandoff::forWebPath(const std::optional<QString> &path)
{
    std::optional<Target> found = path ? targetOfRoute(*path) : std::nullopt;
    return TarselThreadHandoff(found.value_or(Home{}), std::nullopt, defaultTitle);
}

QString TarselThreadHandoff::appLink() const
{
    // Ids and routes hold only letters, digits and "-_.:/"; the query keeps "/" and ":" as they are.
    const auto component = [](const QString &value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value, "/:"));
    };
    QString link = Platform::TarselDeployment::appScheme() + QStringLiteral("://") +
                   Platform::TarselDeployment::threadLinkHost() + QStringLiteral("?route=") +
                   component(route());
    if (threadId)
        link += QStringLiteral("&threadId=") + component(*threadId);
    return link;
}

bool TarselThreadHandoff::isAppLink(QStringView text)
{
    return Platform::OpenedUrl::scheme(text) == Platform::TarselDeployment::appScheme() &&
           Platform::OpenedUrl::host(text) == Platform::TarselDeployment::threadLinkHost();
}

std::optional<TarselThreadHandoff> TarselThreadHandoff::fromAppLink(QStringView text)
{
    if (!Platform::OpenedUrl::isAcceptable(text) || !isAppLink(text))
        return std::nullopt;
    // After "scheme://thread" only an empty path (or "/") and a query may follow.
    QStringView rest = text.mid(text.indexOf(u':') + 3 + Platform::TarselDeployment::threadLinkHost().size());
    if (rest.startsWith(u'/'))
        rest = rest.mid(1);
    if (rest.contains(u'#'))
        return std::nullopt;
    if (!rest.isEmpty() && !rest.startsWith(u'?'))
        return std::nullopt;
    QVariantMap info;
    for (QStringView item : rest.mid(1).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        // Passes over an item without "=" (-1) and one with an empty key (0).
        if (equals <= 0)
            continue;
        const QString key = item.left(equals).toString();
        if (key != u"route" && key != u"threadId")
            continue; // items of a later form are passed over
        if (info.contains(key))
            return std::nullopt; // two values for one key: which one was meant is unknowable
        // A "+" stays a "+" (no id holds one, so it is refused below rather than read as a space).
        info.insert(key, QUrl::fromPercentEncoding(item.mid(equals + 1).toLatin1()));
    }
    // There is no page address to fall back on, so a link without a usable route gives nothing,
    // even when its threadId is valid.
    return fromUserInfo(info, std::nullopt);
}

} // namespace TarselMacCore
