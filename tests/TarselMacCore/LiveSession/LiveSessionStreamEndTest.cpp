// A stream that ends cleanly and one reset in the middle of its body both count as a drop: Qt reports a
// cut chunked body as its end, so only treating every end as a drop keeps the session reconnecting.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/TarselSessionTransport.h"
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
        server.enqueue(ScriptedReply::json(200, R"({"bots":[],"groups":[]})"));
        server.enqueue(ScriptedReply::stream(
            {{"data: {\"kind\":\"hello\",\"cursor\":\"s1:5\",\"resumed\":false,\"seq\":5}\n\n"}},
            "text/event-stream", true));
        server.enqueue(ScriptedReply::json(200, R"({"bots":[],"groups":[]})")); // the reload after the hello

        LiveSessionFakes::ManualSleeper sleeper;
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = &TarselSessionTransport::make;
        collaborators.sleep = sleeper.sleeper();
        LiveSessionModel session(std::move(collaborators));
        session.connect(ZerezuvAccount{server.origin(), "sid", "v", std::nullopt});
        ASSERT_TRUE(waitUntil([&] { return server.openStreamCount() == 1 && server.requestCount() >= 3; }));
        EXPECT_EQ(session.state(), ConnectionState::live());

        if (reset) {
            server.pushToStreams("data: {\"kind\":\"con"); // half a frame, then the connection goes
            server.dropStreams();
        } else {
            server.finishStreams();
        }
        ASSERT_TRUE(waitUntil([&] { return !sleeper.waits->empty(); }));
        EXPECT_EQ(session.state(), ConnectionState::degraded(QStringLiteral("reconnecting in 2s")));

        // The next stream resumes from the hello's cursor.
        server.enqueue(ScriptedReply::stream({}, "text/event-stream", true));
        sleeper.fireLast();
        ASSERT_TRUE(waitUntil(
            [&] { return server.lastRequest().path() == "/api/events" && server.requestCount() == 4; }));
        EXPECT_EQ(server.lastRequest().header("Last-Event-ID"), "s1:5");
        session.disconnect();
    }
}

} // namespace
