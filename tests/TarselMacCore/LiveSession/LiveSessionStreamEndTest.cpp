// A stream that ends cleanly and one reset in the middle of its body both count as a drop: Qt reports a
// cut chunked body as its end, so only treating every end as a drop keeps the session reconnecting.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;

namespace {

TEST(LiveSessionStreamEnd, cleanEndAndMidBodyResetBothReconnectInTwoSeconds)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "clean end");
        TestHttpServer server;
        ASSERT_TRUE(server.listen());
        // Replies by route: the session also reads the account's bot index and teammate files beside
        // the roster and the stream.
        std::deque<ScriptedReply> streams;
        streams.push_back(ScriptedReply::stream(
            {{"data: {\"kind\":\"hello\",\"cursor\":\"s1:5\",\"resumed\":false,\"seq\":5}\n\n"}},
            "text/event-stream", true));
        int eventRequests = 0;
        int rosterReads = 0;
        server.setHandler([&](const RecordedRequest &request) {
            if (request.path() == "/api/bots") {
                ++rosterReads;
                return ScriptedReply::json(200, R"({"bots":[],"groups":[]})");
            }
            if (request.path() == "/api/events") {
                ++eventRequests;
                if (!streams.empty()) {
                    ScriptedReply next = streams.front();
                    streams.pop_front();
                    return next;
                }
            }
            return ScriptedReply::json(404, "{}");
        });

        LiveSessionFakes::ManualSleeper sleeper;
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = &SessionRoot::open;
        collaborators.sleep = sleeper.sleeper();
        LiveSessionModel session(std::move(collaborators));
        session.connect(ZerezuvAccount{server.origin(), "sid", "v", std::nullopt});
        ASSERT_TRUE(waitUntil([&] { return server.openStreamCount() == 1 && eventRequests == 1; }));
        EXPECT_EQ(session.state(), ConnectionState::live());
        // A fresh hello reloads the roster, which shows the client has read it. A reset throws away what
        // the client has not read yet, so resetting earlier would lose the hello and its cursor.
        ASSERT_TRUE(waitUntil([&] { return rosterReads == 2; }));

        if (reset) {
            server.pushToStreams("data: {\"kind\":\"con"); // half a frame, then the connection goes
            server.dropStreams();
        } else {
            server.finishStreams();
        }
        ASSERT_TRUE(waitUntil([&] { return !sleeper.waits->empty(); }));
        EXPECT_EQ(session.state(), ConnectionState::degraded(QStringLiteral("reconnecting in 2s")));

        // The next stream resumes from the hello's cursor.
        streams.push_back(ScriptedReply::stream({}, "text/event-stream", true));
        sleeper.fireLast();
        ASSERT_TRUE(waitUntil([&] { return eventRequests == 2; }));
        QList<RecordedRequest> eventStreams;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path() == "/api/events")
                eventStreams.append(request);
        }
        ASSERT_EQ(eventStreams.size(), 2);
        EXPECT_FALSE(eventStreams[0].hasHeader("Last-Event-ID"));
        EXPECT_EQ(eventStreams[1].header("Last-Event-ID"), "s1:5");
        session.disconnect();
    }
}

} // namespace
