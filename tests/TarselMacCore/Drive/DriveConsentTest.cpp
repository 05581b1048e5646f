// The Drive connection: the sign-in method that never fails, Google's consent address, the callback,
// cancel, disconnect and the storage gate.
#include "TarselMacCore/Drive/DriveConsentClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Serves as both the consent state and the callback ticket. Its 43 characters cover lower and
// upper case letters, digits, underscore and hyphen.
const QString token43 = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJK_-0123");

class DriveConsentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The refused cases cut this to 42 characters or add one to make 44, so they only test the
        // length limit if it is exactly 43.
        ASSERT_EQ(token43.size(), 43);
    }
    // A new client for each call, so no answer can depend on something kept from an earlier
    // request.
    DriveConsentClient transport() const { return DriveConsentClient(TransportCore(accountFor(server))); }
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.lastRequest().body.toStdString()); }
    TestHttpServer server;
};

TEST_F(DriveConsentTest, LinkedSignInMethodNeverFails)
{
    struct Case {
        ScriptedReply reply;
        DriveSignInMethod expected;
    };
    // Google wins wherever it stands in the list, and Apple wins over a password account. A list
    // with neither, even an empty one, means email. An error status, a body that is not a list, a
    // provider id that is not text and a redirect all give unknown.
    const QList<Case> cases = {
        {ScriptedReply::json(200, R"([{"providerId":"apple"},{"providerId":"google"}])"),
         DriveSignInMethod::google},
        {ScriptedReply::json(200, R"([{"providerId":"credential"},{"providerId":"apple"}])"),
         DriveSignInMethod::apple},
        {ScriptedReply::json(200, R"([{"providerId":"credential"}])"), DriveSignInMethod::email},
        {ScriptedReply::json(200, "[]"), DriveSignInMethod::email},
        {ScriptedReply::json(500, R"({"error":"down"})"), DriveSignInMethod::unknown},
        {ScriptedReply::json(200, R"({"providerId":"google"})"), DriveSignInMethod::unknown},
        {ScriptedReply::json(200, R"([{"providerId":1}])"), DriveSignInMethod::unknown},
        {ScriptedReply::redirect(302, "/elsewhere"), DriveSignInMethod::unknown},
    };
    for (const Case &c : cases) {
        server.enqueue(c.reply);
        EXPECT_EQ(runTask(transport().linkedSignInMethod()), c.expected);
        EXPECT_EQ(server.lastRequest().target, "/api/auth/list-accounts");
    }
    // One request per case: a failed read is not repeated, and the redirect is not followed.
    EXPECT_EQ(server.requestCount(), cases.size());

    // A connection that never answers gives unknown too.
    std::optional<ZerezuvAccount> gone;
    {
        // Listens only long enough for its address to be taken. It is destroyed at the end of this
        // block, so the request made afterwards finds nobody there.
        TestHttpServer closed;
        ASSERT_TRUE(closed.listen());
        gone = accountFor(closed);
    }
    EXPECT_EQ(runTask(DriveConsentClient(TransportCore(*gone)).linkedSignInMethod()),
              DriveSignInMethod::unknown);
}

TEST_F(DriveConsentTest, ConsentAddressMustBeGooglesWithTheState)
{
    // Queues the server's answer and hands back the task without waiting for it, so the same
    // helper serves the accepted addresses and the refused ones.
    const auto begin = [this](const QString &url, const QString &state) {
        const nlohmann::json body = {{"authorizationUrl", url.toStdString()}, {"state", state.toStdString()}};
        server.enqueue(ScriptedReply::json(200, QByteArray::fromStdString(body.dump())));
        return transport().beginNativeVisibleDriveConsent();
    };
    const QString good = "https://accounts.google.com/o/oauth2/v2/auth?client_id=c&state=" + token43;
    const NativeVisibleDriveConsent consent = runTask(begin(good, token43));
    EXPECT_EQ(consent.authorizationUrl, good);
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/consent/native");
    // The request carries an empty JSON object and not an empty body.
    EXPECT_EQ(server.lastRequest().body, "{}");
    // Accepted: one of the state parameters has to match, not the first one, and a fragment does
    // no harm.
    runTask(
        begin("https://accounts.google.com/o/oauth2/v2/auth?state=other&state=" + token43 + "#f", token43));

    // Each address breaks one rule: the scheme, the letter case, the host, a user name, the path,
    // the state, or the state's form. The upper-case ones show that the text itself is compared,
    // since a URL parser would fold the scheme and host to lower case. In the last one a%2B
    // decodes to a+ and so equals its state at 43 characters; it is refused for the plus sign
    // alone.
    const QList<QPair<QString, QString>> refused = {
        {"http://accounts.google.com/o/oauth2/v2/auth?state=" + token43, token43},
        {"HTTPS://accounts.google.com/o/oauth2/v2/auth?state=" + token43, token43},
        {"https://Accounts.Google.com/o/oauth2/v2/auth?state=" + token43, token43},
        {"https://accounts.google.com.evil.example/o/oauth2/v2/auth?state=" + token43, token43},
        {"https://user@accounts.google.com/o/oauth2/v2/auth?state=" + token43, token43},
        {"https://accounts.google.com/o/oauth2/v2/auth/?state=" + token43, token43},
        {"https://accounts.google.com/o/oauth2/v2/auth?state=other", token43},
        {"https://accounts.google.com/o/oauth2/v2/auth", token43},
        {"https://accounts.google.com/o/oauth2/v2/auth?state=" + token43.left(42), token43.left(42)},
        {"https://accounts.google.com/o/oauth2/v2/auth?state=" + token43 + "a", token43 + "a"},
        {"https://accounts.google.com/o/oauth2/v2/auth?state=a%2B" + token43.mid(2), "a+" + token43.mid(2)},
    };
    for (const auto &[url, state] : refused) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(transportError(begin(url, state)), TarselTransportError::unreadable());
    }
}

TEST_F(DriveConsentTest, CallbackCompletesOnlyFromThisApplicationsAddress)
{
    const QByteArray handoff = R"({"completed":true,"connected":true,"result":"connected"})";
    server.enqueue(ScriptedReply::json(200, handoff));
    // The callback arrives as text; only its ticket is sent on, as the sole field of the JSON
    // body.
    const NativeVisibleDriveHandoff done = runTask(transport().completeNativeVisibleDriveConsentFromCallback(
        "tarsel-native://drive/finish?ticket=" + token43));
    EXPECT_EQ(done, (NativeVisibleDriveHandoff{true, true, "connected"}));
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/complete");
    EXPECT_EQ(lastBody(), nlohmann::json({{"ticket", token43.toStdString()}}));

    server.enqueue(ScriptedReply::json(200, handoff));
    // The same callback as a QUrl takes the same path to the server.
    runTask(transport().completeNativeVisibleDriveConsent(
        QUrl("tarsel-native://drive/finish?ticket=" + token43)));
    EXPECT_EQ(server.requestCount(), 2);

    // The address has to match exactly, with a ticket as its only parameter. An extra parameter, a
    // fragment, a trailing slash, another letter case, scheme or user name, and a ticket that is
    // empty, misnamed or one character short are all refused.
    const QStringList refused = {
        "tarsel-native://drive/finish?ticket=" + token43 + "&x=1",
        "tarsel-native://drive/finish?ticket=" + token43 + "#f",
        "tarsel-native://drive/finish/?ticket=" + token43,
        "tarsel-native://DRIVE/finish?ticket=" + token43,
        "other://drive/finish?ticket=" + token43,
        "tarsel-native://u@drive/finish?ticket=" + token43,
        "tarsel-native://drive/finish?ticket",
        "tarsel-native://drive/finish?tickets=" + token43,
        "tarsel-native://drive/finish?ticket=" + token43.left(42),
        "tarsel-native://drive/finish",
    };
    for (const QString &callback : refused) {
        SCOPED_TRACE(callback.toStdString());
        EXPECT_EQ(transportError(transport().completeNativeVisibleDriveConsentFromCallback(callback)),
                  TarselTransportError::unreadable());
    }
    // The bare ticket is checked as well. The added sign makes it 44 characters long and is not
    // among those a ticket may hold.
    EXPECT_EQ(transportError(transport().completeNativeVisibleDriveConsent(token43 + "=")),
              TarselTransportError::unreadable());
    // Still the two requests from the accepted callbacks: the refused ones failed before anything
    // was sent.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(DriveConsentTest, CancelAndDisconnectMustBeConfirmed)
{
    // The text of priorGrant does not matter, but the field has to be there, as the second refused
    // body below shows.
    server.enqueue(ScriptedReply::json(200, R"({"cancelled":true,"priorGrant":"anything"})"));
    runTask(transport().cancelNativeVisibleDriveConsent(token43));
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/cancel");
    EXPECT_EQ(lastBody(), nlohmann::json({{"state", token43.toStdString()}}));

    // A consent the server did not cancel is still open: that is no success.
    for (const QByteArray &body :
         {QByteArray(R"({"cancelled":false,"priorGrant":"kept"})"), QByteArray(R"({"cancelled":true})")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().cancelNativeVisibleDriveConsent(token43)),
                  TarselTransportError::unreadable());
    }
    // A state of the wrong form is refused on this side, so the count must not move.
    const int sent = server.requestCount();
    EXPECT_EQ(transportError(transport().cancelNativeVisibleDriveConsent("short")),
              TarselTransportError::unreadable());
    EXPECT_EQ(server.requestCount(), sent);

    // All three fields have to hold exactly these values before the disconnect counts as done.
    server.enqueue(ScriptedReply::json(
        200, R"({"disconnected":true,"remoteRevocation":"not-requested","backups":"preserved"})"));
    runTask(transport().disconnectNativeVisibleDrive());
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/disconnect");
    EXPECT_EQ(server.lastRequest().body, "{}");
    // Each body has one wrong value: backups not preserved, Drive not disconnected, or a
    // revocation that was requested. Any one of them is enough to refuse the answer.
    for (const QByteArray &body :
         {QByteArray(R"({"disconnected":true,"remoteRevocation":"not-requested","backups":"deleted"})"),
          QByteArray(R"({"disconnected":false,"remoteRevocation":"not-requested","backups":"preserved"})"),
          QByteArray(R"({"disconnected":true,"remoteRevocation":"requested","backups":"preserved"})")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().disconnectNativeVisibleDrive()),
                  TarselTransportError::unreadable());
    }
}

TEST_F(DriveConsentTest, StatusAndStorageGate)
{
    server.enqueue(ScriptedReply::json(200, R"({"available":true,"connected":false,"scope":"drive.file"})"));
    EXPECT_EQ(runTask(transport().nativeVisibleDriveStatus()),
              (NativeVisibleDriveStatus{true, false, "drive.file"}));
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/status");
    // Without the scope the answer is refused as a whole and not filled in with an empty one.
    server.enqueue(ScriptedReply::json(200, R"({"available":true,"connected":false})"));
    EXPECT_EQ(transportError(transport().nativeVisibleDriveStatus()), TarselTransportError::unreadable());

    // The gate is one field of the general configuration answer and has no address of its own.
    server.enqueue(ScriptedReply::json(200, R"({"storageGate":{"required":true,"satisfied":false}})"));
    EXPECT_EQ(runTask(transport().storageGate()), (StorageGate{true, false}));
    EXPECT_EQ(server.lastRequest().target, "/api/config");
    // No gate and a null gate both mean that the server states none. That is a valid answer and
    // gives an empty optional, not an error.
    for (const QByteArray &body : {QByteArray("{}"), QByteArray(R"({"storageGate":null})")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_FALSE(runTask(transport().storageGate()));
    }
    // A gate that is there but incomplete is an error. Taking it as no gate would hide that the
    // server does require a Drive.
    server.enqueue(ScriptedReply::json(200, R"({"storageGate":{"required":true}})"));
    EXPECT_EQ(transportError(transport().storageGate()), TarselTransportError::unreadable());
}

} // namespace
