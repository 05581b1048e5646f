#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>
#include <variant>

namespace TarselMacCore {

// One place in the hosted web bot (its home, one agent, or one task) in the three forms it travels in: a
// hand-off between devices, a route inside the embedded web view, and an address of the web application.
// Linux has no service that continues a user's activity on another device: here a hand-off travels as a
// link of the application's own scheme, "tarsel://thread?route=...&threadId=...", whose query items are
// the hand-off's user info, so the forms agree with the other devices'.
struct TarselThreadHandoff {
    struct Agent {
        QString botId;
        bool operator==(const Agent &) const = default;
    };
    struct Task {
        QString taskId;
        bool operator==(const Task &) const = default;
    };
    struct Home {
        bool operator==(const Home &) const = default;
    };
    using Target = std::variant<Agent, Task, Home>;

    // The hand-off's activity type.
    static inline const QString activityType = QStringLiteral("com.tarsel.thread");
    static inline const QString botPath = QStringLiteral("/app/bot");
    // Every hand-off this application makes carries this title.
    static inline const QString defaultTitle = QStringLiteral("Tarsel");
    // The host of the hosted web application.
    static QString webHost();

    Target target;
    // Always a valid id, or nothing.
    std::optional<QString> threadId;
    QString title;

    // A thread id that is not a valid id is dropped.
    TarselThreadHandoff(Target target, std::optional<QString> threadId, QString title);
    bool operator==(const TarselThreadHandoff &) const = default;

    // 1 to 128 ASCII letters, digits, "-", "_", "." or ":", without "..": safe as a path segment.
    static bool validId(const QString &id);

    // "/app/bot/agents/<id>", "/app/bot/task/<id>" or "/app/bot".
    QString route() const;
    // The target on the web application's own host, where paths start at "/bot".
    QUrl webURL() const;
    // "route", and "threadId" when there is one.
    QVariantMap userInfo() const;

    // An incoming hand-off: a recognised text "route" wins over the web page's address; a "threadId"
    // that is not text or not a valid id is dropped. Nothing when neither names a place.
    static std::optional<TarselThreadHandoff> fromUserInfo(const std::optional<QVariantMap> &userInfo,
                                                           const std::optional<QUrl> &webpageURL);
    // The place a web path (under "/bot" or "/app/bot") names.
    static std::optional<Target> targetOfRoute(const QString &route);
    // The place an https address of the web application names: on its own host both path forms count, on
    // the service's bare and www hosts only paths under "/app/".
    static std::optional<Target> targetOfURL(const QUrl &url);
    // The hand-off of a web path; an unknown path or none gives the home page.
    static TarselThreadHandoff forWebPath(const std::optional<QString> &path);

    // "tarsel://thread?route=<route>" and "&threadId=<id>" when there is one.
    QString appLink() const;
    // Whether a URL handed to the application is a hand-off link at all (scheme and host only, in any
    // letter case); it may still name no place.
    static bool isAppLink(QStringView text);
    // The hand-off a link from outside names, judged on the text as received: of the application's scheme
    // and its "thread" host, no path, no fragment, each query item at most once, percent-decoded and then
    // read as user info (so the route and the thread id go through the id rule). Nothing otherwise.
    static std::optional<TarselThreadHandoff> fromAppLink(QStringView text);
};

} // namespace TarselMacCore
