/*
 * Keeps a preview page's view of a hosted browser up to date from two sources: timed reads and
 * user operations. Both take a fence when they start, await the transport in a static coroutine,
 * and write their result only if the fence still matches. An operation raises the request
 * revision, so it overrides a read already on its way, and reads are skipped while it runs.
 * Polling repeats by having the end of one tick arm a single-shot timer for the next. Listeners
 * learn of new state through `changed()`.
 */
#include "TarselMacCore/Browser/BrowserPreviewModel.h"

#include "TarselMacCore/Browser/UnavailableBrowserPreviewTransport.h"
#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

namespace {

// A task that is already finished, for calls that are ignored; awaiting it is harmless and reports
// no error.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

BrowserPreviewModel::BrowserPreviewModel(QString botId,
                                         std::shared_ptr<const BrowserPreviewTransport> transport,
                                         QObject *parent, Clock now, std::chrono::milliseconds pollPause)
    : QObject(parent)
    , m_botId(std::move(botId))
    , m_transport(std::move(transport))
    , m_now(std::move(now))
{
    // The pause runs on the monotonic clock from the end of one read to the start of the next.
    m_pollTimer.setSingleShot(true);
    // Qt's default coarse timer may stray by 5%, about 50 ms on a pause of one second.
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setInterval(pollPause);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { pollTick(m_pollLifecycle); });
}

std::unique_ptr<BrowserPreviewModel>
BrowserPreviewModel::forSession(QString botId, std::shared_ptr<const BrowserPreviewTransport> transport,
                                QObject *parent)
{
    if (!transport)
        transport = std::make_shared<UnavailableBrowserPreviewTransport>();
    return std::make_unique<BrowserPreviewModel>(std::move(botId), std::move(transport), parent);
}

QString BrowserPreviewModel::sentence(const std::optional<TransportFailure> &failure)
{
    return failureSentence(FailedOperation::browser, failure);
}

// A result counts only while all four conditions hold. Example: polling starts at revision 1 and a
// read takes 1 in its fence; a user operation raises it to 2, so the read's reply is dropped
// although the lifecycle is unchanged.
bool BrowserPreviewModel::isCurrent(const Fence &fence) const
{
    return m_active && m_requestRevision == fence.revision && m_pollLifecycle == fence.lifecycle &&
           !fence.token.isCancelled();
}

void BrowserPreviewModel::pollContinuously()
{
    // The new identity also stops an older pollIn, still waiting for its read, from arming the
    // timer, so two polling chains never run side by side.
    m_pollLifecycle = ++m_lastIdentity;
    m_active = true;
    ++m_requestRevision;
    m_pollTimer.stop();
    pollTick(m_pollLifecycle);
}

void BrowserPreviewModel::pollTick(quint64 lifecycle)
{
    if (!m_active || m_pollLifecycle != lifecycle)
        return;
    auto polling = pollIn(this, lifecycle);
    Q_UNUSED(polling); // runs on by itself; its end arms the next pause
}

QCoro::Task<> BrowserPreviewModel::pollIn(QPointer<BrowserPreviewModel> self, quint64 lifecycle)
{
    // A QCoro task runs at once up to its first suspension, so `self` is still the calling model
    // here. After the await it may be null and is tested again.
    auto reading = self->refresh();
    co_await std::move(reading);
    // A refresh that was skipped completes at once and also gets here, so polling goes on through
    // a long operation or a slow read.
    if (self && self->m_active && self->m_pollLifecycle == lifecycle)
        self->m_pollTimer.start();
}

QCoro::Task<> BrowserPreviewModel::refresh()
{
    if (m_busy || m_inFlightRead)
        return nothing();
    const quint64 read = ++m_lastIdentity;
    m_inFlightRead = read;
    return refreshIn(this, m_transport, m_botId, read, {m_requestRevision, m_pollLifecycle, m_reads.token()});
}

QCoro::Task<> BrowserPreviewModel::refreshIn(QPointer<BrowserPreviewModel> self,
                                             std::shared_ptr<const BrowserPreviewTransport> transport,
                                             QString botId, quint64 read, Fence fence)
{
    std::optional<BrowserPanelFrame> reply;
    std::optional<QString> failure;
    try {
        auto reading = transport->browserPanelFrame(botId, fence.token);
        reply = co_await std::move(reading);
    } catch (...) {
        // Has to be called inside the handler, where the exception is still the current one.
        failure = sentence(TransportFailure::current());
    }
    if (!self)
        co_return;
    if (self->isCurrent(fence)) {
        if (reply) {
            // Copied before the state is moved out of the reply below.
            const bool running = reply->state.running;
            if (reply->frame)
                self->m_lastFrameAt = self->m_now();
            // An image sent for a stopped browser is not kept.
            self->m_frame = running ? reply->frame : std::nullopt;
            self->m_state = std::move(reply->state);
            self->m_agent = std::move(reply->agent);
            self->m_error.reset();
            self->m_pollError.reset();
        } else if (!self->m_state) {
            self->m_error = failure;
        } else {
            // What is shown stays: the last image remains visible with the failure beside it.
            self->m_pollError = failure;
        }
    }
    // Done for a stale reply too: if the identity stayed set, refresh would skip every later read.
    if (self->m_inFlightRead == read)
        self->m_inFlightRead.reset();
    Q_EMIT self->changed();
}

void BrowserPreviewModel::deactivate()
{
    // Everything is made stale before the tokens are cancelled, so a coroutine that resumes from
    // within the cancel already fails its fence.
    m_active = false;
    m_pollLifecycle = ++m_lastIdentity;
    ++m_requestRevision;
    m_pollTimer.stop();
    m_activeOperation.reset();
    m_operation.cancel();
    m_reads.restart();
    // Cleared here because the dropped operation no longer matches m_activeOperation and will not
    // clear it at its own end.
    m_busy.reset();
    Q_EMIT changed();
}

QCoro::Task<> BrowserPreviewModel::start(BrowserPreviewProfile profile)
{
    // An unknown state does not block a start, whereas stop, navigate and switchProfile need a
    // state known to be running.
    if (m_state && m_state->running)
        return nothing();
    return perform(BrowserPreviewAction::start, Step::start, profile, {});
}

QCoro::Task<> BrowserPreviewModel::stop()
{
    if (!m_state || !m_state->running)
        return nothing();
    // Step::stop ignores the profile; the argument just fills the parameter.
    return perform(BrowserPreviewAction::stop, Step::stop, BrowserPreviewProfile::bot, {});
}

QCoro::Task<> BrowserPreviewModel::navigate(QString url)
{
    if (!m_state || !m_state->running)
        return nothing();
    // The server client trims and checks the address.
    return perform(BrowserPreviewAction::navigate, Step::navigate, BrowserPreviewProfile::bot,
                   std::move(url));
}

// Works on a stopped browser too, as its step starts one first. Trimming serves the blank test
// alone; the address is passed on as given.
QCoro::Task<> BrowserPreviewModel::openAgentPage(QString url)
{
    if (url.trimmed().isEmpty())
        return nothing();
    return perform(BrowserPreviewAction::navigate, Step::agentPage, BrowserPreviewProfile::bot,
                   std::move(url));
}

QCoro::Task<> BrowserPreviewModel::switchProfile(BrowserPreviewProfile profile)
{
    if (!m_state || !m_state->running || m_state->profile == profile)
        return nothing();
    return perform(BrowserPreviewAction::profile, Step::profile, profile, {});
}

QCoro::Task<> BrowserPreviewModel::perform(BrowserPreviewAction action, Step step,
                                           BrowserPreviewProfile profile, QString url)
{
    if (!m_active || m_busy)
        return nothing();
    // A read already on its way becomes stale: the state shown next is the operation's own.
    const Fence fence{++m_requestRevision, m_pollLifecycle, m_operation.restart()};
    const quint64 operation = ++m_lastIdentity;
    // Set before `changed()` is emitted, so a slot that asks for another operation is refused.
    m_busy = action;
    m_error.reset();
    m_pollError.reset();
    m_activeOperation = operation;
    Q_EMIT changed();
    return performIn(this, m_transport, m_botId, step, profile, std::move(url), operation, fence);
}

QCoro::Task<> BrowserPreviewModel::performIn(QPointer<BrowserPreviewModel> self,
                                             std::shared_ptr<const BrowserPreviewTransport> transport,
                                             QString botId, Step step, BrowserPreviewProfile profile,
                                             QString url, quint64 operation, Fence fence)
{
    std::optional<BrowserPanelState> state;
    std::optional<QString> failure;
    try {
        auto running = stepIn(self, transport, botId, step, profile, url, fence);
        state = co_await std::move(running);
    } catch (...) {
        failure = sentence(TransportFailure::current());
    }
    if (!self)
        co_return;
    if (self->isCurrent(fence)) {
        if (state) {
            // Copied, not moved, since its error is read below. The old image goes because it
            // shows the page from before the operation.
            self->m_state = state;
            self->m_frame.reset();
            self->m_lastFrameAt.reset();
            self->m_error = state->error;
        } else {
            self->m_error = failure;
        }
    }
    // Only the operation's own mark is cleared. If operation 4 was dropped by a deactivation and
    // operation 7 now runs, the late end of 4 leaves 7 busy.
    if (self->m_activeOperation == operation) {
        self->m_activeOperation.reset();
        self->m_busy.reset();
    }
    Q_EMIT self->changed();
}

QCoro::Task<BrowserPanelState>
BrowserPreviewModel::stepIn(QPointer<BrowserPreviewModel> self,
                            std::shared_ptr<const BrowserPreviewTransport> transport, QString botId,
                            Step step, BrowserPreviewProfile profile, QString url, Fence fence)
{
    // Called between the two requests of a step, so the second is not sent once the model is gone
    // or the fence is stale. performIn catches the exception and its own checks then discard the
    // result.
    const auto stillCurrent = [&self, &fence] {
        if (!self || !self->isCurrent(fence))
            throw ZuzodozizOrir::OperationCancelled();
    };
    switch (step) {
    case Step::start: {
        auto starting = transport->startBrowserPanel(botId, profile, fence.token);
        co_return co_await std::move(starting);
    }
    case Step::stop: {
        auto stopping = transport->stopBrowserPanel(botId, fence.token);
        co_await std::move(stopping);
        // The server answers only "ok": the page shows a stopped browser with the teammate's profile.
        co_return BrowserPanelState{};
    }
    case Step::navigate: {
        auto loading = transport->navigateBrowserPanel(botId, url, fence.token);
        co_return co_await std::move(loading);
    }
    case Step::agentPage: {
        if (!(self && self->m_state && self->m_state->running)) {
            auto starting = transport->startBrowserPanel(botId, BrowserPreviewProfile::bot, fence.token);
            co_await std::move(starting);
            stillCurrent();
        }
        auto loading = transport->navigateBrowserPanel(botId, url, fence.token);
        co_return co_await std::move(loading);
    }
    // The profile is changed by a stop and a new start. If the start fails, the error is shown and
    // the old state stays until a read replaces it.
    case Step::profile: {
        auto stopping = transport->stopBrowserPanel(botId, fence.token);
        co_await std::move(stopping);
        stillCurrent();
        auto starting = transport->startBrowserPanel(botId, profile, fence.token);
        co_return co_await std::move(starting);
    }
    }
    // Each step returns above; this covers a value outside the enum, so control cannot run off the
    // end without a result.
    throw ZuzodozizOrir::OperationCancelled();
}

} // namespace TarselMacCore

#include "moc_BrowserPreviewModel.cpp"
