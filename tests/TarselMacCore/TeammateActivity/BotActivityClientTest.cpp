/*
 * Runs the activity client against a local scripted HTTP server, then checks the wording that run
 * and audit records produce without any server. In the client tests a reply is queued first, the
 * call is run to its end, and only then is the recorded request or the decoded result compared.
 * Queued replies and recorded requests live in the server, so they outlast the short-lived
 * clients.
 */
#include "TarselMacCore/TeammateActivity/BotActivityClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include <QUrlQuery>

using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::ScriptedReply;
using TestSupport::TestHttpServer;

namespace {

class BotActivityClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // listening server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    BotActivityClient client() const
    {
        return BotActivityClient(TransportCore(TransportTest::accountFor(server)));
    }

    TestHttpServer server;
};

// The entry has no "rule" key, and the cursor holds "+", "/" and "=" so that any change made while
// decoding it shows.
const char *page =
    R"({"entries":[{"id":"a1","at":1741122420000,"action":"Bash","decision":"auto","summary":""}],"nextBefore":"c+/="})";

} // namespace

TEST_F(BotActivityClientTest, LimitsAreClampedAndTheCursorArrivesUnchanged)
{
    // Runs are held to 1..100 and audit entries to 1..200. The 150 row tells the two ceilings
    // apart: it becomes 100 for runs and stays 150 for the audit.
    const struct {
        int limit;
        const char *why;
        const char *audit;
    } limits[] = {{0, "limit=1", "limit=1"},
                  {-5, "limit=1", "limit=1"},
                  {150, "limit=100", "limit=150"},
                  {500, "limit=100", "limit=200"}};
    for (const auto &c : limits) {
        server.enqueue(ScriptedReply::json(200, R"({"entries":[]})"));
        runTask(client().whyRuns(u"bot_1"_qs, c.limit));
        EXPECT_EQ(server.lastRequest().target, QByteArray("/api/bots/bot_1/why?") + c.why);
        server.enqueue(ScriptedReply::json(200, page));
        // Without a cursor the target must end right after the limit, which the whole-string
        // comparison below proves.
        runTask(client().auditPage(u"bot_1"_qs, c.limit, std::nullopt));
        EXPECT_EQ(server.lastRequest().target, QByteArray("/api/bots/bot_1/audit?") + c.audit);
    }
    server.enqueue(ScriptedReply::json(200, page));
    const AuditPage read = runTask(client().auditPage(u"bot_1"_qs, 50, u"a+b=/c d"_qs));
    EXPECT_EQ(read.nextBefore, u"c+/=");
    ASSERT_EQ(read.entries.size(), 1);
    // The decision is "auto" and no rule is named, so the general wording is used.
    EXPECT_EQ(read.entries[0].decisionLabel(), u"Allowed by a rule");
    // The server reads a raw "+" as a space: the cursor's "+", "=" and "/" are encoded and read back whole.
    const QUrlQuery query(QString::fromUtf8(server.lastRequest().query()));
    EXPECT_EQ(query.queryItemValue(u"before"_qs, QUrl::FullyDecoded), u"a+b=/c d");
    // QUrlQuery leaves a raw "+" as it is, so the decoded comparison above would pass without the
    // encoding. This check pins the encoding itself.
    EXPECT_TRUE(server.lastRequest().query().contains("%2B"));
    server.enqueue(ScriptedReply::json(200, page));
    // An empty cursor is not the same as none: it still sends "before=", with nothing after it.
    runTask(client().auditPage(u"bot_1"_qs, 50, u""_qs));
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot_1/audit?limit=50&before=");
}

TEST_F(BotActivityClientTest, RefusedIdSendsNothingAndRepliesAreStrict)
{
    // An id with a path separator is refused by the client itself, as a transport error of kind
    // badOrigin.
    EXPECT_EQ(TransportTest::transportError(client().whyRuns(u"../x"_qs, 50))->kind(),
              TarselTransportError::Kind::badOrigin);
    EXPECT_EQ(TransportTest::transportError(client().auditPage(u"a/b"_qs, 50, std::nullopt))->kind(),
              TarselTransportError::Kind::badOrigin);
    // This has to stay ahead of the reads below, which do reach the server.
    EXPECT_EQ(server.requestCount(), 0);
    // One run without "outcome" fails the whole list; an extra key is ignored.
    server.enqueue(ScriptedReply::json(
        200,
        R"({"entries":[{"runId":"r","threadId":"t","at":1,"intent":"i","decisions":[],"outcome":"done","x":1},{"runId":"r2","threadId":"t","at":1,"intent":"i","decisions":[]}]})"));
    EXPECT_EQ(TransportTest::transportError(client().whyRuns(u"b"_qs, 50))->kind(),
              TarselTransportError::Kind::unreadable);
    server.enqueue(ScriptedReply::json(
        200, R"({"entries":[{"id":"a","at":1,"action":"x","decision":"approved","summary":"s","rule":5}]})"));
    EXPECT_EQ(TransportTest::transportError(client().auditPage(u"b"_qs, 50, std::nullopt))->kind(),
              TarselTransportError::Kind::unreadable)
        << "a present optional key of the wrong type";
    // A null "rule" or "nextBefore" is read the same way as a missing key.
    server.enqueue(ScriptedReply::json(
        200,
        R"({"entries":[{"id":"a","at":1,"action":"x","decision":"approved","summary":"s","rule":null}],"nextBefore":null})"));
    const AuditPage read = runTask(client().auditPage(u"b"_qs, 50, std::nullopt));
    EXPECT_EQ(read.entries[0].rule, std::nullopt);
    EXPECT_EQ(read.nextBefore, std::nullopt);
}

TEST(ActivityRecords, Labels)
{
    WhyRun run;
    // Known outcomes have fixed wording, so "partial" gives "Partly done". Others get a capital on
    // each word and small letters after it: "in progress" gives "In Progress" and "cANCELLED"
    // gives "Cancelled".
    const struct {
        const char16_t *outcome;
        const char16_t *label;
    } outcomes[] = {{u"done", u"Done"}, {u"partial", u"Partly done"},     {u"failed", u"Failed"},
                    {u"Done", u"Done"}, {u"in progress", u"In Progress"}, {u"cANCELLED", u"Cancelled"}};
    for (const auto &c : outcomes) {
        run.outcome = QString::fromUtf16(c.outcome);
        EXPECT_EQ(run.outcomeLabel(), QString::fromUtf16(c.label));
    }
    // An intent of nothing but whitespace counts as empty and gets the fallback title.
    run.intent = u" \n \t"_qs;
    EXPECT_EQ(run.title(), u"No stated intent");
    run.intent = u"  Tidy the notes \n"_qs;
    EXPECT_EQ(run.title(), u"Tidy the notes");

    AuditEntry entry;
    // The rule matters only for "auto" here: "approved" ignores its rule "r". A present but empty
    // rule still counts as named, which leaves the label ending in a space, while a missing one
    // gives "a rule".
    const struct {
        const char16_t *decision;
        std::optional<QString> rule;
        const char16_t *label;
    } decisions[] = {{u"approved", u"r"_qs, u"You allowed"},
                     {u"denied", std::nullopt, u"You denied"},
                     {u"auto", u"nightly"_qs, u"Allowed by rule nightly"},
                     {u"auto", u""_qs, u"Allowed by rule "},
                     {u"auto", std::nullopt, u"Allowed by a rule"},
                     {u"expired", std::nullopt, u"Expired"}};
    for (const auto &c : decisions) {
        entry.decision = QString::fromUtf16(c.decision);
        // The entry is reused, so the rule is set on every pass. Otherwise the second "auto" row
        // without a name would inherit the empty rule of the row before it.
        entry.rule = c.rule;
        EXPECT_EQ(entry.decisionLabel(), QString::fromUtf16(c.label));
    }
}
