// The update-user request against a loopback server: the trimmed name in the body, a refused name never
// sent, and the server's refusal passed on unchanged.
#include "TarselMacCore/Onboarding/AccountNameClient.h"
#include "TarselMacCore/Onboarding/OnboardingName.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

class AccountNameClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    AccountNameClient client() const { return AccountNameClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

TEST_F(AccountNameClientTest, PostsTheValidName)
{
    server.enqueue(ScriptedReply::json(200, R"({"status":true,"user":{"name":"ignored"}})"));
    runTask(client().updateAccountName(QStringLiteral(" \nSam\t")));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/auth/update-user");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest().body.toStdString()),
              (nlohmann::json{{"name", "Sam"}}));
}

TEST_F(AccountNameClientTest, AnInvalidNameSendsNothing)
{
    // A lone surrogate would reach the server as U+FFFD: it is refused here, not stored changed.
    for (const QString &name :
         {QString(), QStringLiteral(" \n "), QString(61, u'n'), QString(u"a"_qs + QChar(0xD800) + u"b"_qs)})
        EXPECT_THROW(runTask(client().updateAccountName(name)), OnboardingNameError);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AccountNameClientTest, ServerRefusalsPassUnchanged)
{
    server.enqueue(ScriptedReply::json(400, R"({"error":"Name is too long"})"));
    EXPECT_EQ(transportError(client().updateAccountName(QStringLiteral("Sam"))),
              TarselTransportError::server(400, QStringLiteral("Name is too long")));
    server.enqueue(ScriptedReply::json(200, "not json"));
    EXPECT_EQ(transportError(client().updateAccountName(QStringLiteral("Sam"))),
              TarselTransportError::unreadable());
}

} // namespace
