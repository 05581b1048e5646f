/*
 * Lets a test exercise code that talks to webhooks without a server. Each operation of
 * FakeWebhooks goes through the answering helpers shared with the routines fakes, which get the
 * call record, the operation's name and its arguments. What they answer with is read from the
 * shared state when the operation is called, so a test sets it beforehand and inspects the record
 * afterwards. The free functions build sample items to put into the overview.
 */
#pragma once

// An in-memory stand-in for the webhooks contract: records each call, answers with the overview and
// credential the test set (or a queued failure per operation), and with a delay keeps its caller waiting.

#include "TarselMacCore/Routines/FakeRoutines.h"
#include "TarselMacCore/Webhooks/WebhooksTransport.h"

namespace WebhooksTest {

using RoutinesTest::answer;
using RoutinesTest::answerNothing;
using RoutinesTest::FakeState;

struct WebhookState {
    std::shared_ptr<FakeState> calls = std::make_shared<FakeState>();
    TarselMacCore::WebhookOverview overview;
    // The third address is the first one with the second text added after a slash; keep them in
    // step when changing one.
    TarselMacCore::WebhookCredential credential{QStringLiteral("http://127.0.0.1:1/hooks/e1"),
                                                QStringLiteral("s3cr3t"),
                                                QStringLiteral("http://127.0.0.1:1/hooks/e1/s3cr3t")};
};

// Builds an item from the few values tests vary. The endpoint id derives from the id, so w1 gives
// e-w1. Leaving out pending keeps it unset, which is not the same as false.
inline TarselMacCore::WebhookItem webhook(QString id, QString name, bool enabled = true,
                                          qint64 deliveries = 0, std::optional<bool> pending = std::nullopt)
{
    TarselMacCore::WebhookItem item;
    // Copied rather than moved, because the next line still reads id.
    item.id = id;
    item.endpointId = QStringLiteral("e-") + id;
    item.name = std::move(name);
    item.prompt = QStringLiteral("Triage it");
    item.botId = QStringLiteral("b1");
    item.enabled = enabled;
    item.deliveryCount = deliveries;
    item.verificationPending = pending;
    return item;
}

inline TarselMacCore::WebhookAttemptItem attempt(QString id, QString webhookId, double receivedAt,
                                                 QString outcome = QStringLiteral("accepted"))
{
    // Filled by position, so the order must follow the fields of WebhookAttemptItem. The 202 stays
    // the same whatever outcome is passed.
    return {std::move(id), std::move(webhookId), receivedAt,  std::move(outcome),
            202,           std::nullopt,         std::nullopt};
}

class FakeWebhooks final : public TarselMacCore::WebhooksTransport {
public:
    // Behind a shared pointer, so the const operations can add to the record, and a test can hold
    // on to it after handing the fake over.
    std::shared_ptr<WebhookState> state = std::make_shared<WebhookState>();

    QCoro::Task<TarselMacCore::WebhookOverview> webhookOverview() const override
    {
        return answer(state->calls, "overview", {}, {}, state->overview);
    }
    QCoro::Task<TarselMacCore::WebhookCredential> createWebhook(nlohmann::json fields) const override
    {
        return answer(state->calls, "create", {}, std::move(fields), state->credential);
    }
    QCoro::Task<> updateWebhook(QString id, nlohmann::json changes) const override
    {
        // The helper is asked for a bool, but the contract returns nothing. The value is a filler
        // that discard throws away.
        auto answering = answer<bool>(state->calls, "update", id, std::move(changes), true);
        return discard(std::move(answering));
    }
    QCoro::Task<TarselMacCore::WebhookCredential> rotateWebhook(QString id) const override
    {
        return answer(state->calls, "rotate", id, {}, state->credential);
    }
    QCoro::Task<> testWebhook(QString id) const override { return answerNothing(state->calls, "test", id); }
    QCoro::Task<> deleteWebhook(QString id) const override
    {
        return answerNothing(state->calls, "delete", id);
    }

    // Counts by exact name, such as "create" or "rotate".
    int count(const QString &operation) const
    {
        int n = 0;
        for (const RoutinesTest::Call &call : state->calls->calls)
            n += call.operation == operation;
        return n;
    }
    // Needs at least one recorded call; check count first if there may be none.
    const RoutinesTest::Call &last() const { return state->calls->calls.last(); }

private:
    // Takes the task by value so that the coroutine owns it: updateWebhook returns before the work
    // is done, and a reference to its local would dangle. Awaiting it also passes a failure on to
    // the caller.
    static QCoro::Task<> discard(QCoro::Task<bool> task) { co_await std::move(task); }
};

} // namespace WebhooksTest
