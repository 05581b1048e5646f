// The feedback requests against a loopback server: the submission body, "sort" as a query, a vote without
// a body, the id rule, and whole-list refusals.
#include "TarselMacCore/Feedback/FeedbackClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Each test gets its own server, so scripted replies and request counts never carry over between
// tests.
class FeedbackClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no request is tried without
    // a listening server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Builds a new client for each call. The temporary lives until the end of the full expression,
    // which covers the whole runTask() around it.
    FeedbackClient client() const { return FeedbackClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

} // namespace

TEST_F(FeedbackClientTest, RequestsCarryTheirPathsQueriesAndBodies)
{
    // The reply is queued before the request goes out. Its numeric id 17 must come back as the
    // text "17".
    server.enqueue(ScriptedReply::json(200, R"({"id":17})"));
    EXPECT_EQ(runTask(client().submitFeedback(FeedbackKind::bug, QStringLiteral(" Crash "),
                                              QStringLiteral("It broke"), QStringLiteral("Linux 1.2"))),
              QStringLiteral("17"));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/feedback");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    // Both sides are compared as parsed JSON, so key order and spacing do not matter. The title "
    // Crash " must arrive trimmed.
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest().body.toStdString()),
              (nlohmann::json{{"kind", "bug"},
                              {"title", "Crash"},
                              {"body", "It broke"},
                              {"page", "macos/settings"},
                              {"appVersion", "Linux 1.2"}}));

    // The query word is not the enumerator's name: newest goes out as "new".
    for (const auto &[sort, query] :
         {std::pair{FeedbackSort::top, "sort=top"}, std::pair{FeedbackSort::newest, "sort=new"}}) {
        server.enqueue(
            ScriptedReply::json(200, R"({"requests":[{"id":"r1","title":"Dark mode","votes":2}]})"));
        const QList<FeedbackRequest> listed = runTask(client().feedbackRequests(sort));
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].votes, 2);
        EXPECT_EQ(server.lastRequest().method, "GET");
        EXPECT_EQ(server.lastRequest().path(), "/api/feedback/requests");
        EXPECT_EQ(server.lastRequest().query(), query);
    }

    server.enqueue(ScriptedReply::json(200, R"({"votes":3,"votedByMe":true})"));
    // The id mixes a letter, a digit, an underscore and a hyphen, and must appear in the path
    // unchanged.
    EXPECT_EQ(runTask(client().voteFeedback(QStringLiteral("r_1-A"))), (FeedbackVote{3, true}));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/feedback/r_1-A/vote");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
    EXPECT_FALSE(server.lastRequest().header("Cookie").isEmpty());

    server.enqueue(ScriptedReply::json(200, R"({"items":[{"id":1,"kind":"bug","title":"Crash"}]})"));
    EXPECT_EQ(runTask(client().myFeedback()).size(), 1);
    EXPECT_EQ(server.lastRequest().target, "/api/feedback/mine");
}

TEST_F(FeedbackClientTest, AnUnsafeIdSendsNothing)
{
    // Four ways to break the id rule: empty, path characters, a space, and 101 characters where
    // 100 is the limit. No reply is queued because the refusal has to come before any request.
    for (const QString &id :
         {QString(), QStringLiteral("../admin"), QStringLiteral("a b"), QString(101, u'a')})
        EXPECT_EQ(transportError(client().voteFeedback(id)), TarselTransportError::unreadable())
            << id.toStdString();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FeedbackClientTest, OneBadElementRefusesTheWholeList)
{
    // The first element is valid, the second has no id. The caller must get an error, not a list
    // shortened to one entry.
    server.enqueue(ScriptedReply::json(200, R"({"requests":[{"id":"a","title":"A"},{"title":"no id"}]})"));
    EXPECT_EQ(transportError(client().feedbackRequests(FeedbackSort::top)),
              TarselTransportError::unreadable());
    // A well-formed object without the "items" key is unreadable; it must not pass for an empty
    // list.
    server.enqueue(ScriptedReply::json(200, R"({"list":[]})"));
    EXPECT_EQ(transportError(client().myFeedback()), TarselTransportError::unreadable());
    // Status 200 is not enough: a null id leaves nothing to return as the submission's id.
    server.enqueue(ScriptedReply::json(200, R"({"id":null})"));
    EXPECT_EQ(transportError(client().submitFeedback(FeedbackKind::request, "abc", "x", std::nullopt)),
              TarselTransportError::unreadable());
    // An error status is reported with its number instead of as unreadable, even though the body
    // "{}" has no id either.
    server.enqueue(ScriptedReply::json(429, "{}"));
    EXPECT_EQ(transportError(client().submitFeedback(FeedbackKind::request, "abc", "x", std::nullopt)),
              TarselTransportError::server(429));
}
