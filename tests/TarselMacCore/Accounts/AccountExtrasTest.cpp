// The Telegram channel and account deletion: the status record and its two texts, the token shape, the
// deletion confirmation, the deletion outcomes, and the exact requests.
#include "TarselMacCore/Accounts/AccountExtrasClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Tests the Telegram channel and account deletion at two levels. The first five tests pass values
// straight to the decoding, wording and checking rules and need no server. The fixture tests run a
// real client against a local scripted server: a reply is queued, runTask or transportError drives
// the call to its end, and lastRequest shows what was sent. The reply must be queued before the
// call that uses it, and the request must be checked before the next call replaces it as the last
// one.
class AccountExtrasTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no call is made against a
    // server that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Each call gets its own client, so no client state passes from one request to the next. The
    // temporary lives until the end of the full expression, which covers the runTask or
    // transportError around it.
    AccountExtrasClient transport() const { return AccountExtrasClient(TransportCore(accountFor(server))); }
    // Comparing parsed JSON ignores key order and spacing. A body that is not JSON makes parse
    // throw, which GoogleTest reports as a failure.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.lastRequest().body.toStdString()); }
    TestHttpServer server;
};

// Only "connected" is required. The other keys may be missing or null, but a value of the wrong
// type is refused instead of converted.
TEST(TelegramStatus, DecodingIsStrict)
{
    EXPECT_EQ(TelegramStatus::fromJson(nlohmann::json::parse(
                  R"({"connected":true,"botUsername":"helper_bot","linked":false,"linkCode":"K7","x":1})")),
              (TelegramStatus{true, QStringLiteral("helper_bot"), false, QStringLiteral("K7")}));
    // Null and a missing key both give nullopt: botUsername and linked are null here, and linkCode
    // is absent.
    EXPECT_EQ(TelegramStatus::fromJson(
                  nlohmann::json::parse(R"({"connected":false,"botUsername":null,"linked":null})")),
              (TelegramStatus{false, std::nullopt, std::nullopt, std::nullopt}));
    // Each text is valid JSON, so the exception has to come from fromJson and not from the parser.
    // The number 1 and the text "true" are not accepted as booleans.
    for (const char *bad : {R"({})", R"({"connected":1})", R"({"connected":"true"})", R"({"connected":null})",
                            R"({"connected":true,"botUsername":5})", R"({"connected":true,"linked":1})",
                            R"({"connected":true,"linkCode":false})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TelegramStatus::fromJson(nlohmann::json::parse(bad)), std::exception);
    }
}

// The status line depends on connected first, then on the bot name and on linked. The instruction
// needs four things together: connected, not linked, a bot name and a link code.
TEST(TelegramStatus, LineAndLinkInstruction)
{
    // Starts with the full stop because it is appended directly to the "Connected to" text.
    const QString notLinked = QStringLiteral(". Link your Telegram account to start chatting.");
    struct Case {
        TelegramStatus status;
        QString line;
        std::optional<QString> instruction;
    };
    // The first row has a bot, a link and a code, yet connected=false overrides them all. A linked
    // value of nullopt reads the same as false, so with "helper" and "K7Q" both give "Send /start
    // K7Q to @helper". Take away the name or the code and the line stays, but the instruction
    // goes.
    const Case cases[] = {
        {{false, QStringLiteral("bot"), true, QStringLiteral("K")},
         QStringLiteral("Not connected"),
         std::nullopt},
        {{true, std::nullopt, std::nullopt, std::nullopt}, "Connected to your bot" + notLinked, std::nullopt},
        {{true, QStringLiteral("helper"), true, QStringLiteral("K")},
         QStringLiteral("Connected to @helper and linked to your Telegram account"),
         std::nullopt},
        {{true, QString(), false, std::nullopt}, "Connected to @" + notLinked, std::nullopt},
        {{true, QStringLiteral("helper"), false, QStringLiteral("K7Q")},
         "Connected to @helper" + notLinked,
         QStringLiteral("Send /start K7Q to @helper within 15 minutes to link your account.")},
        {{true, QStringLiteral("helper"), std::nullopt, QStringLiteral("K7Q")},
         "Connected to @helper" + notLinked,
         QStringLiteral("Send /start K7Q to @helper within 15 minutes to link your account.")},
        {{true, std::nullopt, false, QStringLiteral("K7Q")},
         "Connected to your bot" + notLinked,
         std::nullopt},
        {{true, QStringLiteral("helper"), false, std::nullopt},
         "Connected to @helper" + notLinked,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(c.status.line(), c.line);
        EXPECT_EQ(c.status.linkInstruction(), c.instruction);
    }
}

TEST(TelegramRules, BotTokenShape)
{
    const QString letters35 = QString(35, u'a');
    // Five characters plus 25 make 30, the shortest secret that passes here. The first five bring
    // in an upper-case letter, a lower-case letter, a digit, an underscore and a hyphen.
    const QString secret30 = QStringLiteral("Ab0_-") + QString(25, u'x');
    struct Case {
        QString token;
        bool looksRight;
    };
    // Whitespace around the token is ignored, but a space inside it is not. Each failing row
    // changes one thing in the passing "12345:" + secret30, so a failure points to a single rule:
    // for example, 5 digits pass and 4 fail, 30 secret characters pass and 29 fail.
    const Case cases[] = {
        {"  1234567890:" + letters35 + "\n ", true},
        {"12345:" + secret30, true},
        {"::123456:" + secret30, true},                     // leading colons are dropped
        {QStringLiteral("١٢٣٤٥:") + secret30, true},        // Arabic-Indic digits are numerals
        {"1234:" + secret30, false},                        // 4 digits
        {"1234567890123:" + secret30, false},               // 13 digits
        {"12345:" + secret30.left(29), false},              // 29 after the colon
        {"12345:" + secret30 + ".", false},                 // a dot
        {"12345:" + secret30 + QStringLiteral("é"), false}, // a non-ASCII letter
        {"12345:" + secret30 + ":x", false},                // a second colon
        {"12345::" + secret30, false},                      // an empty piece, then a colon
        {"12a45:" + secret30, false},                       // a letter among the digits
        {"12345" + secret30, false},                        // no colon
        {"12345:", false},                                  // nothing after it
        {"12345: " + secret30, false},                      // a space inside
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        EXPECT_EQ(TelegramRules::looksLikeBotToken(c.token), c.looksRight);
    }
}

// With an e-mail, the typed text must equal it apart from case and surrounding whitespace. With
// none, whatever is left after trimming confirms, as long as it is not empty.
TEST(AccountDeletionRules, Confirms)
{
    // Mixed case here and different mixed case in the first row mean that the match cannot depend
    // on the case of either side.
    const std::optional<QString> email = QStringLiteral("Ana@Example.test");
    struct Case {
        QString typed;
        std::optional<QString> email;
        bool confirms;
    };
    // The two modes trim differently. The line break after the typed e-mail is dropped, but
    // without an e-mail a lone line break survives the trim and so confirms.
    const Case cases[] = {
        {QStringLiteral(" \tana@EXAMPLE.test\n"), email, true},
        {QStringLiteral("ana@example.test."), email, false},
        {QStringLiteral("ana@example"), email, false},
        {QString(), email, false},
        {QStringLiteral("x"), std::nullopt, true},
        {QStringLiteral(" \t "), std::nullopt, false},
        {QString(), std::nullopt, false},
        {QStringLiteral("\n"), std::nullopt, true},     // only spaces and tabs are trimmed here
        {QStringLiteral("x"), QString(), true},         // an empty e-mail counts as none
        {QStringLiteral("\u00a0"), std::nullopt, true}, // a no-break space is neither space nor tab
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " / " + c.email.value_or("none").toStdString());
        EXPECT_EQ(AccountDeletionRules::confirms(c.typed, c.email), c.confirms);
    }
}

// Parsing turns every listed status and body into a result and must not throw, even for an empty
// body or HTML.
TEST(AccountDeletionResult, ParseEveryAnswer)
{
    using R = AccountDeletionResult;
    // Stands in when the body offers no error text. The comparison is exact, so the curly
    // apostrophe matters.
    const QString generic = QStringLiteral("Tarsel couldn’t delete the account. Nothing was changed.");
    struct Case {
        int status;
        QByteArray body;
        R expected;
    };
    // Success needs more than the status: 200 counts as deleted when ok is true or 1, but not when
    // it is the text "true". A fresh sign-in is asked for only when 403 and the exact upper-case
    // code come together; the same code with 401 is a plain refusal. In the last row an empty
    // error text is kept and not replaced by the generic one.
    const Case cases[] = {
        {200, R"({"ok":true})", R::deleted()},
        {200, R"({"ok":1})", R::deleted()},
        {200, R"({"ok":false,"error":"Still paying"})", R::refused("Still paying")},
        {200, R"({"ok":"true"})", R::refused(generic)},
        {200, "", R::refused(generic)},
        {204, "", R::refused(generic)},
        {403, R"({"code":"SESSION_NOT_FRESH","error":"Sign in again first."})",
         R::needsFreshSignIn("Sign in again first.")},
        {403, R"({"code":"SESSION_NOT_FRESH"})", R::needsFreshSignIn(generic)},
        {403, R"({"code":"session_not_fresh","error":"No."})", R::refused("No.")},
        {403, R"({"code":"FORBIDDEN","error":"No."})", R::refused("No.")},
        {401, R"({"code":"SESSION_NOT_FRESH","error":"Signed out."})", R::refused("Signed out.")},
        {500, "<html></html>", R::refused(generic)},
        {400, R"({"error":""})", R::refused("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.toStdString());
        EXPECT_EQ(R::parse(c.status, c.body), c.expected);
    }
}

TEST_F(AccountExtrasTest, TelegramRequests)
{
    const QByteArray linked = R"({"connected":true,"botUsername":"helper","linked":true})";
    server.enqueue(ScriptedReply::json(200, R"({"connected":false})"));
    EXPECT_FALSE(runTask(transport().telegramStatus()).connected);
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/channels/telegram");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());

    const QString token = QStringLiteral("1234567890:") + QString(35, u'a');
    server.enqueue(ScriptedReply::json(200, linked));
    // The token is trimmed before it is sent. linked is optional, so value_or turns a missing
    // value into a failed expectation.
    EXPECT_TRUE(runTask(transport().connectTelegram(" \n" + token + "\t\n")).linked.value_or(false));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/channels/telegram");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    // The whole object is compared, so an extra key in the request would fail too.
    EXPECT_EQ(lastBody(), nlohmann::json({{"token", token.toStdString()}}));

    server.enqueue(ScriptedReply::json(200, R"({"connected":true,"botUsername":"helper","linkCode":"K7"})"));
    EXPECT_EQ(runTask(transport().telegramLinkCode()).linkCode, QStringLiteral("K7"));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/channels/telegram/link-code");
    // The POST carries an empty JSON object, not an empty body. The raw bytes are compared.
    EXPECT_EQ(server.lastRequest().body, "{}");

    server.enqueue(ScriptedReply::json(200, R"({"connected":false})"));
    EXPECT_FALSE(runTask(transport().disconnectTelegram()).connected);
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().target, "/api/channels/telegram");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());

    // Failures are the client's errors; a refusal that quotes the token does not carry it on.
    server.enqueue(ScriptedReply::json(400, R"({"error":"Telegram refused )" + token.toUtf8() + R"("})"));
    // The token has a valid shape and the scripted error quotes it in full, so the message can
    // lack it only if the client takes it out.
    const auto refused = transportError(transport().connectTelegram(token));
    // Stops the test here if there is no error or no message, because the lines below dereference
    // both.
    ASSERT_TRUE(refused && refused->message());
    EXPECT_FALSE(refused->message()->contains(token));
    EXPECT_EQ(refused->status(), 400);
    // A 200 answer without "connected" fails decoding, and the caller sees that as the unreadable
    // error.
    server.enqueue(ScriptedReply::json(200, R"({"botUsername":"helper"})"));
    EXPECT_EQ(transportError(transport().telegramStatus()), TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::redirect(302, "/login"));
    EXPECT_EQ(transportError(transport().telegramLinkCode()), TarselTransportError::redirectRefused());
}

// Deletion differs from the Telegram calls: an HTTP error status comes back as a result to
// inspect, not as a thrown error.
TEST_F(AccountExtrasTest, DeletionSendsTheTrimmedConfirmationThroughTheRawSender)
{
    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    // Trimming removes the spaces and the line break but keeps the case of the address, as the
    // body check below shows.
    EXPECT_EQ(runTask(transport().deleteAccount("  Ana@Example.test\n")), AccountDeletionResult::deleted());
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/me/delete-account");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    EXPECT_EQ(lastBody(), nlohmann::json({{"confirmEmail", "Ana@Example.test"}}));

    server.enqueue(
        ScriptedReply::json(403, R"({"code":"SESSION_NOT_FRESH","error":"Sign in again first."})"));
    EXPECT_EQ(runTask(transport().deleteAccount("a")),
              AccountDeletionResult::needsFreshSignIn("Sign in again first."));
    server.enqueue(ScriptedReply::text(502, "Bad gateway"));
    // A plain-text 502 still ends as a refusal. Only the kind is compared here.
    EXPECT_EQ(runTask(transport().deleteAccount("a")).kind, AccountDeletionResult::Kind::refused);
    // A redirect is the exception: it is raised as a transport error and never becomes a deletion
    // result.
    server.enqueue(ScriptedReply::redirect(303, "/"));
    EXPECT_EQ(transportError(transport().deleteAccount("a")), TarselTransportError::redirectRefused());
}

} // namespace
