// The bot-index and bot-file calls against the loopback server: status mapping, paths on the wire and
// ids refused before anything is sent.
#include "TarselMacCore/Roster/AccountRosterClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using namespace ZuzodozizOrir;

namespace {

// A complete index record. The list reply embeds its text as it stands and accountBot() parses it,
// so both sides of a comparison start from the same fields.
const QByteArray record =
    R"({"schemaVersion":"0.1","type":"bot-index-record","botId":"b1","name":"Ada",)"
    R"("model":{"provider":"openai","id":"gpt"},"updatedAt":"2026-01-02T03:04:05.678Z","deleted":false})";

// The id is replaced after parsing, so a record can carry an id that the client is expected to
// refuse, such as "a/b".
AccountBot accountBot(const QString &id)
{
    AccountBot bot = AccountBot::fromJson(nlohmann::json::parse(record.toStdString()));
    bot.botId = id;
    return bot;
}

// The id goes into the JSON unescaped, so it must hold no quote or backslash.
QByteArray teammate(const char *id)
{
    return QByteArray(R"({"id":")") + id +
           R"(","threadId":"t","name":"Ada","title":"","description":"","notifications":false,"color":"blue",)"
           R"("unread":false,"modelSelection":{"instanceId":"i","model":"m"},"createdAt":1})";
}

class AccountRosterClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() skips the test body, so no test here runs against a server that
    // is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Built anew for each call, after SetUp(), because the account is made from the listening
    // server.
    AccountRosterClient client() const { return AccountRosterClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

} // namespace

// Signed out covers 401 and 403, not supported covers 404 and 405, and the other failures, a
// cut-off body and an unfollowed redirect among them, come back as failed. One unreadable element
// does not spoil the list.
TEST_F(AccountRosterClientTest, ReadingTheIndexFollowsTheStatusMapping)
{
    const QByteArray list = "{\"bots\":[" + record + ",{\"botId\":\"broken\"}]}";
    const struct {
        ScriptedReply reply;
        std::variant<qsizetype, AccountRosterUnavailable> expected; // records read, or why none
    } cases[] = {
        {ScriptedReply::json(200, list), qsizetype(1)}, // the broken element is dropped
        {ScriptedReply::json(401, "{}"), AccountRosterUnavailable::signedOut},
        {ScriptedReply::json(403, "{}"), AccountRosterUnavailable::signedOut},
        {ScriptedReply::json(404, "{}"), AccountRosterUnavailable::notSupported},
        {ScriptedReply::json(405, "{}"), AccountRosterUnavailable::notSupported},
        {ScriptedReply::json(500, "{}"), AccountRosterUnavailable::failed},
        {ScriptedReply::json(200, "{\"bots\":"), AccountRosterUnavailable::failed},
        {ScriptedReply::redirect(302, "/elsewhere"), AccountRosterUnavailable::failed},
        {ScriptedReply::reset(), AccountRosterUnavailable::failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.status);
        // Qt sends a GET again when its connection is reset, how often depends on how it connected: every
        // attempt is reset.
        if (c.reply.resetConnection)
            server.setHandler([](const RecordedRequest &) { return ScriptedReply::reset(); });
        else
            server.enqueue(c.reply);
        const AccountRosterReadResult result = runTask(client().accountBots());
        // The expected variant picks the branch: get_if gives null when the case holds a reason
        // instead of a count.
        if (const auto *count = std::get_if<qsizetype>(&c.expected)) {
            // The assertion has to come before std::get, which throws when the variant holds the
            // other type.
            ASSERT_TRUE(std::holds_alternative<QList<AccountBot>>(result));
            const auto &bots = std::get<QList<AccountBot>>(result);
            ASSERT_EQ(bots.size(), *count);
            EXPECT_EQ(bots.first().botId, "b1");
        } else {
            ASSERT_TRUE(std::holds_alternative<AccountRosterUnavailable>(result));
            EXPECT_EQ(std::get<AccountRosterUnavailable>(result),
                      std::get<AccountRosterUnavailable>(c.expected));
        }
        EXPECT_EQ(server.lastRequest().method, "GET");
        // Checked on failures too. After the 302 the last target is still the index, which shows
        // that "/elsewhere" was not requested.
        EXPECT_EQ(server.lastRequest().target, "/api/account/bots");
        EXPECT_EQ(server.lastRequest().header("Cookie"), "better-auth.session_token=tok=en;v");
    }
}

// A delete also succeeds on 404, since a record that is already gone needs no deleting, while a
// put on 404 fails.
TEST_F(AccountRosterClientTest, WritesSendTheRecordAndTheEncodedTime)
{
    const struct {
        int status;
        bool put;
        bool deleted;
    } cases[] = {
        {200, true, true}, {204, true, true}, {404, false, true}, {401, false, false}, {500, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        server.enqueue(ScriptedReply::empty(c.status));
        EXPECT_EQ(runTask(client().putAccountBot(accountBot("a:b"))), c.put);
        const RecordedRequest put = server.lastRequest();
        EXPECT_EQ(put.method, "PUT");
        // The index route leaves the colon as it is; the bot-file routes below send it as "%3A".
        EXPECT_EQ(put.target, "/api/account/bots/a:b");
        EXPECT_EQ(put.header("Content-Type"), "application/json");
        // Comparing decoded records keeps the check independent of key order and spacing in the
        // body.
        EXPECT_EQ(AccountBot::fromJson(nlohmann::json::parse(put.body.toStdString())), accountBot("a:b"));

        server.enqueue(ScriptedReply::empty(c.status));
        EXPECT_EQ(runTask(client().deleteAccountBot("b1", "2026-01-02T03:04:05.678+01:00")), c.deleted);
        EXPECT_EQ(server.lastRequest().method, "DELETE");
        // "+" would read as a space on the server: it travels as "%2B".
        EXPECT_EQ(server.lastRequest().target,
                  "/api/account/bots/b1?updatedAt=2026-01-02T03%3A04%3A05.678%2B01%3A00");
    }
    // A lost connection gives no status at all and still has to end in false, not in an exception.
    server.enqueue(ScriptedReply::reset());
    EXPECT_FALSE(runTask(client().putAccountBot(accountBot("b1"))));
}

TEST_F(AccountRosterClientTest, BotFileRoutesEncodeTheIdAndReadFailuresAsNothing)
{
    server.enqueue(ScriptedReply::json(200, "{\"bot\":" + teammate("a:b") + "}"));
    const std::optional<Bot> bot = runTask(client().botFileBot("a:b"));
    ASSERT_TRUE(bot);
    EXPECT_EQ(bot->id, "a:b");
    EXPECT_EQ(server.lastRequest().target, "/api/account/bot-files/bots/a%3Ab");

    // Another teammate than the one asked for is nothing.
    server.enqueue(ScriptedReply::json(200, "{\"bot\":" + teammate("other") + "}"));
    EXPECT_FALSE(runTask(client().botFileBot("a:b")));

    // Here the status is the whole body, while the reply to resolving a conflict wraps it in
    // "status".
    server.enqueue(ScriptedReply::json(200, R"({"active":true,"conflicts":["a:b","c"]})"));
    const std::optional<BotFilesStatus> status = runTask(client().botFilesStatus());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->conflicts, (QList<QString>{"a:b", "c"}));
    EXPECT_EQ(server.lastRequest().target, "/api/account/bot-files");

    server.enqueue(ScriptedReply::json(200, R"({"status":{"active":true,"conflicts":[]}})"));
    const std::optional<BotFilesStatus> settled = runTask(client().resolveBotFile("a:b", BotFileKeep::here));
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->conflicts.isEmpty());
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/account/bot-files/drive/a%3Ab/resolve");
    // The choice travels as text: BotFileKeep::here becomes "here".
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest().body.toStdString()),
              (nlohmann::json{{"keep", "here"}}));

    // A non-2xx reply is not read, even when its body would decode.
    for (const int status : {201, 404, 500}) {
        const bool success = status < 300;
        // The three bodies would decode whatever the status, so the status alone decides: 201
        // gives a value, 404 and 500 give nothing.
        server.enqueue(ScriptedReply::json(status, "{\"bot\":" + teammate("b1") + "}"));
        EXPECT_EQ(runTask(client().botFileBot("b1")).has_value(), success) << status;
        server.enqueue(ScriptedReply::json(status, R"({"active":true,"conflicts":[]})"));
        EXPECT_EQ(runTask(client().botFilesStatus()).has_value(), success) << status;
        server.enqueue(ScriptedReply::json(status, R"({"status":{"active":true,"conflicts":[]}})"));
        EXPECT_EQ(runTask(client().resolveBotFile("b1", BotFileKeep::drive)).has_value(), success) << status;
    }
}

// No reply is queued, and the count is taken once after the loop: seven ids through four calls
// must leave it at zero.
TEST_F(AccountRosterClientTest, RefusedIdsSendNothing)
{
    // "." and ".." pass the id rule but would move the request to another route.
    for (const QString &id : {QString("."), QString(".."), QString(), QString("a/b"), QString("a b"),
                              QString("a?b"), QString(129, u'x')}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(runTask(client().putAccountBot(accountBot(id))));
        EXPECT_FALSE(runTask(client().deleteAccountBot(id, "2026-01-02T03:04:05.678Z")));
        EXPECT_FALSE(runTask(client().botFileBot(id)));
        EXPECT_FALSE(runTask(client().resolveBotFile(id, BotFileKeep::drive)));
    }
    // The shared id rule accepts "..", so its refusal above has to come from a further check.
    EXPECT_TRUE(AccountRosterRules::isIndexableID(u".."));
    EXPECT_EQ(server.requestCount(), 0);
}
