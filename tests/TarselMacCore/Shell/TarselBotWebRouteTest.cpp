// The web bot's address and the navigation rules of its view.
#include "TarselMacCore/Shell/TarselBotWebRoute.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
namespace Route = TarselMacCore::TarselBotWebRoute;
using Decision = Route::Decision;

// Runs fixed tables of inputs through Route::url, Route::decide and Route::appHost and compares
// each result with a literal expected value. The address table covers how origin, look, inset and
// route combine into one URL, and which origins give no URL. The navigation table then shows what
// becomes of a link when the view belongs to a given origin. Both meet in the host mapping:
// tarsel.example becomes app.tarsel.example when an address is built, and that mapped host is the
// one navigation allows.
TEST(TarselBotWebRoute, Addresses)
{
    const QString local = "http://127.0.0.1:8799";
    // The solid and inset values count only together with glass: with glass false, solid true and
    // inset 84, the expected address has no query. With all three set the order is fixed as host,
    // solid, inset, because whole strings are compared. A route is kept only at or below /app/bot;
    // /app/botx, a path with ".." and /other fall back to /app/bot.
    const struct {
        QString origin;
        bool glass;
        bool solid;
        std::optional<int> inset;
        std::optional<QString> route;
        std::optional<QString> expected;
    } cases[] = {
        {local, true, false, 84, std::nullopt,
         QString("http://127.0.0.1:8799/app/bot?host=mac-glass&inset=84")},
        {local, true, true, 84, std::nullopt,
         QString("http://127.0.0.1:8799/app/bot?host=mac-glass&solid=1&inset=84")},
        {local, true, false, std::nullopt, std::nullopt,
         QString("http://127.0.0.1:8799/app/bot?host=mac-glass")},
        {local, false, true, 84, QString("/app/bot/task/abc"),
         QString("http://127.0.0.1:8799/app/bot/task/abc")},
        {local, true, false, 84, QString("/app/bot/task/abc"),
         QString("http://127.0.0.1:8799/app/bot/task/abc?host=mac-glass&inset=84")},
        {local, false, false, std::nullopt, QString("/app/bot"), QString("http://127.0.0.1:8799/app/bot")},
        {local, false, false, std::nullopt, QString("/app/botx"), QString("http://127.0.0.1:8799/app/bot")},
        {local, false, false, std::nullopt, QString("/app/bot/../settings"),
         QString("http://127.0.0.1:8799/app/bot")},
        {local, false, false, std::nullopt, QString("/other"), QString("http://127.0.0.1:8799/app/bot")},
        // The service's own domain moves to its web application's host, without port and "/app".
        {"https://tarsel.example:8443", false, false, std::nullopt, std::nullopt,
         QString("https://app.tarsel.example/bot")},
        {"https://WWW.tarsel.example", false, false, std::nullopt, QString("/app/bot/task/abc"),
         QString("https://app.tarsel.example/bot/task/abc")},
        {"http://tarsel.example:8080", false, false, std::nullopt, std::nullopt,
         QString("http://tarsel.example:8080/app/bot")},
        // What the origin carries beyond its host is dropped.
        {"https://host.test/some/path?q=1#frag", true, false, std::nullopt, std::nullopt,
         QString("https://host.test/app/bot?host=mac-glass")},
        {"https://host.test/p?q=1#f", false, false, std::nullopt, std::nullopt,
         QString("https://host.test/app/bot")},
        {"ftp://host.test", false, false, std::nullopt, std::nullopt, std::nullopt},
        {"https://", false, false, std::nullopt, std::nullopt, std::nullopt},
        {"no url at all", false, false, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QUrl> url = Route::url(c.origin, c.glass, c.solid, c.inset, c.route);
        // Names the origin and route in each failure reported further down in this pass, since the
        // address comparison has no message of its own.
        SCOPED_TRACE(c.origin.toStdString() + " " + c.route.value_or("-").toStdString());
        // ASSERT leaves the test on a mismatch, so the expected value below is dereferenced only
        // when it exists; the remaining rows are then not run.
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << (url ? url->toString().toStdString() : "none");
        if (url)
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.expected);
    }
}

TEST(TarselBotWebRoute, NavigationDecisions)
{
    const QString local = "http://127.0.0.1:8799";
    const QString hosted = "https://tarsel.example";
    const struct {
        QString url;
        QString origin;
        Decision decision;
    } cases[] = {
        {"about:blank", local, Decision::allow},
        {"data:text/plain,hi", local, Decision::allow},
        {"blob:http://127.0.0.1:8799/abc", local, Decision::allow},
        {"http://127.0.0.1:8799/app/bot/task/1", local, Decision::allow},
        {"HTTP://127.0.0.1:8799/x", local, Decision::allow},
        {"http://127.0.0.1/x", local, Decision::openExternally},
        {"https://127.0.0.1:8799/x", local, Decision::openExternally},
        {"mailto:someone@example.com", local, Decision::openExternally},
        {"tel:+123", local, Decision::cancel},
        {"file:///etc/passwd", local, Decision::cancel},
        {"https://app.tarsel.example/bot", hosted, Decision::allow},
        {"https://App.Tarsel.Example:443/bot", hosted, Decision::allow},
        {"http://app.tarsel.example/bot", hosted, Decision::openExternally},
        {"https://elsewhere.test/", hosted, Decision::openExternally},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Route::decide(QUrl(c.url), c.origin), c.decision) << c.url.toStdString();
    // An origin that yields no address cancels even a plain http link, which would otherwise be
    // allowed or opened externally.
    EXPECT_EQ(Route::decide(QUrl("http://127.0.0.1:8799/x"), "not a url at all"), Decision::cancel);
    // The www prefix and the capitals both go before "app." is put in front; an unrelated host
    // comes back unchanged.
    EXPECT_EQ(Route::appHost("WWW.tarsel.example"), "app.tarsel.example");
    EXPECT_EQ(Route::appHost("other.test"), "other.test");
}
