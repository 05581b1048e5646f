// The assistant's providers (filter, checks and order) and the inference: identity, inference,
// identity, with its headers, its length rules and its 32 KiB bounds.
#include "TarselMacCore/Assistant/AssistantInferenceClient.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using ZuzodozizOrir::AssistantConversationArchiveRecord;
using ZuzodozizOrir::AssistantConversationEvent;
using ZuzodozizOrir::AssistantConversationRole;

namespace {

// The two replies differ in the user alone, so swapping them looks to the client like another
// account on a working session.
const QByteArray me = R"({"session":{"userId":"u1"},"user":{"id":"u1"}})";
const QByteArray someoneElse = R"({"session":{"userId":"u2"},"user":{"id":"u2"}})";

// Adds the no-store header, without which the client refuses an inference reply, as the "no
// cache-control" case shows.
ScriptedReply inferenceReply(int status, const QByteArray &body)
{
    ScriptedReply reply = ScriptedReply::json(status, body);
    reply.header("Cache-Control", "no-store");
    return reply;
}

// One generated id fills every id slot. The request body carries the role and the text of a record
// and none of its ids.
AssistantConversationArchiveRecord record(AssistantConversationRole role, const QString &text)
{
    const auto id = ZuzodozizOrir::AssistantOpaqueID::generate();
    return {id, id, 1, false, AssistantConversationEvent::make(role, {}, 0, text, id)};
}

// Roles alternate from the user on and the texts are numbered, so context(3) is user m0, assistant
// m1, user m2.
QList<AssistantConversationArchiveRecord> context(int count)
{
    QList<AssistantConversationArchiveRecord> records;
    for (int i = 0; i < count; ++i)
        records.append(record(i % 2 ? AssistantConversationRole::assistant : AssistantConversationRole::user,
                              QStringLiteral("m%1").arg(i)));
    return records;
}

// Builds one provider entry that passes the checks as long as def names one of the options. The
// extra text is pasted in behind the models object, so it has to begin with a comma. Nothing is
// escaped.
QByteArray instance(const QByteArray &id, const QByteArray &name, const QByteArray &extra = {},
                    const QByteArray &options = R"([{"id":"m1","label":"Model 1"}])",
                    const QByteArray &def = "m1")
{
    return R"({"instanceId":")" + id + R"(","driverKind":"openai","displayName":")" + name +
           R"(","nativeAssistantAvailable":true,"snapshot":{"state":"available"},"models":{"default":")" +
           def + R"(","options":)" + options + "}" + extra + "}";
}

// Runs the client against a local server that answers the identity path and gives one configurable
// reply to other paths. A test sets reply or secondIdentity, calls resetRequests and then infer,
// and reads what arrived through sent.
class AssistantInferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.setHandler([this](const RecordedRequest &request) {
            if (request.path() == "/api/auth/get-session") {
                ++identityReads;
                // The first identity read after a reset finds the expected user and later ones get
                // secondIdentity, so a test can change the user while an inference is under way.
                return ScriptedReply::json(200, identityReads > 1 ? secondIdentity : me);
            }
            return reply;
        });
        server.enqueue(ScriptedReply::json(200, me));
        account =
            runTask(AccountIdentityClient(TransportCore(accountFor(server))).authenticatedAccountIdentity());
        // The read made to obtain the account must not be taken for the first one of an inference.
        identityReads = 0;
    }
    // Has to run before each inference that is checked: it restarts the identity sequence and
    // moves the baseline, so that sent() leaves out earlier requests.
    void resetRequests()
    {
        identityReads = 0;
        baseline = server.requestCount();
    }
    AssistantInferenceClient transport() const
    {
        return AssistantInferenceClient(TransportCore(accountFor(server)));
    }
    // The defaults pass the client's argument checks, so a test names just the value it is about.
    // The account comes from SetUp.
    QCoro::Task<QString> infer(int records = 1, QString instanceID = "i1", QString model = "m1") const
    {
        return transport().inferAssistantReply(*account, instanceID, model, context(records));
    }
    QList<RecordedRequest> sent() const { return server.requests().mid(baseline); }

    TestHttpServer server;
    std::optional<AuthenticatedTarselAccount> account;
    int identityReads = 0;
    int baseline = 0;
    QByteArray secondIdentity = me;
    // The spaces around the text show whether a reply is handed on untrimmed.
    ScriptedReply reply = inferenceReply(200, R"({"text":" Hello\n"})");
};

TEST_F(AssistantInferenceTest, IdentityInferenceIdentity)
{
    resetRequests();
    EXPECT_EQ(runTask(infer(3)), " Hello\n");
    const QList<RecordedRequest> requests = sent();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path(), "/api/auth/get-session");
    EXPECT_EQ(requests[2].path(), "/api/auth/get-session");
    const RecordedRequest &inference = requests[1];
    EXPECT_EQ(inference.method, "POST");
    EXPECT_EQ(inference.target, "/api/native-assistant/infer");
    EXPECT_EQ(inference.header("Accept"), "application/json");
    EXPECT_EQ(inference.header("Accept-Encoding"), "identity");
    EXPECT_EQ(inference.header("Cache-Control"), "no-store");
    EXPECT_EQ(inference.header("Content-Type"), "application/json");
    // The bodies are compared as parsed JSON, so the order of keys is free, but a missing or
    // additional member fails.
    EXPECT_EQ(
        nlohmann::json::parse(inference.body.toStdString()),
        nlohmann::json::parse(R"({"instanceId":"i1","model":"m1","messages":[{"role":"user","content":"m0"},)"
                              R"({"role":"assistant","content":"m1"},{"role":"user","content":"m2"}]})"));
}

// The accepted ranges are 1 to 16 records and 1 to 256 characters for the instance id. The model
// may not be empty either, and 256 characters are accepted.
TEST_F(AssistantInferenceTest, ArgumentsAndSizeAreCheckedBeforeSending)
{
    resetRequests();
    for (const auto &[records, instanceID] :
         QList<QPair<int, QString>>{{0, "i"}, {17, "i"}, {1, QString(257, u'i')}, {1, ""}}) {
        EXPECT_EQ(transportError(infer(records, instanceID)), TarselTransportError::unreadable());
    }
    EXPECT_EQ(transportError(infer(1, "i", QString())), TarselTransportError::unreadable());
    // These arguments are refused before the first identity read, so not even that request goes
    // out.
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(runTask(infer(16, QString(256, u'i'), QString(256, u'm'))), " Hello\n");

    // A body of 32,769 bytes stops after the first identity read.
    const QByteArray shell = R"({"instanceId":"i","messages":[{"content":"","role":"user"}],"model":"m"})";
    // The shell is the body with empty content, so its size is the fixed part. Filling the content
    // with 32,769 minus that size, one byte per x, gives a body exactly one byte over the bound.
    QList<AssistantConversationArchiveRecord> big = {
        record(AssistantConversationRole::user, QString(32'769 - shell.size(), u'x'))};
    resetRequests();
    EXPECT_EQ(transportError(transport().inferAssistantReply(*account, "i", "m", big)),
              TarselTransportError::unreadable());
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent()[0].path(), "/api/auth/get-session");
    // One x less makes the body 32,768 bytes, which is still allowed, and all three requests are
    // sent.
    big[0] = record(AssistantConversationRole::user, QString(32'768 - shell.size(), u'x'));
    resetRequests();
    runTask(transport().inferAssistantReply(*account, "i", "m", big));
    ASSERT_EQ(sent().size(), 3);
    EXPECT_EQ(sent()[1].body.size(), 32'768);
}

// The reply itself is valid here. The identity read after it finds another user, so the caller
// gets noSession instead of the text.
TEST_F(AssistantInferenceTest, AnotherUserAfterTheReplyDiscardsIt)
{
    secondIdentity = someoneElse;
    resetRequests();
    EXPECT_EQ(transportError(infer()), TarselTransportError::noSession());
    EXPECT_EQ(sent().size(), 3);
}

TEST_F(AssistantInferenceTest, AnotherUserBeforeSendsNoInference)
{
    // Replaces the fixture's handler, which would answer the first identity read with the expected
    // user.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path() == "/api/auth/get-session")
            return ScriptedReply::json(200, someoneElse);
        return inferenceReply(200, R"({"text":"secret"})");
    });
    resetRequests();
    EXPECT_EQ(transportError(infer()), TarselTransportError::noSession());
    EXPECT_EQ(sent().size(), 1);
}

TEST_F(AssistantInferenceTest, ReplyHeadAndBodyRules)
{
    // Replaces a header that is already there and appends it otherwise, so that a reply does not
    // carry two values for one name. The reply is taken by value, so the original stays as it was.
    const auto with = [](ScriptedReply r, const QByteArray &name, const QByteArray &value) {
        for (auto &header : r.headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                header.second = value;
                return r;
            }
        }
        return r.header(name, value);
    };
    const auto without = [](ScriptedReply r, const QByteArray &name) {
        r.headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
        return r;
    };
    const QByteArray ok = R"({"text":"fine"})";
    // A case without an error is one the client must accept.
    struct Case {
        const char *name;
        ScriptedReply reply;
        std::optional<TarselTransportError> error;
    };
    QByteArray exact = R"({"text":")";
    // The opening takes 9 bytes and the closing 2, so 32,757 letters bring the body to exactly
    // 32,768 bytes.
    exact += QByteArray(32'768 - exact.size() - 2, 'a') + "\"}";
    // The two 500 cases show which rule wins: with no-store the status is reported, without it the
    // reply counts as unreadable. A redirect gets its own error although its reply is not given a
    // no-store header here.
    const QList<Case> cases = {
        {"charset and upper case",
         with(with(inferenceReply(200, ok), "Content-Type", "APPLICATION/JSON; charset=utf-8"),
              "Cache-Control", "private, no-store"),
         std::nullopt},
        {"no cache-control", without(inferenceReply(200, ok), "Cache-Control"),
         TarselTransportError::unreadable()},
        {"gzip", with(inferenceReply(200, ok), "Content-Encoding", "gzip"),
         TarselTransportError::unreadable()},
        {"identity encoding", with(inferenceReply(200, ok), "Content-Encoding", "Identity"), std::nullopt},
        {"other json type", with(inferenceReply(200, ok), "Content-Type", "application/json-seq"),
         TarselTransportError::unreadable()},
        {"text type", with(inferenceReply(200, ok), "Content-Type", "text/plain"),
         TarselTransportError::unreadable()},
        {"500 acceptable", inferenceReply(500, R"({"error":"boom"})"), TarselTransportError::server(500)},
        {"500 cacheable", without(inferenceReply(500, R"({"error":"boom"})"), "Cache-Control"),
         TarselTransportError::unreadable()},
        {"201", inferenceReply(201, ok), TarselTransportError::unreadable()},
        {"302", ScriptedReply::redirect(302, "/x"), TarselTransportError::redirectRefused()},
        {"declared 40000", with(inferenceReply(200, ok), "Content-Length", "40000"),
         TarselTransportError::unreadable()},
        {"declared short", with(inferenceReply(200, ok + "  "), "Content-Length", "10"),
         TarselTransportError::unreadable()},
        {"exactly 32768", inferenceReply(200, exact), std::nullopt},
        {"32769", inferenceReply(200, exact + " "), TarselTransportError::unreadable()},
        {"undeclared 32769",
         [&] {
             // Without a declared length the client cannot refuse from the head and has to notice
             // the bound while the body arrives.
             ScriptedReply r = inferenceReply(200, exact + " ");
             r.omitContentLength = true;
             return r;
         }(),
         TarselTransportError::unreadable()},
        {"blank text", inferenceReply(200, R"({"text":" \n\t"})"), TarselTransportError::unreadable()},
        {"no text", inferenceReply(200, R"({"reply":"x"})"), TarselTransportError::unreadable()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply = c.reply;
        resetRequests();
        if (c.error) {
            EXPECT_EQ(transportError(infer()), *c.error);
            // The two requests are the first identity read and the inference.
            EXPECT_EQ(sent().size(), 2) << "no identity read after a refused reply";
        } else {
            EXPECT_FALSE(runTask(infer()).isEmpty());
        }
    }
}

TEST_F(AssistantInferenceTest, ProvidersAreFilteredCheckedAndSorted)
{
    // Queues one reply and returns the task that fetches it, so each task has to be run before the
    // next one is made.
    const auto providers = [this](const QByteArray &instances) {
        server.enqueue(ScriptedReply::json(200, R"({"instances":[)" + instances + "]}"));
        return transport().nativeAssistantProviders();
    };
    // The entry is unavailable and has an empty id, which an available one could not have, yet it
    // is skipped without failing the list.
    QByteArray unavailable = instance("", "Off", R"(,"x":0)");
    unavailable.replace(R"("nativeAssistantAvailable":true)", R"("nativeAssistantAvailable":false)");
    // The state is compared with its letter case, so "Available" does not count as available and
    // the entry is left out.
    QByteArray otherCase = instance("i9", "Case");
    otherCase.replace(R"("state":"available")", R"("state":"Available")");
    // Seven entries go in and three come out. An entry without options, or whose default is not
    // among them, is dropped on its own and does not fail the others.
    const QList<NativeAssistantProvider> list = runTask(
        providers(instance("b", "beta") + "," + unavailable + "," + instance("A", "Alpha") + "," + otherCase +
                  "," + instance("a", "alpha") + "," + instance("none", "No options", {}, "[]") + "," +
                  instance("nodef", "Bad default", {}, R"([{"id":"m1","label":"M"}])", "m2")));
    EXPECT_EQ(server.lastRequest().target, "/api/native-assistant/providers");
    QStringList names;
    for (const NativeAssistantProvider &p : list)
        names.append(p.displayName);
    // The server sent beta first, so this order comes from the client's sorting.
    EXPECT_EQ(names, (QStringList{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(list[0], (NativeAssistantProvider{"A", "openai", "Alpha", "m1", {{"m1", "Model 1"}}}));

    QByteArray many;
    for (int i = 0; i < 257; ++i)
        many += (i ? "," : "") + unavailable;
    // The ids m0 to m1000 are distinct and include the default m1, so the number of options is
    // what is wrong with this entry.
    QByteArray thousandOne = "[";
    for (int i = 0; i < 1001; ++i)
        thousandOne +=
            (i ? "," : "") + QByteArray(R"({"id":"m)") + QByteArray::number(i) + R"(","label":"L"})";
    thousandOne += "]";
    // Even an entry that would be skipped as unavailable must have a snapshot.
    QByteArray noSnapshot = unavailable;
    noSnapshot.replace(R"("snapshot":{"state":"available"},)", "");
    // Each of these fails the whole list instead of dropping one entry. In "repeated id" the
    // second entry has no options and would be dropped, but its id still clashes with the first.
    // The 257 entries are refused although a single one would just be filtered out.
    const QList<QPair<const char *, QByteArray>> refused = {
        {"257 unavailable", many},
        {"repeated id", instance("x", "One") + "," + instance("x", "Two", {}, "[]")},
        {"empty name", instance("x", "")},
        {"1001 options", instance("x", "X", {}, thousandOne)},
        {"repeated option", instance("x", "X", {}, R"([{"id":"m1","label":"A"},{"id":"m1","label":"B"}])")},
        {"empty label", instance("x", "X", {}, R"([{"id":"m1","label":""}])")},
        {"unavailable without snapshot", noSnapshot},
    };
    for (const auto &[name, instances] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(transportError(providers(instances)), TarselTransportError::unreadable());
    }
}

} // namespace
