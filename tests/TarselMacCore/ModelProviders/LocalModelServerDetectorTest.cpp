// Model servers on this computer: which candidates a detector keeps, the loopback rule, reading a
// "/models" reply, whether a server is already added, and detection against fake OpenAI-format servers
// on the usual ports (Ollama 11434, LM Studio 1234, Osaurus 1337).
#include "TarselMacCore/ModelProviders/LocalModelServerDetector.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMacCore;
using namespace TestSupport;
using Kind = LocalModelServer::Kind;
using Candidate = LocalModelServerDetector::Candidate;

namespace {

// Joins the ids into a reply in the OpenAI list format. They are put in without JSON escaping, so
// an id must not hold a quote or a backslash. For "a" and "b" the list is
// {"id":"a","object":"model"},{"id":"b","object":"model"}.
QByteArray modelsBody(const QStringList &ids)
{
    QByteArray body = R"({"object":"list","data":[)";
    for (qsizetype i = 0; i < ids.size(); ++i)
        body += (i ? "," : "") + QByteArray(R"({"id":")") + ids[i].toUtf8() + R"(","object":"model"})";
    return body + "]}";
}

TEST(LocalModelServerDetector, KeepsOnlyPlainHttpLoopbackCandidatesAndClampsTheTimeOut)
{
    const QList<Candidate> given = {
        {Kind::ollama, QStringLiteral("http://127.0.0.1:11434/v1")},
        {Kind::lmStudio, QStringLiteral("https://127.0.0.1:1234/v1")},
        {Kind::osaurus, QStringLiteral("http://user@127.0.0.1:1337/v1")},
        {Kind::ollama, QStringLiteral("http://192.168.1.4:11434/v1")},
        {Kind::lmStudio, QStringLiteral("HTTP://localhost:1234/v1")},
        {Kind::osaurus, QStringLiteral("http://[::1]:1337/v1")},
        {Kind::osaurus, QStringLiteral("ftp://127.0.0.1/v1")},
    };
    const LocalModelServerDetector detector(given, 1.5);
    // The kept entries keep their order and their spelling, including the upper case scheme.
    EXPECT_EQ(detector.candidates(), (QList<Candidate>{given[0], given[4], given[5]}));
    struct Case {
        double given;
        double kept;
    };
    // The time-out is held between 0.1 and 3 seconds: 0 and -1 are raised to 0.1, 10 is lowered to
    // 3, and 1.5 passes through.
    for (const Case c :
         {Case{0, 0.1}, Case{0.1, 0.1}, Case{-1, 0.1}, Case{1.5, 1.5}, Case{3, 3}, Case{10, 3}}) {
        SCOPED_TRACE(c.given);
        EXPECT_DOUBLE_EQ(LocalModelServerDetector({}, c.given).timeout(), c.kept);
    }
    // The order matters as well as the addresses, because detection lists its results in the order
    // of the candidates.
    EXPECT_EQ(LocalModelServerDetector::defaultCandidates(),
              (QList<Candidate>{{Kind::ollama, QStringLiteral("http://127.0.0.1:11434/v1")},
                                {Kind::lmStudio, QStringLiteral("http://127.0.0.1:1234/v1")},
                                {Kind::osaurus, QStringLiteral("http://127.0.0.1:1337/v1")}}));
}

TEST(LocalModelServerDetector, LoopbackHosts)
{
    struct Case {
        const char *host;
        bool loopback;
    };
    const Case cases[] = {
        {"localhost", true},  {"LOCALHOST", true},    {"::1", true},          {"[::1]", true},
        {"127.0.0.1", true},  {"127.255.0.9", true},  {"127.0.0.1.5", false}, {"127.1", false},
        {"128.0.0.1", false}, {"127.0.0.256", false}, {"127.0.0.", false},    {"app.localhost", false},
        {"", false},          {"127.0.0.-1", false},  {"10.0.0.1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(LocalModelServerDetector::isLoopbackHost(QString::fromLatin1(c.host)), c.loopback);
    }
    // This takes a whole address and judges its host by the same kind of rule, in brackets or not.
    // An empty address gives false.
    EXPECT_TRUE(LocalModelServerDetector::canOffer(QStringLiteral("http://127.0.0.1:8799")));
    EXPECT_TRUE(LocalModelServerDetector::canOffer(QStringLiteral("http://[::1]:8799")));
    EXPECT_FALSE(LocalModelServerDetector::canOffer(QStringLiteral("https://tarsel.example.test")));
    EXPECT_FALSE(LocalModelServerDetector::canOffer(QString()));
}

TEST(LocalModelServerDetector, ReadsModelIds)
{
    QStringList seventy;
    for (int i = 0; i < 70; ++i)
        seventy.append(QStringLiteral("m%1").arg(i));
    struct Case {
        const char *what;
        QByteArray body;
        QStringList ids;
    };
    // A bad id is skipped and the rest are kept, but an element that is not an object empties the
    // whole result, including the "a" before it. Of 70 ids the first 64 stay, in order. A body
    // that is no model list gives an empty list too, so the caller cannot tell it from a server
    // without models.
    const Case cases[] = {
        {"70 distinct ids", modelsBody(seventy), seventy.first(64)},
        {"repeats once, a 121-byte id skipped, 120 kept",
         modelsBody({"a", "a", QString(121, u'x'), QString(120, u'y'), "b"}),
         {"a", QString(120, u'y'), "b"}},
        {"ids that are not text or empty", R"({"data":[{"id":5},{"id":""},{"x":1},{"id":"ok"}]})", {"ok"}},
        {"an element that is not an object", R"({"data":[{"id":"a"},"b"]})", {}},
        {"no data", R"({"models":[]})", {}},
        {"an HTML page", "<html><body>Ollama is running</body></html>", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LocalModelServerDetector::modelIds(c.body), c.ids);
    }
}

TEST(LocalModelServerDetector, IsAddedAfterNormalising)
{
    const LocalModelServer server{Kind::lmStudio, QStringLiteral("http://localhost:1234/v1"), {"m"}};
    struct Case {
        const char *stored;
        bool added;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1234/v1", true},     {"HTTP://127.0.0.1:1234/V1/", true},
        {" http://localhost:1234/v1// ", true}, {"http://127.0.0.1:1235/v1", false},
        {"http://127.0.0.1:1234", false},       {"https://127.0.0.1:1234/v1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const NativeCustomModelProvider provider{
            "c", "LM Studio", QString::fromLatin1(c.stored), "openai", {"m"}, false, "c"};
        EXPECT_EQ(LocalModelServerDetector::isAdded(server, {provider}), c.added);
    }
    EXPECT_FALSE(LocalModelServerDetector::isAdded(server, {}));
    // "localhost" is read as 127.0.0.1 only where a port follows.
    const LocalModelServer noPort{Kind::ollama, QStringLiteral("http://localhost/v1"), {"m"}};
    // The stored address differs from the server's only in writing the host as a number. With a
    // port the two would match.
    const NativeCustomModelProvider numeric{"c", "O", "http://127.0.0.1/v1", "openai", {"m"}, false, "c"};
    EXPECT_FALSE(LocalModelServerDetector::isAdded(noPort, {numeric}));
}

// A fake model server on one of the usual ports; skipped when the port is taken, except under CI.
std::unique_ptr<TestHttpServer> fakeOn(quint16 port)
{
    auto server = std::make_unique<TestHttpServer>();
    // A null result means the port could not be had, and the caller has to test for it before
    // using the server.
    if (!server->listen(port))
        return nullptr;
    return server;
}

// This is a macro because FAIL and GTEST_SKIP return from the function they stand in, which has to
// be the test itself. It also declares the server variable in the test's scope, so the server
// lives until the test ends. Under CI a taken port is a failure, so the test cannot drop out
// unnoticed.
#define REQUIRE_PORT(server, port)                                                                           \
    auto server = fakeOn(port);                                                                              \
    if (!server) {                                                                                           \
        if (qEnvironmentVariable("CI") == u"true")                                                           \
            FAIL() << "port " << port << " is taken";                                                        \
        GTEST_SKIP() << "port " << port << " is taken by another program";                                   \
    }

TEST(LocalModelServerDetector, DetectsTheFakesInCandidateOrder)
{
    REQUIRE_PORT(ollama, 11434);
    REQUIRE_PORT(lmStudio, 1234);
    REQUIRE_PORT(osaurus, 1337);
    // LM Studio answers first, Osaurus last: the result still follows the candidates.
    ollama->setHandler([](const RecordedRequest &) {
        ScriptedReply reply = ScriptedReply::json(200, modelsBody({"llama3.2", "qwen2.5"}));
        reply.headDelayMs = 150;
        return reply;
    });
    lmStudio->setHandler(
        [](const RecordedRequest &) { return ScriptedReply::json(200, modelsBody({"phi-4"})); });
    // The empty list is deliberate: a server that answers without naming a model still appears in
    // the result.
    osaurus->setHandler([](const RecordedRequest &) {
        ScriptedReply reply = ScriptedReply::json(200, modelsBody({}));
        reply.headDelayMs = 300;
        return reply;
    });
    const LocalModelServerDetector detector(LocalModelServerDetector::defaultCandidates(), 1.5);
    const QList<LocalModelServer> found = runTask(detector.detect());
    EXPECT_EQ(found, (QList<LocalModelServer>{
                         {Kind::ollama, QStringLiteral("http://127.0.0.1:11434/v1"), {"llama3.2", "qwen2.5"}},
                         {Kind::lmStudio, QStringLiteral("http://127.0.0.1:1234/v1"), {"phi-4"}},
                         {Kind::osaurus, QStringLiteral("http://127.0.0.1:1337/v1"), {}}}));
    // The path is the candidate's "/v1" with "/models" added. The probe carries no cookie, so no
    // sign-in reaches whatever program is listening on the port.
    const RecordedRequest probe = ollama->lastRequest();
    EXPECT_EQ(probe.method, "GET");
    EXPECT_EQ(probe.target, "/v1/models");
    EXPECT_EQ(probe.header("Accept"), "application/json");
    EXPECT_FALSE(probe.hasHeader("Cookie"));
}

TEST(LocalModelServerDetector, LeavesOutWhatDoesNotAnswer200InTime)
{
    REQUIRE_PORT(ollama, 11434);
    REQUIRE_PORT(lmStudio, 1234);
    REQUIRE_PORT(osaurus, 1337);
    // The reply is held as a function and built for each request, so a large body or a delay is
    // made only when its case runs.
    struct Case {
        const char *what;
        std::function<ScriptedReply()> ollama;
        std::optional<QStringList> listed; // no value: not listed
    };
    const Case cases[] = {
        {"an HTML page: listed without models",
         [] { return ScriptedReply::text(200, "<html>Ollama is running</html>", "text/html"); },
         QStringList{}},
        {"a redirect", [] { return ScriptedReply::redirect(302, "/v1/models/"); }, std::nullopt},
        {"a 404", [] { return ScriptedReply::json(404, R"({"error":"not found"})"); }, std::nullopt},
        {"a body over 256 KiB", [] { return ScriptedReply::json(200, modelsBody({QString(300'000, u'x')})); },
         std::nullopt},
        {"too slow for the time-out",
         [] {
             // The delay of 3500 ms is past the detector's 2 seconds, and past the 3 seconds a
             // time-out can be at most.
             ScriptedReply reply = ScriptedReply::json(200, modelsBody({"late"}));
             reply.headDelayMs = 3500;
             return reply;
         },
         std::nullopt},
        {"a 256 KiB body",
         [] {
             QByteArray body = modelsBody({"big"});
             // The padding brings the body to exactly 262,144 bytes, the largest size accepted.
             // The six bytes taken off are those of "p":1, with its quotes and comma. The plain
             // body is 56 bytes, so 262,082 spaces go in after the opening brace, where JSON
             // allows them.
             body.insert(1, QByteArray(262'144 - body.size() - 6, ' ') + "\"p\":1,");
             return ScriptedReply::json(200, body);
         },
         QStringList{"big"}},
    };
    lmStudio->setHandler(
        [](const RecordedRequest &) { return ScriptedReply::json(200, modelsBody({"phi-4"})); });
    // A connection that is reset stands for a port that does not speak the protocol. Osaurus is
    // therefore missing from what every case expects.
    osaurus->setHandler([](const RecordedRequest &) { return ScriptedReply::reset(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The handler refers to the current case, so it is replaced in each round and is valid
        // only while that round's detection runs.
        ollama->setHandler([&](const RecordedRequest &) { return c.ollama(); });
        // A time-out that the prompt answers keep on a loaded machine too, and the slow one passes.
        const LocalModelServerDetector detector(LocalModelServerDetector::defaultCandidates(), 2.0);
        const QList<LocalModelServer> found = runTask(detector.detect());
        QList<LocalModelServer> expected;
        if (c.listed)
            expected.append({Kind::ollama, QStringLiteral("http://127.0.0.1:11434/v1"), *c.listed});
        // LM Studio is expected in every case, so a candidate that fails or is slow must not cost
        // the others their place.
        expected.append({Kind::lmStudio, QStringLiteral("http://127.0.0.1:1234/v1"), {"phi-4"}});
        EXPECT_EQ(found, expected);
    }
}

} // namespace
