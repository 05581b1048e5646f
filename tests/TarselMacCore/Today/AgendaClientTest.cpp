// The calendar's three requests against a loopback server: paths, query items as given, the replies read
// strictly and the server's refusals.
#include "TarselMacCore/Today/AgendaClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// GoogleTest builds this fixture anew for each test, so neither queued replies nor recorded
// requests carry over.
class AgendaClientTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no request is sent to a server
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    AgendaClient client() const { return AgendaClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

} // namespace

TEST_F(AgendaClientTest, AsksTheStatusTheCalendarsAndOneDayWithTheSessionCookie)
{
    // The replies are used up in the order they are queued, which must match the order of the
    // calls below.
    server.enqueue(ScriptedReply::json(200, R"({"configured":true,"connected":true})"));
    // The key "x" is unknown to the reader and must be ignored, not refused.
    server.enqueue(ScriptedReply::json(
        200,
        R"({"calendars":[{"id":"local","summary":"Team","timeZone":"Europe/Berlin","primary":true,"x":1}]})"));
    server.enqueue(
        ScriptedReply::json(200, R"({"calendarId":"a b+c","date":"2025-03-04","timeZone":"America/New_York",
        "complete":true,"events":[{"id":"e1","summary":"","start":"s","end":"e","allDay":true,"busy":false}]})"));

    const AgendaCalendarStatus status = runTask(client().calendarStatus());
    EXPECT_TRUE(status.isReadable());
    // An absent flag stays nullopt and is not turned into false.
    EXPECT_EQ(status.requiresSignIn, std::nullopt);
    const QList<AgendaCalendar> calendars = runTask(client().calendars());
    EXPECT_EQ(calendars, (QList<AgendaCalendar>{{QStringLiteral("local"), QStringLiteral("Team"),
                                                 QStringLiteral("Europe/Berlin"), true}}));
    // The id holds a blank and a plus sign on purpose, to exercise the escaping of query items.
    const AgendaDay day = runTask(client().calendarDay(QStringLiteral("a b+c"), QStringLiteral("2025-03-04"),
                                                       QStringLiteral("America/New_York")));
    ASSERT_EQ(day.events.size(), 1);
    EXPECT_TRUE(day.events[0].allDay);

    ASSERT_EQ(server.requestCount(), 3);
    // The plus must be sent as %2B, since a bare plus in a query is commonly decoded as a blank.
    // The slash in the zone name is escaped as well.
    const QList<QByteArray> targets{
        "/api/calendar/status", "/api/calendar/calendars",
        "/api/calendar/day?calendarId=a%20b%2Bc&date=2025-03-04&timeZone=America%2FNew_York"};
    for (int i = 0; i < 3; ++i) {
        const RecordedRequest request = server.requests()[i];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, targets[i]);
        EXPECT_EQ(request.header("Cookie"), "better-auth.session_token=tok=en;v");
        EXPECT_EQ(request.header("Origin"), server.origin().toUtf8());
        EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST_F(AgendaClientTest, RefusalsCarryTheServersSentenceAndUnreadableRepliesFail)
{
    // The sentence in the reply's "error" key is passed on with the status; below, a reply without
    // that key still gives a server error, with nullopt for the sentence.
    server.enqueue(ScriptedReply::json(502, R"({"error":"The calendar could not be read."})"));
    EXPECT_EQ(transportError(client().calendars()),
              TarselTransportError::server(502, QStringLiteral("The calendar could not be read.")));
    server.enqueue(ScriptedReply::json(500, R"({})"));
    EXPECT_EQ(transportError(client().calendarStatus()), TarselTransportError::server(500, std::nullopt));
    // The status is 200 but "connected" is missing, so the reply counts as unreadable and no
    // default is filled in.
    server.enqueue(ScriptedReply::json(200, R"({"configured":true})"));
    EXPECT_EQ(transportError(client().calendarStatus()), TarselTransportError::unreadable());
    // This day lacks "complete", which is refused even though its list of events is empty.
    server.enqueue(ScriptedReply::json(200, R"({"calendarId":"a","date":"d","timeZone":"z","events":[]})"));
    EXPECT_EQ(
        transportError(client().calendarDay(QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("z"))),
        TarselTransportError::unreadable());
    // The redirect is reported as an error of its own and not followed to the new path.
    server.enqueue(ScriptedReply::redirect(302, "/elsewhere"));
    EXPECT_EQ(transportError(client().calendars()), TarselTransportError::redirectRefused());
}
