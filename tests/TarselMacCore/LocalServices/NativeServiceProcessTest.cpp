// The platform side of the service supervisor: real child processes started with exactly their launch's
// environment and folder, waited for with time-outs, stopped by signal; and the health probe against a
// loopback HTTP server (redirects, silence, bodies that are and are not health records).
#include "TarselMacCore/LocalServices/NativeServiceProcess.h"
#include "TarselMacCore/LocalServices/NativeServiceHealthProbe.h"
#include "support/FreePorts.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using Observation = NativeServiceHealthObservation;

namespace {

std::shared_ptr<NativeServiceChild> shell(const QString &script, QMap<QString, QString> environment = {},
                                          std::optional<QString> folder = std::nullopt)
{
    SystemNativeServiceProcessFactory factory;
    return factory.launch(NativeServiceLaunchSpec::make(QStringLiteral("/bin/sh"),
                                                        {QStringLiteral("-c"), script},
                                                        std::move(environment), std::move(folder)));
}

bool waitFor(const std::shared_ptr<NativeServiceChild> &child, double timeout, qint64 *elapsedMs = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const bool exited = runTask(child->waitForExit(timeout));
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    return exited;
}

TEST(NativeServiceProcess, TheChildGetsExactlyItsEnvironmentFolderAndNoInput)
{
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("seen"));
    // The shell's own start-up environment as the kernel handed it over, the folder, and what input gave.
    const auto child =
        shell(QStringLiteral("tr '\\000' '\\n' < /proc/$$/environ > \"$OUT\"; pwd >> \"$OUT\"; "
                             "cat >> \"$OUT\"; echo end >> \"$OUT\""),
              {{QStringLiteral("OUT"), out}, {QStringLiteral("TARSEL_ONLY"), QStringLiteral("a b=c")}},
              folder.path());
    EXPECT_GT(child->processIdentifier(), 0);
    ASSERT_TRUE(waitFor(child, 5));
    EXPECT_FALSE(child->isRunning());
    QFile seen(out);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(seen.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{u"OUT="_qs + out, u"TARSEL_ONLY=a b=c"_qs, folder.path(), u"end"_qs}))
        << "nothing inherited, and input at its end at once";

    SystemNativeServiceProcessFactory factory;
    EXPECT_THROW(factory.launch(NativeServiceLaunchSpec::make(QStringLiteral("/nonexistent/node"), {}, {},
                                                              std::nullopt)),
                 std::exception);
}

TEST(NativeServiceProcess, WaitsEndAtTheExitOrTheirOwnTimeOut)
{
    const auto child = shell(QStringLiteral("sleep 1"));
    ASSERT_TRUE(child->isRunning());
    // A negative time-out on a running child: false almost at once.
    qint64 elapsed = 0;
    EXPECT_FALSE(waitFor(child, -1, &elapsed));
    EXPECT_LT(elapsed, 500);

    // Two waiters at once: both see the exit after about a second, not after their five.
    auto first = std::make_shared<std::optional<bool>>();
    auto second = std::make_shared<std::optional<bool>>();
    const auto keep = [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> into) -> QCoro::Task<> {
        *into = co_await std::move(task);
    };
    QElapsedTimer timer;
    timer.start();
    keep(child->waitForExit(5), first);
    keep(child->waitForExit(0.2), second);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }, std::chrono::seconds(8)));
    EXPECT_EQ(*first, true);
    EXPECT_EQ(*second, false) << "the short wait ended first, by its own time-out";
    EXPECT_GE(timer.elapsed(), 700);
    EXPECT_LT(timer.elapsed(), 3000);
    // Already exited: true without waiting; stop requests do nothing.
    EXPECT_TRUE(waitFor(child, 5, &elapsed));
    EXPECT_LT(elapsed, 100);
    child->requestGracefulStop();
    child->escalateStop();
    EXPECT_FALSE(child->isRunning());
}

TEST(NativeServiceProcess, APoliteStopThatIsIgnoredIsFollowedByForce)
{
    const auto polite = shell(QStringLiteral("sleep 30"));
    polite->requestGracefulStop();
    EXPECT_TRUE(waitFor(polite, 5));

    QTemporaryDir folder;
    const QString ready = folder.filePath(QStringLiteral("ready"));
    const auto stubborn =
        shell(QStringLiteral("trap '' TERM; touch \"$READY\"; while :; do sleep 0.05; done"),
              {{QStringLiteral("READY"), ready}});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); }));
    stubborn->requestGracefulStop();
    EXPECT_FALSE(waitFor(stubborn, 0.3));
    EXPECT_TRUE(stubborn->isRunning());
    stubborn->escalateStop();
    EXPECT_TRUE(waitFor(stubborn, 5));
}

TEST(NativeServiceHealthProbe, ReadsTheBodyAsAHealthRecordOrNone)
{
    struct Case {
        const char *body;
        std::optional<NativeServiceHealth> health;
    };
    const Case cases[] = {
        {R"({"app":"tarsel","pid":4242,"static":true,"extra":1})",
         NativeServiceHealth{u"tarsel"_qs, 4242, true}},
        {R"({"app":"tarsel"})", NativeServiceHealth{u"tarsel"_qs, {}, {}}},
        {R"({"app":null,"pid":null,"static":null})", NativeServiceHealth{}},
        {R"({"pid":-3})", NativeServiceHealth{{}, -3, {}}},
        {R"({"app":"tarsel","pid":"4242","static":true})", std::nullopt},
        {R"({"app":"tarsel","pid":4242,"static":1})", std::nullopt},
        {R"({"pid":2147483648})", std::nullopt},
        {R"({"pid":12.5})", std::nullopt},
        {R"({"app":7})", std::nullopt},
        {R"(["tarsel"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(NetworkNativeServiceHealthProbe::healthFromBody(c.body), c.health);
    }
}

TEST(NativeServiceHealthProbe, AnyHttpAnswerIsAResponseAndNothingElseIs)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    NetworkNativeServiceHealthProbe probe;
    const auto observe = [&] { return runTask(probe.observeHealth(server.url(u"/api/health"_qs), {})); };

    server.enqueue(ScriptedReply::json(200, R"({"app":"tarsel","pid":7,"static":true})")
                       .header("Set-Cookie", "tracking=1"));
    EXPECT_EQ(observe(), Observation::response(200, NativeServiceHealth{u"tarsel"_qs, 7, true}));
    // The body is read whatever the status.
    server.enqueue(ScriptedReply::json(503, R"({"app":"tarsel"})"));
    EXPECT_EQ(observe(), Observation::response(503, NativeServiceHealth{u"tarsel"_qs, {}, {}}));
    // A redirect is answered as it came and never followed; no cookie was kept from before.
    server.enqueue(ScriptedReply::redirect(302, "/elsewhere"));
    const int before = server.requestCount();
    EXPECT_EQ(observe().statusCode, 302);
    EXPECT_EQ(server.requestCount(), before + 1);
    EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));
    // A connection that stays silent for more than a second, and a port nobody listens on.
    ScriptedReply silent = ScriptedReply::json(200, R"({"app":"tarsel"})");
    silent.headDelayMs = 2500;
    server.enqueue(silent);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(observe(), Observation::unreachable());
    EXPECT_LT(timer.elapsed(), 2400);
    const quint16 closedPort = TestSupport::freePort();
    EXPECT_EQ(runTask(probe.observeHealth(QUrl(u"http://127.0.0.1:%1/api/health"_qs.arg(closedPort)), {})),
              Observation::unreachable());

    // A cancelled observation ends as unreachable.
    ScriptedReply held = ScriptedReply::json(200, "{}");
    held.headDelayMs = 900;
    server.enqueue(held);
    ZuzodozizOrir::CancellationToken token;
    QTimer::singleShot(100, [token] { token.cancel(); });
    EXPECT_EQ(runTask(probe.observeHealth(server.url(u"/api/health"_qs), token)), Observation::unreachable());
}

} // namespace
