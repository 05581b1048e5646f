// Provider keys and custom providers over a scripted server: where keys live, the exact requests, the
// server's verdict on a key, the hidden key in error texts, the list limits and the checks made before
// any request.
#include "TarselMacCore/ModelProviders/ModelProvidersClient.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using Kind = NativeModelProviderInputError::Kind;
using Scope = NativeModelProviderKeyScope;

namespace {

// Queued as the second reply after a 401 from /api/user-keys. With this body the client goes on to
// /api/providers; with the body "null" in its place the call ends in noSession.
const QByteArray validSession =
    R"({"session":{"userId":"u-1","expiresAt":"x"},"user":{"id":"u-1","email":"a@b.c","name":"A"}})";

// Builds a key list of the wanted length, with ids counting from p0. The comma goes before each
// row but the first, so rows(2) lists p0 and p1 with one comma between them and rows(0) is still
// valid JSON. Rows carry just an id and a label, which is enough for the client to read them.
QByteArray rows(int count)
{
    QByteArray body = R"({"providers":[)";
    for (int i = 0; i < count; ++i)
        body += (i ? "," : "") + QByteArray(R"({"id":"p)") + QByteArray::number(i) + R"(","label":"P"})";
    return body + "]}";
}

// Like rows(), but with each member filled in. A custom provider row that lacks its base URL,
// format and the rest is unreadable by itself, so these rows must be complete for the refusal of
// 65 of them to prove the count limit and nothing else.
QByteArray customRows(int count)
{
    QByteArray body = R"({"providers":[)";
    for (int i = 0; i < count; ++i)
        body +=
            (i ? "," : "") + QByteArray(R"({"id":"c)") + QByteArray::number(i) +
            R"(","name":"N","baseUrl":"http://h.test","format":"openai","models":["m"],"configured":false,"instanceId":"i"})";
    return body + "]}";
}

// The kind a call refused with before it returned a task.
template <typename Call> std::optional<Kind> inputRefusal(Call call)
{
    try {
        // Both making the call and running its task sit inside the try, so an input error from
        // either is caught. Other exception types pass through and fail the test. An empty result
        // means that no input error was thrown.
        TestSupport::runTask(call());
    } catch (const NativeModelProviderInputError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own server, no
// queued replies and an empty request log. Positions such as targets().mid(1) therefore count from
// the start of the test.
class ModelProvidersClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs its calls
    // against a server that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Makes a new client on each call. Tests that call client() several times therefore show that
    // nothing needs to be carried over in the client object from one request to the next.
    ModelProvidersClient client() const { return ModelProvidersClient(TransportCore(accountFor(server))); }
    // Parsed JSON is compared instead of bytes, so the order of members does not matter, while an
    // extra or missing member still makes the comparison fail. An empty or broken body throws in
    // parse and fails the test.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.lastRequest().body.toStdString()); }
    // Lists the requests so far, oldest first, as method and target with one space between them,
    // for example "GET /api/user-keys".
    QList<QByteArray> targets() const
    {
        QList<QByteArray> seen;
        for (const RecordedRequest &request : server.requests())
            seen.append(request.method + ' ' + request.target);
        return seen;
    }
    // Replies are queued before the call that uses them, in the order in which the client will
    // ask. A call that makes three requests needs three replies queued.
    TestHttpServer server;
};

TEST_F(ModelProvidersClientTest, KeysComeFromTheAccountStoreOrTheServersOwnConfiguration)
{
    server.enqueue(ScriptedReply::json(
        200, R"({"providers":[{"id":"openai","label":"OpenAI","placeholder":"sk-...","configured":true},
                               {"id":"anthropic","label":"Anthropic"}]})"));
    // The second row has neither a placeholder nor a configured member. Both are optional: they
    // are read as an empty string and false, and the row is still accepted.
    EXPECT_EQ(
        runTask(client().modelProviderKeys()),
        (NativeModelProviderKeys{
            Scope::account, {{"openai", "OpenAI", "sk-...", true}, {"anthropic", "Anthropic", "", false}}}));
    EXPECT_EQ(targets(), QList<QByteArray>{"GET /api/user-keys"});

    // 401 from the account store for a session the server still knows: the server's own keys.
    server.enqueue(ScriptedReply::json(401, R"({"error":"Unauthorized"})"));
    // The three queued replies answer three requests in turn: 401 for the account store, the
    // session for get-session, then the server's own list. Changing their order would give the
    // session check the wrong body.
    server.enqueue(ScriptedReply::json(200, validSession));
    server.enqueue(
        ScriptedReply::json(200, R"({"providers":[{"id":"openai","label":"OpenAI","configured":false}]})"));
    EXPECT_EQ(runTask(client().modelProviderKeys()),
              (NativeModelProviderKeys{Scope::thisServer, {{"openai", "OpenAI", "", false}}}));
    // Leaves out the single request of the first half, so that the whole path of the second call
    // is compared, including its renewed try at the account store.
    EXPECT_EQ(targets().mid(1),
              (QList<QByteArray>{"GET /api/user-keys", "GET /api/auth/get-session", "GET /api/providers"}));
}

TEST_F(ModelProvidersClientTest, KeyListFailures)
{
    // A case holds the scripted replies, the error the call must end with and the full list of
    // requests it may make. The list matters as much as the error, since it shows where the client
    // stopped.
    struct Case {
        const char *what;
        QList<ScriptedReply> replies;
        TarselTransportError expected;
        QList<QByteArray> seen;
    };
    // Only a 401 from the account store starts the fallback; 403 and 500 end the call at the first
    // request. The error carries the text of the "error" member when there is one: the 403 body
    // gives server(403, "Forbidden"), while an empty object with 500 gives server(500) without
    // text.
    const Case cases[] = {
        {"the session check fails: /api/providers is not asked",
         {ScriptedReply::json(401, "{}"), ScriptedReply::json(200, "null")},
         TarselTransportError::noSession(),
         {"GET /api/user-keys", "GET /api/auth/get-session"}},
        {"403: no fallback",
         {ScriptedReply::json(403, R"({"error":"Forbidden"})")},
         TarselTransportError::server(403, QStringLiteral("Forbidden")),
         {"GET /api/user-keys"}},
        {"500: no fallback",
         {ScriptedReply::json(500, "{}")},
         TarselTransportError::server(500),
         {"GET /api/user-keys"}},
        {"the server's list fails",
         {ScriptedReply::json(401, "{}"), ScriptedReply::json(200, validSession),
          ScriptedReply::json(500, "{}")},
         TarselTransportError::server(500),
         {"GET /api/user-keys", "GET /api/auth/get-session", "GET /api/providers"}},
        {"257 rows",
         {ScriptedReply::json(200, rows(257))},
         TarselTransportError::unreadable(),
         {"GET /api/user-keys"}},
        {"a row without label",
         {ScriptedReply::json(200, R"({"providers":[{"id":"openai"}]})")},
         TarselTransportError::unreadable(),
         {"GET /api/user-keys"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server, so its request list starts empty and can be compared as a
        // whole, and a reply that one case leaves unused cannot answer a request of the next.
        TestHttpServer fresh;
        ASSERT_TRUE(fresh.listen());
        for (const ScriptedReply &reply : c.replies)
            fresh.enqueue(reply);
        EXPECT_EQ(transportError(ModelProvidersClient(TransportCore(accountFor(fresh))).modelProviderKeys()),
                  c.expected);
        // Built by hand because targets() reads the fixture's server, not this one.
        QList<QByteArray> seen;
        for (const RecordedRequest &request : fresh.requests())
            seen.append(request.method + ' ' + request.target);
        EXPECT_EQ(seen, c.seen);
    }
    // The other side of the limit: 256 rows are read in full, while the 257 above are refused as
    // unreadable instead of being cut.
    server.enqueue(ScriptedReply::json(200, rows(256)));
    EXPECT_EQ(runTask(client().modelProviderKeys()).providers.size(), 256);
}

TEST_F(ModelProvidersClientTest, SavingAndRemovingKeysInEachScope)
{
    // The key is typed with a space before it and a line break after it, and the body below holds
    // "sk-1": white space at the ends is removed before sending. A line break inside a key is
    // refused instead.
    server.enqueue(ScriptedReply::json(200, R"({"ok":true,"keyCheck":{"result":"free_only"}})"));
    EXPECT_EQ(runTask(client().saveModelProviderKey(QStringLiteral(" sk-1\n"), QStringLiteral("openai"),
                                                    Scope::account)),
              NativeProviderKeyCheck::freeOnly);
    EXPECT_EQ(targets().last(), "PUT /api/user-keys");
    EXPECT_EQ(lastBody(), nlohmann::json({{"providerId", "openai"}, {"apiKey", "sk-1"}}));

    // A reply without "keyCheck" is a successful save without a verdict, hence the empty optional
    // and no error.
    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    EXPECT_EQ(runTask(client().saveModelProviderKey(QStringLiteral("sk-2"), QStringLiteral("anthropic"),
                                                    Scope::thisServer)),
              std::nullopt);
    EXPECT_EQ(targets().last(), "PUT /api/config");
    // The two scopes use different body shapes. The account store takes a flat pair of providerId
    // and apiKey, while the server's configuration nests the key under the provider's id, here
    // providers, anthropic, apiKey.
    EXPECT_EQ(lastBody(), nlohmann::json::parse(R"({"providers":{"anthropic":{"apiKey":"sk-2"}}})"));

    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    runTask(client().removeModelProviderKey(QStringLiteral("openai"), Scope::account));
    EXPECT_EQ(targets().last(), "DELETE /api/user-keys");
    EXPECT_EQ(lastBody(), nlohmann::json({{"providerId", "openai"}}));

    // The server's own configuration clears a key with an empty one, never a missing member.
    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    runTask(client().removeModelProviderKey(QStringLiteral("openai"), Scope::thisServer));
    EXPECT_EQ(targets().last(), "PUT /api/config");
    EXPECT_EQ(lastBody(), nlohmann::json::parse(R"({"providers":{"openai":{"apiKey":""}}})"));

    // Removal returns no value, yet its reply is still read: a 200 whose body is not JSON ends in
    // unreadable and does not count as removed.
    server.enqueue(ScriptedReply::text(200, "not json"));
    EXPECT_EQ(transportError(client().removeModelProviderKey(QStringLiteral("openai"), Scope::account)),
              TarselTransportError::unreadable());
}

TEST_F(ModelProvidersClientTest, KeyCheckVerdicts)
{
    using C = NativeProviderKeyCheck;
    struct Case {
        QByteArray reply;
        std::optional<C> check;
        QString sentence; // for the label "OpenAI"
    };
    // Result words are matched exactly, so "OK" in capitals is not "ok". An unknown word, a null
    // keyCheck and a missing keyCheck all mean "no verdict" and leave the save successful; their
    // sentence is left empty because it is never compared.
    const Case cases[] = {
        {R"({"keyCheck":{"result":"ok"}})", C::ok, "OpenAI accepted this key."},
        {R"({"keyCheck":{"result":"free_only"}})", C::freeOnly,
         "OpenAI accepted this key, but the account can only run free models."},
        {R"({"keyCheck":{"result":"invalid_key"}})", C::invalidKey,
         "OpenAI rejected this key. Check that you copied all of it, then save it again."},
        {R"({"keyCheck":{"result":"no_credit"}})", C::noCredit,
         "OpenAI accepted this key, but the account has no credit left."},
        {R"({"keyCheck":{"result":"key_limit_exhausted"}})", C::keyLimitExhausted,
         "OpenAI accepted this key, but its spending limit is used up."},
        {R"({"keyCheck":{"result":"balance_unknown"}})", C::balanceUnknown,
         "OpenAI accepted this key. Its balance could not be checked."},
        {R"({"keyCheck":{"result":"unreachable"}})", C::unreachable,
         "Saved. OpenAI could not be reached to check the key."},
        {R"({"keyCheck":{"result":"OK"}})", std::nullopt, {}},
        {R"({"keyCheck":null})", std::nullopt, {}},
        {R"({})", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        server.enqueue(ScriptedReply::json(200, c.reply));
        const auto check = runTask(
            client().saveModelProviderKey(QStringLiteral("sk"), QStringLiteral("openai"), Scope::account));
        EXPECT_EQ(check, c.check);
        // Without a verdict there is nothing to dereference and no sentence to compare. With one,
        // its raw word must also lead back to the same value, so a new verdict needs its mapping
        // in both directions.
        if (check) {
            EXPECT_EQ(ProviderKeyCheckText::message(*check, QStringLiteral("OpenAI")), c.sentence);
            EXPECT_EQ(ProviderKeyCheckText::fromRaw(ProviderKeyCheckText::raw(*check)), check);
        }
    }
    // A keyCheck without its result is a reply the client cannot read.
    server.enqueue(ScriptedReply::json(200, R"({"keyCheck":{}})"));
    EXPECT_EQ(transportError(client().saveModelProviderKey(QStringLiteral("sk"), QStringLiteral("openai"),
                                                           Scope::account)),
              TarselTransportError::unreadable());
}

TEST_F(ModelProvidersClientTest, AKeyQuotedByTheServerIsHidden)
{
    const QString key = QStringLiteral("sk-secret-123");
    struct Case {
        // Placed inside a JSON string as it stands, without escaping, so a new case must not
        // contain quotes or backslashes.
        QByteArray error;
        QString shown;
    };
    // The second case quotes the key twice and both places must be replaced. The third does not
    // contain the key and must come through unchanged.
    const Case cases[] = {
        {"Bad key sk-secret-123", QStringLiteral("Bad key [key hidden]")},
        {"sk-secret-123 and sk-secret-123 again", QStringLiteral("[key hidden] and [key hidden] again")},
        {"Provider refused", QStringLiteral("Provider refused")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // One reply is used up per request, so the same error is queued again before each of the
        // three calls that send a key: saving it, adding a custom provider and finding models.
        // Each has to hide the key by itself.
        server.enqueue(ScriptedReply::json(400, R"({"error":")" + c.error + R"("})"));
        // The key goes in with white space around it while the server quotes it without. The text
        // to hide is therefore the cleaned key; a search for the typed one would not find it.
        const auto saved =
            transportError(client().saveModelProviderKey(" " + key + "\n", "openai", Scope::account));
        EXPECT_EQ(saved, TarselTransportError::server(400, c.shown));
        server.enqueue(ScriptedReply::json(400, R"({"error":")" + c.error + R"("})"));
        EXPECT_EQ(transportError(client().addCustomModelProvider("N", "http://h.test", "openai", {"m"}, key)),
                  TarselTransportError::server(400, c.shown));
        server.enqueue(ScriptedReply::json(400, R"({"error":")" + c.error + R"("})"));
        EXPECT_EQ(transportError(client().fetchCustomProviderModels("http://h.test", key)),
                  TarselTransportError::server(400, c.shown));
    }
}

TEST_F(ModelProvidersClientTest, BadInputIsRefusedBeforeAnyRequest)
{
    const ModelProvidersClient c = client();
    struct Case {
        const char *what;
        // Kept as a function so that the call runs inside the loop, under the trace that names its
        // case. The lambdas capture the client and the long name by reference, so both must
        // outlive the loop.
        std::function<std::optional<Kind>()> call;
        Kind kind;
    };
    // One character more than the longest accepted name: CustomProviders adds a name of 60.
    const QString name61 = QString(61, u'n');
    // Cases with "before" in their title hold several bad values at once, and the kind shows which
    // check comes first. For saving a key that is the id, then the key; for a custom provider it
    // is name, format, base URL, models, key. Reordering the checks changes which sentence the
    // user sees.
    const Case cases[] = {
        {"a provider id with a space, before the key",
         [&] { return inputRefusal([&] { return c.saveModelProviderKey("", "open ai", Scope::account); }); },
         Kind::unknownProvider},
        {"a key with a line break inside",
         [&] {
             return inputRefusal([&] { return c.saveModelProviderKey("sk\nx", "openai", Scope::account); });
         },
         Kind::malformedKey},
        {"an empty key",
         [&] {
             return inputRefusal([&] { return c.saveModelProviderKey(" ", "openai", Scope::thisServer); });
         },
         Kind::emptyKey},
        {"removing a key of an id with a slash",
         [&] { return inputRefusal([&] { return c.removeModelProviderKey("a/b", Scope::account); }); },
         Kind::unknownProvider},
        {"a name of 61 characters, before everything else",
         [&] {
             // Here all five values are bad and the name wins. A name that is too long is reported
             // with the same kind as a blank one, emptyName.
             return inputRefusal([&] { return c.addCustomModelProvider(name61, "ftp://x", "x", {}, "a b"); });
         },
         Kind::emptyName},
        {"a name of spaces",
         [&] {
             return inputRefusal(
                 [&] { return c.addCustomModelProvider("  ", "http://h.test", "openai", {"m"}, {}); });
         },
         Kind::emptyName},
        {"the format \"OpenAI\", before the base URL",
         [&] {
             return inputRefusal([&] { return c.addCustomModelProvider("N", "ftp://x", "OpenAI", {}, {}); });
         },
         Kind::unknownProvider},
        {"an ftp base URL, before the models",
         [&] {
             return inputRefusal([&] { return c.addCustomModelProvider("N", "ftp://x", "openai", {}, {}); });
         },
         Kind::invalidBaseURL},
        {"no models, before the key",
         [&] {
             // The list is not empty, but its one name is blank, and that counts as having no
             // models.
             return inputRefusal(
                 [&] { return c.addCustomModelProvider("N", "http://h.test", "openai", {" "}, "a b"); });
         },
         Kind::noModels},
        {"a key with an inner space",
         [&] {
             return inputRefusal(
                 [&] { return c.addCustomModelProvider("N", "http://h.test", "openai", {"m"}, "a b"); });
         },
         Kind::malformedKey},
        {"removing a custom provider whose id has a slash",
         [&] { return inputRefusal([&] { return c.removeCustomModelProvider("c/1"); }); },
         Kind::unknownProvider},
        {"finding models at a base URL with a query",
         [&] { return inputRefusal([&] { return c.fetchCustomProviderModels("http://h.test/?a=1", {}); }); },
         Kind::invalidBaseURL},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(cs.call(), cs.kind);
    }
    // Checked once after the loop, which covers every case: had any of them reached the network,
    // the count would not be zero.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ModelProvidersClientTest, CustomProviders)
{
    server.enqueue(ScriptedReply::json(
        200, R"({"providers":[{"id":"c1","name":"Groq","baseUrl":"https://api.groq.test/v1","format":"openai",
                               "models":["a","b"],"configured":true,"instanceId":"inst-1"}]})"));
    EXPECT_EQ(runTask(client().customModelProviders()),
              (QList<NativeCustomModelProvider>{
                  {"c1", "Groq", "https://api.groq.test/v1", "openai", {"a", "b"}, true, "inst-1"}}));
    EXPECT_EQ(targets().last(), "GET /api/custom-providers");
    // Custom providers have a lower limit than keys: 64 rows are accepted and 65 make the whole
    // reply unreadable.
    server.enqueue(ScriptedReply::json(200, customRows(64)));
    EXPECT_EQ(runTask(client().customModelProviders()).size(), 64);
    server.enqueue(ScriptedReply::json(200, customRows(65)));
    EXPECT_EQ(transportError(client().customModelProviders()), TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::json(200, R"({"providers":[{"id":"c1","name":"N"}]})"));
    EXPECT_EQ(transportError(client().customModelProviders()), TarselTransportError::unreadable());

    // Added with the cleaned values; a blank key sends no "apiKey" member at all.
    server.enqueue(ScriptedReply::json(200, R"({"id":"c2","instanceId":"inst-2"})"));
    // The name is 62 characters long as passed and 60 after trimming, so trimming has to come
    // before the length check. The base URL loses its final slash but keeps its capital scheme,
    // and " a ", "a", "b" become a and b. The call returns the instanceId, not the id "c2".
    EXPECT_EQ(
        runTask(client().addCustomModelProvider(QString(" ") + QString(60, u'n') + "\n", "HTTP://h.test/v1/",
                                                "openai", {" a ", "a", "b"}, QStringLiteral(" \t"))),
        "inst-2");
    EXPECT_EQ(targets().last(), "POST /api/custom-providers");
    EXPECT_EQ(lastBody(), nlohmann::json({{"name", QString(60, u'n').toStdString()},
                                          {"baseUrl", "HTTP://h.test/v1"},
                                          {"format", "openai"},
                                          {"models", {"a", "b"}}}));
    server.enqueue(ScriptedReply::json(200, R"({"id":"c3","instanceId":"inst-3"})"));
    EXPECT_EQ(runTask(client().addCustomModelProvider("N", "https://h.test", "anthropic", {"m"}, " sk-9 ")),
              "inst-3");
    EXPECT_EQ(lastBody()["apiKey"], "sk-9");
    EXPECT_EQ(lastBody()["format"], "anthropic");
    // The reply must hold the id as well, although the caller is given only the instanceId.
    server.enqueue(ScriptedReply::json(200, R"({"instanceId":"inst-3"})"));
    EXPECT_EQ(transportError(client().addCustomModelProvider("N", "https://h.test", "openai", {"m"}, {})),
              TarselTransportError::unreadable());

    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    // The id becomes part of the request path, which is why one with a slash is refused above.
    // Hyphens and underscores are allowed and are sent unchanged.
    runTask(client().removeCustomModelProvider("c-2_x"));
    EXPECT_EQ(targets().last(), "DELETE /api/custom-providers/c-2_x");
}

TEST_F(ModelProvidersClientTest, FindingModels)
{
    // Builds 100 names, more than the 64 that are kept. The number is i % 90, so position 63 holds
    // "63" and position 90 starts again at "0".
    QByteArray hundred = R"({"models":[)";
    for (int i = 0; i < 100; ++i)
        hundred += (i ? ",\"" : "\"") + QByteArray::number(i % 90) + "\"";
    hundred += "]}";
    server.enqueue(ScriptedReply::json(200, hundred));
    const QStringList names = runTask(client().fetchCustomProviderModels(" http://h.test/v1/ ", {}));
    ASSERT_EQ(names.size(), 64); // cut, as sent: no trimming, no removal of repeats
    EXPECT_EQ(names.first(), "0");
    EXPECT_EQ(names.last(), "63");
    EXPECT_EQ(targets().last(), "POST /api/custom-providers/fetch-models");
    EXPECT_EQ(lastBody(), nlohmann::json({{"baseUrl", "http://h.test/v1"}}));

    // Names come back exactly as the server sent them, so " a " and "a" stay two entries here,
    // while adding a provider with the same two would send one.
    server.enqueue(ScriptedReply::json(200, R"({"models":[" a ","a"]})"));
    EXPECT_EQ(runTask(client().fetchCustomProviderModels("http://h.test", "sk-1")),
              (QStringList{" a ", "a"}));
    EXPECT_EQ(lastBody(), nlohmann::json({{"baseUrl", "http://h.test"}, {"apiKey", "sk-1"}}));
    // An empty list is a valid answer and gives no names; a missing "models" member is an error.
    // The section's form relies on the first to ask for typed names.
    server.enqueue(ScriptedReply::json(200, R"({"models":[]})"));
    EXPECT_TRUE(runTask(client().fetchCustomProviderModels("http://h.test", {})).isEmpty());
    server.enqueue(ScriptedReply::json(200, R"({})"));
    EXPECT_EQ(transportError(client().fetchCustomProviderModels("http://h.test", {})),
              TarselTransportError::unreadable());
}

} // namespace
