// The companion client's envelope over real pinned HTTPS: headers, query, body, the status mapping, the
// insecure and wrongly pinned connections (nothing sent), moving to a new address, and the identity probe.
#include "CompanionTestServer.h"

#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"

#include <QElapsedTimer>

using namespace ZuzodozizOrir;
using namespace CompanionTest;
using TestSupport::runTask;

namespace {

// Builds a request and awaits its sending. The parameters are taken by value so that they live in
// the coroutine's frame: callers pass temporaries such as computer.client(), and references to
// those would dangle if the task outlived the calling expression.
QCoro::Task<CompanionResponse> sendOnce(CompanionClient client, QByteArray method, QString path,
                                        CompanionClient::Query query = {},
                                        std::optional<nlohmann::json> body = std::nullopt)
{
    auto sending = CompanionClient::sendIn(client, client.makeRequest(method, path, query, body));
    co_return co_await std::move(sending);
}

} // namespace

TEST(CompanionClient, EnvelopeHeadersQueryAndBody)
{
    Computer computer;
    runTask(sendOnce(computer.client(DeviceKind::watch), "GET", "/api/bots"));
    // Sent without a token, and with a query value full of characters that have a meaning of their
    // own in a URL.
    runTask(sendOnce(computer.client(DeviceKind::ios, std::nullopt), "GET", "/api/search",
                     {{"q", "a b+c&d"}, {"limit", "5"}}));
    nlohmann::json body = {{"text", "hi"}};
    runTask(sendOnce(computer.client(DeviceKind::hardware), "POST", "/api/bots/b1/messages", {}, body));
    ASSERT_EQ(computer.requests().size(), 3);

    const QByteArray first = computer.requests()[0];
    EXPECT_EQ(requestLine(first), "GET /api/bots HTTP/1.1"); // no "?" without items
    EXPECT_EQ(headerOf(first, "X-Tarsel-Device"), "watch");
    EXPECT_EQ(headerOf(first, "Authorization"), "Bearer zuv_device_token");
    EXPECT_FALSE(headerOf(first, "Content-Type"));
    EXPECT_FALSE(headerOf(first, "Cookie"));

    const QByteArray second = computer.requests()[1];
    // The space becomes %20, the plus %2B and the ampersand %26. Left bare, the ampersand would
    // end the value of q early, and many servers would read the plus as a space.
    EXPECT_EQ(target(second), "/api/search?q=a%20b%2Bc%26d&limit=5");
    EXPECT_FALSE(headerOf(second, "Authorization")); // no token: no header at all, not an empty bearer
    EXPECT_EQ(headerOf(second, "X-Tarsel-Device"), "ios");

    const QByteArray third = computer.requests()[2];
    EXPECT_EQ(requestLine(third), "POST /api/bots/b1/messages HTTP/1.1");
    EXPECT_EQ(headerOf(third, "Content-Type"), "application/json");
    EXPECT_EQ(headerOf(third, "X-Tarsel-Device"), "hardware");
    // Compared as parsed JSON, so key order and spacing don't matter.
    EXPECT_EQ(nlohmann::json::parse(computer.bodies()[2].toStdString()), body);
}

TEST(CompanionClient, StatusMapping)
{
    // A string under "error" in a JSON body wins over the client's own sentence for that status,
    // as in the first 404 and 401 rows. With HTML, no body or a number there, the fixed sentence
    // is used, and for 500 it includes the code.
    const struct {
        QByteArray answer;
        int code;
        QString sentence;
    } cases[] = {
        {reply(301, {}, {"Location: https://elsewhere.test/"}), 301,
         "The computer redirected this API request. Connect using its direct address and try again."},
        {json(404, R"({"error":"No such thread.","other":1})"), 404, "No such thread."},
        {reply(404, "<html>not found</html>", {"Content-Type: text/html"}), 404, "That is no longer there."},
        {json(401, R"({"error":"Pair again."})"), 401, "Pair again."},
        {reply(401), 401, "This phone is not paired with that computer."},
        {reply(403), 403, "That can only be done on the computer itself."},
        {reply(409), 409, "The bot is busy \u2014 stop it first."},
        {json(500, R"({"error":5})"), 500, "The computer answered with an error (500)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // A new server for each row starts the request count at zero, which the check for exactly
        // one request relies on.
        Computer computer;
        computer.fallback(c.answer);
        const APIError error = errorOf(sendOnce(computer.client(), "GET", "/api/bots"));
        EXPECT_EQ(error.kind(), APIError::Kind::status);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.userText(), c.sentence);
        EXPECT_EQ(error.isUnauthorized(), c.code == 401);
        EXPECT_EQ(computer.requests().size(), 1); // a redirect is not followed
    }
}

TEST(CompanionClient, UnreadableRepliesFailWithTheirSentence)
{
    // Each reply has a success status but can't be read as a fleet: no body, an array in place of
    // the object, "bots" of the wrong type, and JSON that breaks off. All four must end in the
    // same sentence.
    for (const QByteArray &answer :
         {reply(204), json(200, "[]"), json(200, R"({"bots":5})"), json(200, "{")}) {
        SCOPED_TRACE(answer.toStdString());
        Computer computer;
        computer.fallback(answer);
        const APIError error = errorOf(CompanionReads::fleetIn(computer.client(), std::nullopt));
        EXPECT_EQ(error.userText(), "The computer sent something this app couldn't read.");
    }
}

TEST(CompanionClient, NothingIsSentToAnInsecureOrWronglyPinnedComputer)
{
    Computer computer;
    const QString pin = pinOf(certificate());

    // An upper-case pin is not a pin: refused before any connection.
    CompanionClient upper(computer.connection(pin.toUpper()), QStringLiteral("t"), DeviceKind::ios);
    const APIError insecure = errorOf(CompanionReads::fleetIn(upper, std::nullopt));
    EXPECT_EQ(insecure.userText(),
              "This saved computer connection is no longer secure. Pair it again using the "
              "current QR code or HTTPS address and fingerprint.");
    EXPECT_EQ(computer.connectionCount(), 0);

    // Another computer's pin: the handshake happens, and not one byte of the request is sent.
    const QString other = QString(pin).replace(0, 1, pin[0] == u'a' ? u'b' : u'a');
    // The pin differs from the real one in its first digit alone, which becomes b if it was a and
    // a otherwise. It therefore stays well formed, passes the check that stopped the upper-case
    // pin and fails only against the certificate.
    CompanionClient wrong(computer.connection(other), QStringLiteral("t"), DeviceKind::ios);
    const APIError refused = errorOf(CompanionReads::fleetIn(wrong, std::nullopt));
    EXPECT_EQ(refused.kind(), APIError::Kind::transport);
    // The platform's description of the refused handshake.
    EXPECT_TRUE(refused.userText().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << refused.userText().toStdString();
    // Requests are checked here and not connections, because the certificate can't be compared
    // without connecting first.
    EXPECT_TRUE(computer.requests().isEmpty());
}

TEST(CompanionClient, RelocatedOnlyToTheSameComputer)
{
    Computer computer;
    const CompanionClient client = computer.client();
    // A new port alone is an accepted move: the computer's id, the scheme and the pin stay the
    // same, and the token goes along to the relocated client.
    Connection moved = client.connection();
    moved.port = 9443;
    const std::optional<CompanionClient> relocated = client.relocated(moved);
    ASSERT_TRUE(relocated);
    EXPECT_EQ(relocated->connection().port, 9443);
    EXPECT_EQ(relocated->token(), client.token());
    EXPECT_EQ(relocated->transportPolicy().tlsFingerprint(), moved.tlsFingerprint);

    // Each refused connection starts from the accepted one and differs in a single field, so every
    // refusal has one cause: another pin, another id, plain http or no pin at all.
    Connection otherPin = moved;
    otherPin.tlsFingerprint = QString(64, u'f');
    Connection otherId = moved;
    otherId.id = "C2";
    Connection plain = moved;
    plain.scheme = ConnectionScheme::http;
    Connection noPin = moved;
    noPin.tlsFingerprint.reset();
    for (const Connection &refused : {otherPin, otherId, plain, noPin})
        EXPECT_FALSE(client.relocated(refused));
}

TEST(CompanionClient, IdentityProbe)
{
    // Only status 200 with a JSON object whose "app" is the string "tarsel" counts as a match. The
    // right body fails with 201 or 500, the bare word fails because it isn't JSON, and extra
    // fields such as pid are ignored.
    const struct {
        QByteArray answer;
        bool same;
    } cases[] = {
        {json(200, R"({"app":"tarsel","pid":1})"), true}, {json(201, R"({"app":"tarsel"})"), false},
        {json(200, R"({"app":"other"})"), false},         {json(200, R"({"app":1})"), false},
        {json(500, R"({"app":"tarsel"})"), false},        {reply(200, "tarsel"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        Computer computer;
        computer.route("/api/health", c.answer);
        // The probe is given a connection and not a client, so it has no token to send; the
        // missing Authorization header below confirms it.
        EXPECT_EQ(runTask(CompanionClient::probeIdentity(computer.connection(), DeviceKind::watch)), c.same);
        ASSERT_EQ(computer.requests().size(), 1);
        EXPECT_EQ(requestLine(computer.requests()[0]), "GET /api/health HTTP/1.1");
        EXPECT_EQ(headerOf(computer.requests()[0], "X-Tarsel-Device"), "watch");
        EXPECT_FALSE(headerOf(computer.requests()[0], "Authorization"));
    }

    // Over plain http the probe answers false without opening a connection, even though a server
    // is listening there.
    Computer legacy;
    Connection plain = legacy.connection();
    plain.scheme = ConnectionScheme::http;
    EXPECT_FALSE(runTask(CompanionClient::probeIdentity(plain, DeviceKind::ios)));
    EXPECT_EQ(legacy.connectionCount(), 0);
}

TEST(CompanionClient, IdentityProbeGivesUpAfterFiveSeconds)
{
    Computer silent;
    silent.route("/api/health", QByteArray()); // never answers
    QElapsedTimer timer;
    timer.start();
    // The 15 seconds given to runTask are well beyond the probe's own limit, so it is the probe
    // that must end the wait, and it does so with false instead of an exception.
    EXPECT_FALSE(runTask(CompanionClient::probeIdentity(silent.connection(), DeviceKind::ios),
                         std::chrono::seconds(15)));
    // At least 4.5 seconds shows that the probe really waited and didn't fail at once. The upper
    // bound leaves about four seconds of slack for a slow machine.
    EXPECT_GE(timer.elapsed(), 4500);
    EXPECT_LT(timer.elapsed(), 9000);
}
