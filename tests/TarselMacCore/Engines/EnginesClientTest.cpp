// The engine family over a scripted server: the instance list and set-up rows with their limit, and the
// hand-over of a found engine: the checks before any request, the matching of the server's instance, the
// PATCH and the read-back, and the sentence of each outcome.
#include "TarselMacCore/Engines/EnginesClient.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using Kind = DetectedCLIEngine::Kind;
using Result = DetectedEngineUseResult;

namespace {

// Builds the JSON by joining text without escaping, so the arguments must not hold quotes,
// backslashes or control characters.
QByteArray instance(const char *id, const char *driver, const char *state, const char *reason = nullptr)
{
    QByteArray text = QByteArray(R"({"instanceId":")") + id + R"(","driverKind":")" + driver +
                      R"(","models":{"default":"d","options":[]},"snapshot":{"state":")" + state + '"';
    // The reason belongs inside the snapshot, so it is added before the two braces that close the
    // snapshot and the instance.
    if (reason)
        text += QByteArray(R"(,"reason":")") + reason + '"';
    return text + "}}";
}

QByteArray list(const QList<QByteArray> &instances)
{
    QByteArray body = R"({"instances":[)";
    // The comma goes before each item but the first; an empty list gives `{"instances":[]}`, which
    // is still a valid reply.
    for (qsizetype i = 0; i < instances.size(); ++i)
        body += (i ? "," : "") + instances[i];
    return body + "]}";
}

// Decodes instances without a server, for the tests of matching alone.
QList<NativeEngineInstance> parsed(const QList<QByteArray> &instances)
{
    QList<NativeEngineInstance> result;
    for (const QByteArray &text : instances)
        result << NativeEngineInstance::fromJson(nlohmann::json::parse(text.toStdString()));
    return result;
}

// The path is absolute and on one line, as the hand-over demands, and it comes back in the PATCH
// body and in a sentence below. Tests that need another engine change a copy.
const DetectedCLIEngine claude{Kind::claude, "/home/u/.local/bin/claude", "2.0", true};

// GoogleTest makes a new fixture for each test, so the queued replies and recorded requests start
// empty. Within one test they carry on from call to call: replies are used up in the order they
// were queued, while requests pile up.
class EnginesClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // An empty `origin` keeps the scripted server's own address; another one replaces it to test
    // the check of where the server runs.
    EnginesClient client(const QString &origin = QString()) const
    {
        ZerezuvAccount account = accountFor(server);
        if (!origin.isEmpty())
            account.origin = origin;
        return EnginesClient(TransportCore(account));
    }
    // Method and target of each request so far, in order, so one comparison shows both what was
    // sent and that nothing else was.
    QList<QByteArray> targets() const
    {
        QList<QByteArray> seen;
        for (const RecordedRequest &request : server.requests())
            seen.append(request.method + ' ' + request.target);
        return seen;
    }
    TestHttpServer server;
};

// Which engine a refusal names, or that it said "not this computer"; fails when nothing was refused.
std::optional<DetectedEngineUseError> useRefusal(const EnginesClient &client, const DetectedCLIEngine &engine)
{
    // Only this error type is caught; a transport error, for one, escapes and fails the test
    // instead of passing as a refusal.
    try {
        runTask(client.useDetectedEngine(engine));
    } catch (const DetectedEngineUseError &error) {
        return error;
    }
    // ADD_FAILURE lets the function go on to its return; a fatal assertion cannot stand in a
    // function that returns a value.
    ADD_FAILURE() << "not refused";
    return std::nullopt;
}

} // namespace

TEST(NativeEngineInstance, MatchingPrefersTheExactPairThenADriverWithoutColon)
{
    // The colon instance comes first in each list that holds it with a better match, so taking the
    // first with the right driver would fail.
    const auto colon = instance("team:claude", "claudeAgent", "available");
    const auto plain = instance("claude-2", "claudeAgent", "available");
    const auto exact = instance("claude", "claudeAgent", "available");
    const auto wrongDriver = instance("claude", "codex", "available");
    EXPECT_EQ(NativeEngineInstance::instanceFor(Kind::claude, parsed({colon, plain}))->instanceId,
              "claude-2");
    // The exact id and driver win even from the last place in the list.
    EXPECT_EQ(NativeEngineInstance::instanceFor(Kind::claude, parsed({colon, plain, exact}))->instanceId,
              "claude");
    // Neither half is enough here: the first has the right id but another driver, the second the
    // right driver but a colon in its id.
    EXPECT_FALSE(NativeEngineInstance::instanceFor(Kind::claude, parsed({wrongDriver, colon})));
    EXPECT_FALSE(
        NativeEngineInstance::instanceFor(Kind::opencode, parsed({instance("opencode", "opencode", "x")})));
    // The id and driver looked for are "opencodeGo", not the kind's own name. The state "x" shows
    // that matching does not depend on availability.
    EXPECT_EQ(
        NativeEngineInstance::instanceFor(Kind::opencode, parsed({instance("opencodeGo", "opencodeGo", "x")}))
            ->instanceId,
        "opencodeGo");
}

TEST(DetectedEngineUseResult, Sentences)
{
    // The trailing underscore is needed because `unsigned` is a C++ keyword.
    DetectedCLIEngine unsigned_ = claude;
    unsigned_.appearsSignedIn = false;
    // Longer than the 200 characters that the sentence keeps of a server's reason, so the third
    // case shows the cut.
    const QString reason(250, u'r');
    // An empty reason and none at all are different input: the empty one still ends with "The
    // server says: ", while the last case, with no reason and an engine that does not look signed
    // in, gives the advice to sign in.
    const struct {
        Result result;
        DetectedCLIEngine engine;
        QString sentence;
    } cases[] = {
        {{Result::AlreadyReady{"claude"}},
         claude,
         "Claude Code is ready on this computer's server. Pick it in any agent's model picker."},
        {{Result::PointedAtDetectedBinary{"claude"}},
         claude,
         "Claude Code now runs from /home/u/.local/bin/claude. Pick it in any agent's model picker."},
        {{Result::StillUnavailable{"claude", reason}},
         claude,
         "Claude Code was found, but the server cannot use it yet. The server says: " + QString(200, u'r')},
        {{Result::StillUnavailable{"claude", QString()}},
         claude,
         "Claude Code was found, but the server cannot use it yet. The server says: "},
        {{Result::StillUnavailable{"claude", std::nullopt}},
         unsigned_,
         "Claude Code was found, but it does not look signed in. Run `claude` in Terminal and sign in, then "
         "try again."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result.message(c.engine), c.sentence);
}

TEST_F(EnginesClientTest, RefusedBeforeAnyRequest)
{
    // A server elsewhere, including a name that merely begins like a loopback address.
    for (const QString origin :
         {QStringLiteral("https://tarsel.example.com"), QStringLiteral("https://127.0.0.1.example.com:%1")}) {
        // Only the second address has a place for the port; `arg` leaves the first unchanged apart
        // from a logged warning.
        const auto refusal = useRefusal(client(origin.arg(server.port())), claude);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->isNotThisComputer());
    }
    // A bare program name and a path with a line break are refused as the engine's fault, not the
    // computer's, so the error names the engine.
    for (const QString path : {QStringLiteral("claude"), QStringLiteral("/bin/cla\nude")}) {
        DetectedCLIEngine bare = claude;
        bare.path = path;
        const auto refusal = useRefusal(client(), bare);
        ASSERT_TRUE(refusal);
        EXPECT_FALSE(refusal->isNotThisComputer());
        EXPECT_EQ(refusal->engineName(), "Claude Code");
    }
    // No reply was queued up to here, and the zero count proves that all four refusals came before
    // the network was used.
    EXPECT_EQ(server.requestCount(), 0);
    // "localhost" passes the first check and reaches the server.
    server.enqueue(ScriptedReply::json(200, list({})));
    // The empty list has no instance to match, so the call ends after one GET with a refusal of
    // its own.
    const auto missing = useRefusal(client(QStringLiteral("http://localhost:%1").arg(server.port())), claude);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->sentence(), "This Tarsel server has no Claude Code engine.");
    EXPECT_EQ(targets(), QList<QByteArray>{"GET /api/instances"});
}

TEST_F(EnginesClientTest, AnAvailableInstanceIsLeftAlone)
{
    // One reply is enough: an instance that is already available gets neither a PATCH nor a second
    // GET.
    server.enqueue(ScriptedReply::json(200, list({instance("claude", "claudeAgent", "available")})));
    EXPECT_EQ(runTask(client().useDetectedEngine(claude)), (Result{Result::AlreadyReady{"claude"}}));
    EXPECT_EQ(targets(), QList<QByteArray>{"GET /api/instances"});
}

TEST_F(EnginesClientTest, PointsTheInstanceAtTheFoundProgramAndReadsItBack)
{
    // One hand-over takes three replies: the list to find the instance, the answer to the PATCH,
    // and the list again to see whether the server can now use it. The PATCH answer is an empty
    // object, so the result has to come from the second list.
    server.enqueue(ScriptedReply::json(200, list({instance("claude", "claudeAgent", "unavailable")})));
    server.enqueue(ScriptedReply::json(200, "{}"));
    server.enqueue(ScriptedReply::json(200, list({instance("claude", "claudeAgent", "available")})));
    EXPECT_EQ(runTask(client().useDetectedEngine(claude)),
              (Result{Result::PointedAtDetectedBinary{"claude"}}));
    EXPECT_EQ(targets(),
              (QList<QByteArray>{"GET /api/instances", "PATCH /api/instances/claude", "GET /api/instances"}));
    // Index 1 is the PATCH. This must be read as the first round's request, since later rounds
    // only add to the end.
    EXPECT_EQ(nlohmann::json::parse(server.requests()[1].body.toStdString()),
              nlohmann::json({{"cli", "/home/u/.local/bin/claude"}}));

    server.enqueue(ScriptedReply::json(200, list({instance("claude", "claudeAgent", "unavailable")})));
    server.enqueue(ScriptedReply::json(200, "{}"));
    // The reason appears only in this second list, so finding it in the result shows that it was
    // read back.
    server.enqueue(
        ScriptedReply::json(200, list({instance("claude", "claudeAgent", "unavailable", "no answer")})));
    EXPECT_EQ(runTask(client().useDetectedEngine(claude)),
              (Result{Result::StillUnavailable{"claude", "no answer"}}));

    server.enqueue(ScriptedReply::json(200, list({instance("claude", "claudeAgent", "unavailable")})));
    server.enqueue(ScriptedReply::json(200, "{}"));
    // The instance is gone when read back: the result keeps the id found at first and has no
    // reason to give.
    server.enqueue(ScriptedReply::json(200, list({})));
    EXPECT_EQ(runTask(client().useDetectedEngine(claude)),
              (Result{Result::StillUnavailable{"claude", std::nullopt}}));
}

TEST_F(EnginesClientTest, ServerRefusalsAndUnsafeIdsPassToTheCaller)
{
    server.enqueue(ScriptedReply::json(200, list({instance("claude", "claudeAgent", "unavailable")})));
    server.enqueue(
        ScriptedReply::json(403, R"({"error":"Only the owner of this server can change its engines."})"));
    // The refused PATCH ends the hand-over with the server's own status and sentence, and the list
    // is not read again.
    const auto refused = transportError(client().useDetectedEngine(claude));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
              TarselTransportError::server(403, "Only the owner of this server can change its engines."));

    // An instance id that could not stand in a path is never put there.
    server.enqueue(ScriptedReply::json(200, list({instance("claude/..", "claudeAgent", "unavailable")})));
    EXPECT_THROW(runTask(client().useDetectedEngine(claude)), NativeModelProviderInputError);
    // Two requests from the refused PATCH and one GET from this call: the id "claude/.." was
    // rejected before a second PATCH could go out.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(EnginesClientTest, ListsAreCappedAt512)
{
    // The two sides of the limit: 512 entries pass whole, and 513 make the reply unreadable
    // instead of being cut to 512.
    for (const int count : {512, 513}) {
        QList<QByteArray> many;
        // All entries share the id "e", so the size of 512 below also shows that repeated ids are
        // not merged.
        for (int i = 0; i < count; ++i)
            many << instance("e", "d", "available");
        server.enqueue(ScriptedReply::json(200, list(many)));
        // The second reply is for the set-up rows; an instance's JSON has the id and snapshot that
        // a row needs, so the same body serves both.
        server.enqueue(ScriptedReply::json(200, list(many)));
        if (count == 512) {
            EXPECT_EQ(runTask(client().engineInstances()).size(), 512);
            EXPECT_EQ(runTask(client().engineSetupRows()).size(), 512);
        } else {
            EXPECT_EQ(transportError(client().engineInstances()), TarselTransportError::unreadable());
            EXPECT_EQ(transportError(client().engineSetupRows()), TarselTransportError::unreadable());
        }
    }
}
