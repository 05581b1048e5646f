// The web bot view's rules that need no view: navigations by frame, failing answers, the cookie and the
// scripts about this application.
#include "TarselMacCore/WebBot/TarselBotWebPolicy.h"

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using TarselBotWebPolicy::Frame;
using Decision = TarselBotWebRoute::Decision;

TEST(TarselBotWebPolicy, MadeUpPagesNeverReplaceTheWindowsPage)
{
    // The application's own origin, without a path. Web addresses are measured against it.
    const QString local = "http://127.0.0.1:8799";
    // The frame decides for data: and blob: pages: they may fill a sub-frame but neither the main
    // frame nor a new window, even when a blob address names the local origin. The scheme is
    // matched in any case. A web address of another origin goes outside, from a sub-frame too,
    // while about:blank and the own origin load in place. A scheme such as tel: is cancelled, not
    // passed on.
    const struct {
        QString url;
        Frame frame;
        Decision decision;
    } cases[] = {
        {"data:text/html,<h1>hi</h1>", Frame::main, Decision::cancel},
        {"DATA:text/html,x", Frame::main, Decision::cancel},
        {"blob:http://127.0.0.1:8799/0b1d", Frame::main, Decision::cancel},
        {"data:text/html,x", Frame::newWindow, Decision::cancel},
        {"blob:http://127.0.0.1:8799/0b1d", Frame::newWindow, Decision::cancel},
        {"data:text/html,x", Frame::sub, Decision::allow},
        {"blob:http://127.0.0.1:8799/0b1d", Frame::sub, Decision::allow},
        {"about:blank", Frame::main, Decision::allow},
        {"about:blank", Frame::newWindow, Decision::allow},
        {"http://127.0.0.1:8799/app/bot/task/1", Frame::main, Decision::allow},
        {"http://127.0.0.1:8799/app/bot/task/1", Frame::newWindow, Decision::allow},
        {"https://elsewhere.test/", Frame::main, Decision::openExternally},
        {"https://elsewhere.test/", Frame::sub, Decision::openExternally},
        {"tel:+123", Frame::main, Decision::cancel},
    };
    // The message carries the frame because the same address occurs with several frames and
    // different decisions.
    for (const auto &c : cases)
        EXPECT_EQ(TarselBotWebPolicy::decide(QUrl(c.url), local, c.frame), c.decision)
            << c.url.toStdString() << " frame " << int(c.frame);
}

TEST(TarselBotWebPolicy, FailingAnswers)
{
    // Failures begin at 400, so 399 still counts as an answer to show. 404 has a sentence of its
    // own; the other failing codes are just named by number.
    const struct {
        int status;
        std::optional<QString> sentence;
    } cases[] = {
        {200, std::nullopt},
        {304, std::nullopt},
        {399, std::nullopt},
        {400, QString("The server answered 400.")},
        {404, QString("This server doesn't have Tarsel Bot yet (/app/bot returned 404).")},
        {500, QString("The server answered 500.")},
        {503, QString("The server answered 503.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TarselBotWebPolicy::failureForStatus(c.status), c.sentence) << c.status;
}

TEST(TarselBotWebPolicy, SessionCookie)
{
    ZerezuvAccount account{"https://tarsel.example", "__Secure-better-auth.session_token", "tok=en.sig",
                           "u1"};
    // The cookie's domain comes from the page that is opened, not from the account: the account
    // says tarsel.example, the cookie app.tarsel.example. The Secure mark matters here, as
    // browsers refuse a name starting with __Secure- without it.
    const auto hosted = TarselBotWebPolicy::sessionCookie(account, QUrl("https://app.tarsel.example/bot"));
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->name(), "__Secure-better-auth.session_token");
    EXPECT_EQ(hosted->value(), "tok=en.sig");
    EXPECT_EQ(hosted->domain(), "app.tarsel.example");
    EXPECT_EQ(hosted->path(), "/");
    EXPECT_TRUE(hosted->isHttpOnly());
    EXPECT_TRUE(hosted->isSecure());

    account = {"http://127.0.0.1:8799", "better-auth.session_token", "abc", std::nullopt};
    // Over plain http the cookie is not marked Secure, but scripts of the page are still kept from
    // it by HttpOnly.
    const auto local = TarselBotWebPolicy::sessionCookie(account, QUrl("http://127.0.0.1:8799/app/bot"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->domain(), "127.0.0.1");
    EXPECT_TRUE(local->isHttpOnly());
    EXPECT_FALSE(local->isSecure());

    // An address without a host leaves no domain to set the cookie for.
    EXPECT_FALSE(TarselBotWebPolicy::sessionCookie(account, QUrl("about:blank")));
    // These characters would change the meaning of a cookie header: a semicolon ends the value and
    // a line break begins another header. The length 3 keeps the zero byte inside the text;
    // without it the text would end after "a" and be a harmless value.
    for (const QString &value :
         {QString("a;b"), QString("a\r\nSet-Cookie: x=1"), QString::fromUtf8("a\0b", 3)}) {
        account.cookieValue = value;
        EXPECT_FALSE(TarselBotWebPolicy::sessionCookie(account, QUrl("http://127.0.0.1:8799/app/bot")))
            << value.toStdString();
    }
}

TEST(TarselBotWebPolicy, AppInfoScriptAndIdentity)
{
    // The arguments are version, then build, while the object lists its keys in alphabetical
    // order.
    EXPECT_EQ(TarselBotWebPolicy::nativeAppInfoScript("0.1.0", "42"),
              QString(R"(window.tarselNativeAppInfo = {"build":"42","version":"0.1.0"};)"));
    EXPECT_EQ(TarselBotWebPolicy::nativeAppInfoScript("1\"2", "7"),
              QString(R"(window.tarselNativeAppInfo = {"build":"7","version":"1\"2"};)"));
    // Either text being empty is enough to get no script.
    EXPECT_FALSE(TarselBotWebPolicy::nativeAppInfoScript("", "42"));
    EXPECT_FALSE(TarselBotWebPolicy::nativeAppInfoScript("0.1.0", ""));

    const ZerezuvAccount account{"http://127.0.0.1:8799", "c", "v", "u1"};
    // The parts are joined by bars, and a missing one leaves its place empty, so there are five
    // places each time. The cookie's name and value are not among them.
    EXPECT_EQ(TarselBotWebPolicy::identity(account, "r1", false, std::nullopt),
              "http://127.0.0.1:8799|u1|r1|false|");
    EXPECT_EQ(
        TarselBotWebPolicy::identity({"o", "c", "v", std::nullopt}, "r2", true, QString("/app/bot/task/t")),
        "o||r2|true|/app/bot/task/t");
}
