/*
 * Drives CompanionControl against a scripted HTTP server on this machine and looks at both sides:
 * the request that arrived and the value or error that came back. Replies are queued before the
 * call that uses them, and runTask waits for the coroutine to finish. The remaining tests need no
 * server: the pause between status reads, and the rule for a device id together with the path
 * built from it.
 */
#include "support/FreePorts.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include "TarselMacCore/LocalServices/CompanionControl.h"

#include "ZuzodozizOrir/Json/DecodingError.h"

#include <QNetworkAccessManager>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::ScriptedReply;

// 64 characters; the server side compares it as a bearer token.
const QByteArray token = QByteArray(64, 'a');

const QByteArray statusBody = R"({"pid":42,"port":8810,"devices":[]})";

struct Control : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // Leaves a 3xx answer to the code under test; by default Qt 6 would follow it and the
        // redirect error could not be seen.
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    // Made anew for each call with the port the server got in SetUp. The temporary lives until the
    // end of the full expression, so in runTask(control().fetchStatus()) it outlasts the
    // coroutine.
    CompanionControl control() { return {&network, int(server.port()), QString::fromLatin1(token)}; }

    TestSupport::TestHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(Control, everyRequestCarriesTheTokenAndABodyIsCompactJson)
{
    // Replies are used in order: the first answers the status read, the second the pairing
    // request.
    server.enqueue(ScriptedReply::json(200, statusBody));
    server.enqueue(ScriptedReply::json(200, "{}"));
    const CompanionStatus status = runTask(control().fetchStatus());
    EXPECT_EQ(status.pid, 42);
    runTask(control().control(u"POST"_qs, u"/pairing"_qs, nlohmann::json{{"access", "full"}}));
    ASSERT_EQ(server.requestCount(), 2);
    for (const auto &request : server.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
        EXPECT_FALSE(request.hasHeader("Cookie"));
    }
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/state");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    EXPECT_EQ(server.lastRequest().body, R"({"access":"full"})");
}

// A 404 is returned like a success, body included, so that the caller can judge what "not there"
// means; 401 and 500 become badResponse.
TEST_F(Control, answersOtherThanSuccessOr404Throw)
{
    const struct {
        ScriptedReply reply;
        std::optional<CompanionControlError::Kind> error;
    } cases[] = {
        {ScriptedReply::json(204, ""), std::nullopt},
        {ScriptedReply::json(404, R"({"error":"gone"})"), std::nullopt},
        {ScriptedReply::redirect(302, "http://127.0.0.1:1/state"), CompanionControlError::Kind::redirect},
        {ScriptedReply::json(401, "{}"), CompanionControlError::Kind::badResponse},
        {ScriptedReply::json(500, "{}"), CompanionControlError::Kind::badResponse},
    };
    for (const auto &c : cases) {
        server.enqueue(c.reply);
        // Stays empty when the call returns, so one comparison covers rows that must throw and
        // rows that must not.
        std::optional<CompanionControlError::Kind> thrown;
        try {
            const QByteArray body = runTask(control().control(u"DELETE"_qs, u"/pairing"_qs));
            if (c.reply.status == 404)
                EXPECT_EQ(body, R"({"error":"gone"})");
        } catch (const CompanionControlError &error) {
            thrown = error.kind();
        }
        EXPECT_EQ(thrown, c.error) << c.reply.status;
    }
    EXPECT_EQ(server.requestCount(), 5) << "the redirect was not followed";
}

// control() lets a 404 through, so here the decoder is what refuses it: valid JSON without the
// status fields fails just like text that is no JSON.
TEST_F(Control, aStateThatIsNotAStatusFailsToDecodeEvenWith404)
{
    server.enqueue(ScriptedReply::json(404, R"({"error":"no such route"})"));
    EXPECT_THROW(runTask(control().fetchStatus()), ZuzodozizOrir::DecodingError);
    server.enqueue(ScriptedReply::text(200, "not json"));
    EXPECT_THROW(runTask(control().fetchStatus()), ZuzodozizOrir::DecodingError);
}

// Where control() throws on a 500, controlStatus() hands back the number. Without an answer it
// gives nothing, while control() throws its transport error.
TEST_F(Control, theStatusTwinGivesAnyCodeAndNoneWithoutAnAnswer)
{
    server.enqueue(ScriptedReply::json(404, "{}"));
    server.enqueue(ScriptedReply::json(500, "{}"));
    EXPECT_EQ(runTask(control().controlStatus(u"DELETE"_qs, u"/devices/a"_qs)), 404);
    EXPECT_EQ(runTask(control().controlStatus(u"PUT"_qs, u"/devices/a/access?access=full"_qs)), 500);
    // Nothing listens on a port that was just given up.
    const int port = TestSupport::freePort();
    // Shares the fixture's network manager and token; the port alone differs, so the missing
    // listener is what is tested.
    CompanionControl nowhere{&network, port, QString::fromLatin1(token)};
    EXPECT_EQ(runTask(nowhere.controlStatus(u"DELETE"_qs, u"/devices/a"_qs)), std::nullopt);
    try {
        runTask(nowhere.control(u"DELETE"_qs, u"/pairing"_qs));
        ADD_FAILURE() << "no answer is an error";
    } catch (const CompanionControlError &error) {
        EXPECT_EQ(error.kind(), CompanionControlError::Kind::transport);
    }
}

TEST(CompanionPolling, waitsOneSecondWhileAnInvitationIsOpenElseTen)
{
    using namespace std::chrono_literals;
    // Builds a status with or without an invitation, the one thing the wait depends on.
    const auto status = [](bool pairing) {
        CompanionStatus s;
        if (pairing)
            s.pairing = CompanionPairing{u"ABCD-EFGH"_qs, u"zuv_pair_x"_qs, 1.0, {}, {}, {}, {}};
        return std::optional(s);
    };
    // No status at all waits as long as a status without an invitation.
    EXPECT_EQ(CompanionControl::pollWait(std::nullopt), 10s);
    EXPECT_EQ(CompanionControl::pollWait(status(false)), 10s);
    EXPECT_EQ(CompanionControl::pollWait(status(true)), 1s);
}

// Length is counted in characters as a reader sees them: 64 letters and a combining accent are 65
// code units but still 64 characters. An accent with no letter before it is refused, and so is the
// percent sign, which keeps text that is already encoded out of the path.
TEST(CompanionDeviceID, lettersNumbersUnderscoreAndHyphenUpTo64Characters)
{
    const struct {
        QString id;
        bool accepted;
    } cases[] = {
        {u"phone-1_A"_qs, true},
        {u"Téléphone"_qs, true},
        {u"e\u0301cran"_qs, true},
        {u"٣٤٥"_qs, true},
        {QString(64, u'a'), true},
        {QString(65, u'a'), false},
        {QString(64, u'a') + u"\u0301"_qs, true}, // 64 user-perceived characters
        {u""_qs, false},
        {u"a/b"_qs, false},
        {u".."_qs, false},
        {u"a.b"_qs, false},
        {u"a b"_qs, false},
        {u"a%2F"_qs, false},
        {u"\u0301a"_qs, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompanionControl::isDeviceID(c.id), c.accepted) << c.id.toStdString();
    // Accepted letters beyond ASCII are percent-encoded as UTF-8: é is the bytes C3 A9 and becomes
    // %C3%A9, while the hyphen and digit stay.
    EXPECT_EQ(CompanionControl::devicePath(u"Téléphone-1"_qs), u"/devices/T%C3%A9l%C3%A9phone-1"_qs);
}

} // namespace
