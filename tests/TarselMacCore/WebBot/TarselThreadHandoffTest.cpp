// One place of the web bot as a route, an address and a hand-off's user info.
#include "TarselMacCore/WebBot/TarselThreadHandoff.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Handoff = TarselThreadHandoff;

namespace {

// Gives targets a short text so that a failed comparison prints something readable. An empty
// optional becomes "none"; whatever is neither an agent nor a task is reported as home, so a
// further kind of target would need its own branch here.
std::string describe(const std::optional<Handoff::Target> &target)
{
    if (!target)
        return "none";
    if (const auto *agent = std::get_if<Handoff::Agent>(&*target))
        return "agent " + agent->botId.toStdString();
    if (const auto *task = std::get_if<Handoff::Task>(&*target))
        return "task " + task->taskId.toStdString();
    return "home";
}

} // namespace

TEST(TarselThreadHandoff, ValidIds)
{
    // 128 characters is the longest id that is valid; the case with one more must fail.
    const QString longest(128, u'a');
    // Letters and digits of ASCII, dot, dash, colon and underscore are taken. A single dot is a
    // valid id, but two in a row are refused wherever they stand. Ids are judged as given, without
    // decoding, so a%2Fb fails on its percent sign.
    const struct {
        QString id;
        bool valid;
    } cases[] = {
        {"b1", true},   {"t-1.2:x_Y", true}, {longest, true}, {longest + u'a', false},
        {"", false},    {"a..b", false},     {"..", false},   {"a b", false},
        {"a/b", false}, {"a%2Fb", false},    {"é", false},    {".", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Handoff::validId(c.id), c.valid) << c.id.toStdString();
}

TEST(TarselThreadHandoff, RoutesAddressesAndUserInfo)
{
    // The route starts with /app/bot, while the web address on the app host drops the /app part:
    // /app/bot/task/t-1 becomes /bot/task/t-1 there.
    const struct {
        Handoff::Target target;
        QString route;
        QString webURL;
    } cases[] = {
        {Handoff::Agent{"b1"}, "/app/bot/agents/b1", "https://app.tarsel.example/bot/agents/b1"},
        {Handoff::Task{"t-1"}, "/app/bot/task/t-1", "https://app.tarsel.example/bot/task/t-1"},
        {Handoff::Home{}, "/app/bot", "https://app.tarsel.example/bot"},
    };
    for (const auto &c : cases) {
        const Handoff handoff(c.target, std::nullopt, "Tarsel");
        EXPECT_EQ(handoff.route(), c.route);
        EXPECT_EQ(handoff.webURL().toString(), c.webURL);
        // A hand-off without thread id carries only its route, and reads back as itself.
        EXPECT_EQ(handoff.userInfo(), (QVariantMap{{"route", c.route}}));
        // The page address is left out, so the target has to come from the route alone.
        EXPECT_EQ(Handoff::fromUserInfo(handoff.userInfo(), std::nullopt), handoff);
    }
    // With a thread id the user info gains a second key, and both survive the way back.
    const Handoff threaded(Handoff::Task{"t1"}, QString("thread_9"), "Tarsel");
    EXPECT_EQ(threaded.userInfo(), (QVariantMap{{"route", "/app/bot/task/t1"}, {"threadId", "thread_9"}}));
    EXPECT_EQ(Handoff::fromUserInfo(threaded.userInfo(), std::nullopt), threaded);
    // The constructor drops a thread id that breaks the id rule and keeps the target, so a bad
    // thread never costs the place.
    EXPECT_EQ(Handoff(Handoff::Home{}, QString("a b"), "Tarsel").threadId, std::nullopt);
}

TEST(TarselThreadHandoff, TargetsOfRoutes)
{
    // Both /bot and /app/bot are accepted as a start, and only as whole segments, so /botx is
    // none. Empty segments are skipped: /bot//task//t1/ reads as task t1. A single further
    // segment, known or not, means home. Two need a known kind and a valid id, and a third makes
    // the route unknown, so /bot/agents/b1/extra does not fall back to b1.
    const struct {
        QString route;
        std::string expected;
    } cases[] = {
        {"/bot", "home"},
        {"/app/bot", "home"},
        {"/bot/", "home"},
        {"/bot/agents", "home"},
        {"/bot/anything", "home"},
        {"/app/bot/agents/b1", "agent b1"},
        {"/bot/agents/b1", "agent b1"},
        {"/bot/task/t-1.2:x", "task t-1.2:x"},
        {"/bot//task//t1/", "task t1"},
        {"/bot/agents/a..b", "none"},
        {"/bot/agents/" + QString(129, u'x'), "none"},
        {"/bot/agents/b1/extra", "none"},
        {"/bot/people/b1", "none"},
        {"/botx", "none"},
        {"/app/botx", "none"},
        {"bot", "none"},
        {"/other/bot", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(Handoff::targetOfRoute(c.route)), c.expected) << c.route.toStdString();
}

TEST(TarselThreadHandoff, TargetsOfAddresses)
{
    const struct {
        QString url;
        std::string expected;
    } cases[] = {
        {"https://app.tarsel.example/bot/task/t1", "task t1"},
        {"https://app.tarsel.example/app/bot/task/t1", "task t1"},
        {"https://APP.Tarsel.example/bot", "home"},
        {"https://tarsel.example/bot/task/t1", "none"},
        {"https://tarsel.example/app/bot/task/t1", "task t1"},
        {"https://WWW.tarsel.example/app/bot/agents/b2", "agent b2"},
        {"https://www.tarsel.example/bot", "none"},
        {"http://app.tarsel.example/bot/task/t1", "none"},
        {"http://tarsel.example/app/bot", "none"},
        {"HTTPS://app.tarsel.example/bot", "home"},
        {"https://elsewhere.test/app/bot", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(Handoff::targetOfURL(QUrl(c.url))), c.expected) << c.url.toStdString();
}

TEST(TarselThreadHandoff, IncomingActivities)
{
    // The fallback points to task t9, a place none of the routes below names, so the result shows
    // which of the two sources was used.
    const QUrl page("https://app.tarsel.example/bot/task/t9");
    const QString longest(128, u'z');
    // The place and the thread id are judged apart. The place comes from the route if it is
    // recognised, otherwise from the page. The thread id is taken from the user info in both
    // cases, so th1 ends up with task t9. A bad thread id is dropped alone, whereas without any
    // recognised place there is no hand-off.
    const struct {
        const char *name;
        std::optional<QVariantMap> userInfo;
        std::optional<QUrl> webpageURL;
        std::optional<Handoff> expected;
    } cases[] = {
        {"a recognised route wins over the page", QVariantMap{{"route", "/app/bot/agents/b1"}}, page,
         Handoff(Handoff::Agent{"b1"}, std::nullopt, "Tarsel")},
        {"an unknown route falls back to the page", QVariantMap{{"route", "/nowhere"}, {"threadId", "th1"}},
         page, Handoff(Handoff::Task{"t9"}, QString("th1"), "Tarsel")},
        {"a route that is not text falls back to the page", QVariantMap{{"route", 42}}, page,
         Handoff(Handoff::Task{"t9"}, std::nullopt, "Tarsel")},
        {"a thread id with a space is dropped", QVariantMap{{"route", "/bot"}, {"threadId", "a b"}},
         std::nullopt, Handoff(Handoff::Home{}, std::nullopt, "Tarsel")},
        {"a thread id that is not text is dropped", QVariantMap{{"route", "/bot"}, {"threadId", 7}},
         std::nullopt, Handoff(Handoff::Home{}, std::nullopt, "Tarsel")},
        {"128 characters stay", QVariantMap{{"route", "/bot"}, {"threadId", longest}}, std::nullopt,
         Handoff(Handoff::Home{}, longest, "Tarsel")},
        {"129 characters go", QVariantMap{{"route", "/bot"}, {"threadId", QString(longest + u'z')}},
         std::nullopt, Handoff(Handoff::Home{}, std::nullopt, "Tarsel")},
        {"only a page", std::nullopt, page, Handoff(Handoff::Task{"t9"}, std::nullopt, "Tarsel")},
        {"neither recognised", QVariantMap{{"route", "/nowhere"}}, QUrl("http://app.tarsel.example/bot"),
         std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Handoff::fromUserInfo(c.userInfo, c.webpageURL), c.expected) << c.name;
}

TEST(TarselThreadHandoff, ForWebPath)
{
    EXPECT_EQ(Handoff::forWebPath(QString("/app/bot/agents/b1")),
              Handoff(Handoff::Agent{"b1"}, std::nullopt, "Tarsel"));
    // Unlike the readers above, this one has no empty result: a path it does not know, or none at
    // all, leads home.
    EXPECT_EQ(Handoff::forWebPath(QString("/settings")).target, Handoff::Target(Handoff::Home{}));
    EXPECT_EQ(Handoff::forWebPath(std::nullopt).target, Handoff::Target(Handoff::Home{}));
}

TEST(TarselThreadHandoff, AppLinksGoOutInTheHandoffsFormAndComeBackTheSame)
{
    const Handoff agent(Handoff::Agent{"b1"}, QString("t-1.2:x"), "Tarsel");
    // Slashes in the route and the colon in the thread id are written as they are, not
    // percent-encoded. The comparison is on the exact text, so a change of encoding shows here
    // even if the link could still be read.
    EXPECT_EQ(agent.appLink(), "tarsel://thread?route=/app/bot/agents/b1&threadId=t-1.2:x");
    EXPECT_EQ(Handoff(Handoff::Home{}, std::nullopt, "Tarsel").appLink(), "tarsel://thread?route=/app/bot");
    // The three samples cover an agent with a thread, a task without one, and home with a thread
    // id of the full 128 characters.
    for (const Handoff &handoff : {agent, Handoff(Handoff::Task{"t9"}, std::nullopt, "Tarsel"),
                                   Handoff(Handoff::Home{}, QString(128, u'z'), "Tarsel")})
        EXPECT_EQ(Handoff::fromAppLink(handoff.appLink()), handoff) << handoff.appLink().toStdString();
}

TEST(TarselThreadHandoff, AppLinksFromOutsideAreJudgedAsReceived)
{
    // The two outcomes differ only in the thread id, which tells a link that lost its thread from
    // one that was refused.
    const std::optional<Handoff> agentOnly = Handoff(Handoff::Agent{"b1"}, std::nullopt, "Tarsel");
    const std::optional<Handoff> agentInThread = Handoff(Handoff::Agent{"b1"}, QString("t1"), "Tarsel");
    // Scheme and host match in any case, a lone slash as path is allowed, the keys may come in any
    // order, and an unknown key such as later is ignored. Values are decoded before they are
    // judged: b1%2Fx turns into two segments and the route fails. The last case carries a raw
    // character outside ASCII, and that refuses the whole link, while an encoded zero byte in the
    // thread id costs only the thread.
    const struct {
        const char *link;
        std::optional<Handoff> expected;
    } cases[] = {
        {"TARSEL://Thread/?route=%2Fapp%2Fbot%2Fagents%2Fb1&threadId=t1", agentInThread},
        {"tarsel://thread?threadId=t1&route=/bot/agents/b1&later=1", agentInThread},
        // The thread id goes through the id rule once decoded; the place is still handed over.
        {"tarsel://thread?route=/bot/agents/b1&threadId=..%2Fetc", agentOnly},
        {"tarsel://thread?route=/bot/agents/b1&threadId=a+b", agentOnly},
        {"tarsel://thread?route=/bot/agents/b1&threadId=t%00", agentOnly},
        {"tarsel://thread?route=/bot/agents/b1&threadId=", agentOnly},
        // So does the route's id, and a route is what a hand-off needs.
        {"tarsel://thread?route=/bot/agents/a%2E%2Eb&threadId=t1", std::nullopt},
        {"tarsel://thread?route=/bot/agents/b1%2Fx&threadId=t1", std::nullopt},
        {"tarsel://thread?threadId=t1", std::nullopt},
        {"tarsel://thread", std::nullopt},
        // One value per key, no path, no fragment, only this scheme and host.
        {"tarsel://thread?route=/bot&route=/bot/agents/b1", std::nullopt},
        {"tarsel://thread?route=/bot&threadId=t1&threadId=t2", std::nullopt},
        {"tarsel://thread/app/bot?threadId=t1", std::nullopt},
        {"tarsel://thread?route=/bot#threadId=t1", std::nullopt},
        {"tarsel://threads?route=/bot", std::nullopt},
        {"tarsel://link?route=/bot", std::nullopt},
        {"tarsel-native://thread?route=/bot", std::nullopt},
        {"https://thread?route=/bot", std::nullopt},
        {"tarsel://thread?route=/bot&threadId=t\xc3\xa9", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Handoff::fromAppLink(QString::fromUtf8(c.link)), c.expected) << c.link;
    // An unknown key alone does no harm, as later=1 shows above, so it is the length of this link,
    // 2077 characters, that gets it refused.
    const QString tooLong = QStringLiteral("tarsel://thread?route=/bot&x=") + QString(2048, u'a');
    EXPECT_FALSE(Handoff::fromAppLink(tooLong));
}
