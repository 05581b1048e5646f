// The Webhooks store over a fake contract: the attempts index, phases, notices, the revealed credential,
// reloads only after success, and replies that arrive after the store is gone.
#include "TarselMacCore/Webhooks/WebhooksModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Webhooks/FakeWebhooks.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace WebhooksTest;

namespace {

// Expected for failures that carry no sentence from the server.
const QString unreachable =
    QStringLiteral("Tarsel couldn’t reach your webhooks. Check the connection and try again.");

// The tests keep their own hold on the fake, so they can change its replies and read its calls
// while the model uses it.
class WebhooksModelTest : public ::testing::Test {
protected:
    // Must be declared before the model: members are built in this order, and the model takes the
    // pointer in its constructor.
    std::shared_ptr<FakeWebhooks> fake = std::make_shared<FakeWebhooks>();
    WebhooksModel model{fake};

    // Queues one failure for the named operation. It is used up by one call, so the call after it
    // succeeds again without any reset.
    void fail(const QString &operation, TarselTransportError error)
    {
        fake->state->calls->failures[operation].push_back(std::make_exception_ptr(error));
    }
    // Keeps the order of the list, because the tests compare the sorting as well as the choice of
    // attempts.
    static QList<QString> ids(const QList<WebhookAttemptItem> &attempts)
    {
        QList<QString> result;
        for (const WebhookAttemptItem &a : attempts)
            result.append(a.id);
        return result;
    }
};

TEST_F(WebhooksModelTest, LoadAndAttemptsIndex)
{
    // A new store is already in the loading phase, and its getters give empty lists before
    // anything has been fetched.
    EXPECT_EQ(model.phase().kind, WebhooksModel::Phase::Kind::loading);
    EXPECT_TRUE(model.webhooks().isEmpty());
    EXPECT_TRUE(model.attempts("w1", 3).isEmpty());
    fake->state->overview.webhooks = {webhook("w2", "B"), webhook("w1", "A")};
    // Attempts come newest first and ties keep the server's order. For w1 the times 10, 50, 10,
    // 40, 30 give 2, 4, 5, 1, 3, where 1 and 3 share the time 10. "x" is the newest but belongs to
    // w2. A limit of 3 cuts the list after 5.
    fake->state->overview.attempts = {attempt("1", "w1", 10), attempt("2", "w1", 50), attempt("x", "w2", 99),
                                      attempt("3", "w1", 10), attempt("4", "w1", 40), attempt("5", "w1", 30)};
    runTask(model.load());
    EXPECT_EQ(model.phase().kind, WebhooksModel::Phase::Kind::ready);
    EXPECT_EQ(model.webhooks()[0].id, QStringLiteral("w2")); // server order
    EXPECT_EQ(ids(model.attempts("w1", 3)), (QList<QString>{"2", "4", "5"}));
    EXPECT_EQ(ids(model.attempts("w1", 10)), (QList<QString>{"2", "4", "5", "1", "3"}));
    // A limit of zero gives an empty list; it doesn't mean "no limit".
    EXPECT_TRUE(model.attempts("w1", 0).isEmpty());

    // A failed reload keeps the overview; the next success sets ready again.
    fail("overview", TarselTransportError::server(500, std::nullopt));
    runTask(model.load());
    EXPECT_EQ(model.phase(), WebhooksModel::Phase::failed(unreachable));
    EXPECT_EQ(model.webhooks().size(), 2);
    runTask(model.load());
    EXPECT_EQ(model.phase().kind, WebhooksModel::Phase::Kind::ready);
}

// A sentence from the server is shown word for word. Other failures share one general text, so
// their technical cause isn't shown to the user.
TEST_F(WebhooksModelTest, FailureTexts)
{
    const WebhookItem intake = webhook("w1", "Intake");
    fail("test", TarselTransportError::server(409, QStringLiteral("Name already used")));
    runTask(model.test(intake));
    EXPECT_EQ(model.notice(), QStringLiteral("Name already used"));
    for (const TarselTransportError &error :
         {TarselTransportError::server(500, std::nullopt), TarselTransportError::redirectRefused(),
          TarselTransportError::unreadable(), TarselTransportError::badOrigin()}) {
        fail("test", error);
        runTask(model.test(intake));
        EXPECT_EQ(model.notice(), unreachable);
    }
    EXPECT_EQ(fake->count("overview"), 0); // failed actions never reload
}

TEST_F(WebhooksModelTest, CreateRevealsTheCredentialUntilDismissed)
{
    WebhookDraft draft;
    draft.name = QStringLiteral(" ");
    // The draft's own check runs first: its sentence becomes the notice, the result is false and
    // no request is made.
    EXPECT_FALSE(runTask(model.create(draft)));
    EXPECT_EQ(model.notice(), QStringLiteral("Give the webhook a name."));
    EXPECT_EQ(fake->count("create"), 0);

    draft.name = QStringLiteral("  Intake  ");
    draft.prompt = QStringLiteral("Triage");
    draft.botId = QStringLiteral("b1");
    // Set before the creation because success reloads the overview from here.
    fake->state->overview.webhooks = {webhook("w1", "Intake")};
    EXPECT_TRUE(runTask(model.create(draft)));
    // The refused draft made no call, so the first record is this creation. The body has the
    // trimmed name, while the revealed entry below keeps the name as typed.
    EXPECT_EQ(fake->state->calls->calls[0].body["name"], "Intake");
    ASSERT_TRUE(model.revealed());
    EXPECT_EQ(model.revealed()->name, QStringLiteral("  Intake  "));
    EXPECT_EQ(model.revealed()->credential, fake->state->credential);
    // One successful creation causes exactly one reload.
    EXPECT_EQ(fake->count("overview"), 1);

    // A new secret for another webhook replaces it; deleting that webhook keeps it shown.
    fake->state->credential.url = QStringLiteral("http://127.0.0.1:1/hooks/e2/other");
    // There is room for one revealed secret, so the name and the credential must change together;
    // otherwise the new address would stand under the old name.
    runTask(model.rotate(webhook("w2", "Orders")));
    EXPECT_EQ(model.revealed()->name, QStringLiteral("Orders"));
    EXPECT_EQ(model.revealed()->credential.url, QStringLiteral("http://127.0.0.1:1/hooks/e2/other"));
    runTask(model.remove(webhook("w2", "Orders")));
    EXPECT_EQ(model.notice(), QStringLiteral("Deleted Orders."));
    EXPECT_TRUE(model.revealed());
    // A failed creation leaves it too.
    fail("create", TarselTransportError::server(500, std::nullopt));
    EXPECT_FALSE(runTask(model.create(draft)));
    EXPECT_EQ(model.revealed()->name, QStringLiteral("Orders"));
    // Of the steps in this test, this is the one that clears the secret.
    model.dismissSecret();
    EXPECT_FALSE(model.revealed());
}

TEST_F(WebhooksModelTest, EnableTestAndDelete)
{
    // The last argument marks the webhook as still waiting for its first request. Such a webhook
    // can't be turned on, and the model decides that without asking the server.
    const WebhookItem pending = webhook("w1", "Intake", false, 0, true);
    runTask(model.setEnabled(pending, true));
    EXPECT_EQ(model.notice(), QStringLiteral("Send a request to Intake before turning it on."));
    EXPECT_TRUE(fake->state->calls->calls.isEmpty());
    // Clears the refusal, so the check below shows that turning off puts up no notice of its own.
    model.dismissNotice();
    // Turning off is allowed while pending and also ends the wait, so both flags go out as false.
    // The reload follows, which is why the last call is the overview and the first is the update.
    runTask(model.setEnabled(pending, false));
    EXPECT_EQ(fake->last().operation, QStringLiteral("overview"));
    EXPECT_EQ(fake->state->calls->calls[0].body,
              (nlohmann::json{{"enabled", false}, {"verificationPending", false}}));
    EXPECT_FALSE(model.notice());

    runTask(model.test(webhook("w1", "Intake")));
    EXPECT_EQ(model.notice(), QStringLiteral("Sent a test call to Intake."));
    // One reload came from turning the webhook off and one from this test call.
    EXPECT_EQ(fake->count("overview"), 2);
    // No busy marks: the same action twice sends twice.
    fake->state->calls->delay = std::chrono::milliseconds(20);
    // Tasks start when they are made, so with the delay both calls are under way before the first
    // is awaited. With the earlier test call that makes 3.
    auto once = model.test(webhook("w1", "Intake"));
    auto twice = model.test(webhook("w1", "Intake"));
    runTask(std::move(once));
    runTask(std::move(twice));
    EXPECT_EQ(fake->count("test"), 3);
}

TEST_F(WebhooksModelTest, RepliesAfterTheStoreIsGoneTouchNothing)
{
    // A store of its own on the heap, so the test can destroy it while the fake and its waiting
    // calls live on.
    auto store = std::make_unique<WebhooksModel>(fake);
    fake->state->calls->delay = std::chrono::milliseconds(30);
    WebhookDraft draft{QStringLiteral("Intake"), QStringLiteral("Triage"), QStringLiteral("b1")};
    // All three calls are waiting in the fake when the store goes. Their coroutines resume
    // afterwards and must not reach into the model.
    auto loading = store->load();
    auto creating = store->create(draft);
    auto rotating = store->rotate(webhook("w1", "Intake"));
    store.reset(); // the tab is switched while the calls wait
    runTask(std::move(loading));
    // The creation did succeed on the server, so its result is still true although no store is
    // left to show the secret.
    EXPECT_TRUE(runTask(std::move(creating)));
    runTask(std::move(rotating));
    // The single overview is the load's own. Reloads after the creation and the rotation would
    // have made it 3.
    EXPECT_EQ(fake->count("overview"), 1); // no reload for a store nobody shows
}

} // namespace
