// The live session: stopping a running turn.
#include "TarselMacCore/LiveSession/LiveSessionModelInternal.h"

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;
using namespace LiveSessionDetail;

// ---- Stopping a turn -----------------------------------------------------------------------------------

QCoro::Task<> LiveSessionModel::stop(const QString &botId)
{
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    // A bot whose busy flag is unset counts as idle, so no request is made for it.
    if (!bot || !bot->busy.value_or(false))
        return nothingToDo();
    return runStop(*bot, StopReplyOperation::stop);
}

// Needs the receipt of an earlier stop whose cleanup was left pending. The bot doesn't have to be
// busy, since its turn may already be over.
QCoro::Task<> LiveSessionModel::retryStopCleanup(const QString &botId)
{
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    const StopReplyState state = stopState(botId);
    if (!bot || !state.recovery || !state.recovery->receipt)
        return nothingToDo();
    return runStop(*bot, StopReplyOperation::cleanup);
}

void LiveSessionModel::dismissStop(const QString &botId)
{
    m_stops.dismiss(botId);
}

QCoro::Task<> LiveSessionModel::runStop(const ZuzodozizOrir::Bot &bot, StopReplyOperation operation)
{
    if (!m_transport)
        return nothingToDo();
    // Read before begin, so that it is the recovery from before this request.
    const std::optional<StopReplyRecovery> oldRecovery = stopState(bot.id).recovery;
    // Set in the same turn as the check, so a second call sees the request in flight.
    if (!m_stops.begin(bot.id, operation))
        return nothingToDo();
    // The bot is copied into the coroutine, because the reference points into the fleet's list,
    // which can change during the await.
    return runStopIn(QPointer(this), m_transport, bot, operation, oldRecovery, m_connectionId);
}

// Every path, exceptions included, ends in either stopped or a recovery, and settle reports it to
// close what begin opened.
QCoro::Task<> LiveSessionModel::runStopIn(QPointer<LiveSessionModel> self,
                                          std::shared_ptr<NativeSessionTransport> transport,
                                          ZuzodozizOrir::Bot bot, StopReplyOperation operation,
                                          std::optional<StopReplyRecovery> oldRecovery, QUuid connectionId)
{
    // An earlier recovery keeps its own thread, even if the bot has moved to another one since.
    const QString thread = oldRecovery ? oldRecovery->threadId : bot.threadId;
    std::optional<StopReplyRecovery> recovery;
    bool stopped = false;
    try {
        std::optional<StopReplyOutcome> outcome;
        if (operation == StopReplyOperation::stop) {
            auto call = transport->interrupt(bot.id);
            outcome = co_await std::move(call);
        } else {
            auto call = transport->retryStopCleanup(
                bot.id, oldRecovery && oldRecovery->receipt ? *oldRecovery->receipt : QString());
            outcome = co_await std::move(call);
        }
        switch (outcome->kind) {
        case StopReplyOutcome::Kind::stopped:
            stopped = true;
            break;
        case StopReplyOutcome::Kind::cleanupPending:
            // The receipt is what lets retryStopCleanup run later. A failed outcome stores none,
            // so only a new stop can follow it.
            recovery = StopReplyRecovery{thread, outcome->receipt, outcome->message};
            break;
        case StopReplyOutcome::Kind::failed:
            recovery = StopReplyRecovery{thread, std::nullopt, outcome->message};
            break;
        }
    } catch (...) {
        // A cleanup that throws keeps its old receipt: with receipt r1, the new recovery holds r1
        // again and can be retried. A stop that throws has no receipt, and whether the turn ended
        // isn't known.
        if (operation == StopReplyOperation::cleanup && oldRecovery)
            recovery =
                StopReplyRecovery{oldRecovery->threadId, oldRecovery->receipt, StopReplyCopy::retryFailed()};
        else
            recovery = StopReplyRecovery{bot.threadId, std::nullopt, StopReplyCopy::unknown()};
    }
    // Only the generation is compared: a disconnect has already emptied the table.
    if (!self || self->m_connectionId != connectionId)
        co_return;
    self->m_stops.settle(bot.id, stopped, recovery);
}

} // namespace TarselMacCore
