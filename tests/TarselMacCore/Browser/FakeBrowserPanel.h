/*
 * Lets a test play the server for code that awaits browser operations. An operation on the fake
 * appends a Call to a shared list and suspends on that call's own timer; answer() or fail() stores
 * the outcome, starts the timer and runs the event loop, so the waiting coroutine has normally
 * moved on by the time they return. Cancellation wakes the same timer, and the token is looked at
 * before the stored outcome. The timers need a running QCoreApplication and the thread that made
 * the call. The small builders at namespace level supply typical replies.
 */
#pragma once

// A stand-in for the hosted browser's server operations: each call is recorded and waits until the test
// answers it (a value or a failure), so a test decides the order in which replies arrive. A call whose
// token is cancelled ends at once with the caller's cancellation, as an aborted request does.

#include "TarselMacCore/Browser/BrowserPreviewTransport.h"
#include "TarselMacCore/Browser/BrowserTakeoverTransport.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <exception>
#include <memory>
#include <variant>

namespace BrowserTest {

using namespace TarselMacCore;

struct Call {
    QString operation; // "frame", "start", "navigate", "stop", "takeover"
    QString botId;
    QString argument; // the profile, the address, or the take-over body
    // Holds monostate both before an answer and for an answer without a value, so the flag below
    // is what tells the two apart.
    std::variant<std::monostate, BrowserPanelFrame, BrowserPanelState, std::exception_ptr> answer;
    bool answered = false;
    bool aborted = false;
    // One timer per call, so waking one call leaves the others suspended.
    std::unique_ptr<QTimer> wake = std::make_unique<QTimer>();
};

struct Calls {
    std::vector<std::shared_ptr<Call>> list;
    int count(const QString &operation) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto &call : list)
            n += call->operation == operation;
        return n;
    }
    // Null when nothing has been recorded. answer() and fail() dereference their call, so a test
    // must be sure the operation was started first.
    std::shared_ptr<Call> last() const { return list.empty() ? nullptr : list.back(); }
};

// Lets every pending wake-up and continuation run.
inline void settle()
{
    // Several passes, because a resumed coroutine can start further timers or post events that a
    // single pass may not reach. A chain longer than five passes needs another settle().
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

inline void
answer(const std::shared_ptr<Call> &call,
       std::variant<std::monostate, BrowserPanelFrame, BrowserPanelState, std::exception_ptr> value)
{
    // The outcome and the flag are set before the timer starts, since the resumed coroutine reads
    // the outcome straight away. The flag also lets an operation that has not begun to wait skip
    // the wait.
    call->answer = std::move(value);
    call->answered = true;
    call->wake->start(0);
    settle();
}

inline void fail(const std::shared_ptr<Call> &call, const TarselTransportError &error)
{
    // The exception is stored by its concrete type and rethrown inside the awaiting coroutine, so
    // the caller can catch it as a TarselTransportError.
    answer(call, std::make_exception_ptr(error));
}

// Pass nullopt as the url for a browser that runs without an address.
inline BrowserPanelState running(BrowserPreviewProfile profile = BrowserPreviewProfile::bot,
                                 std::optional<QString> url = QStringLiteral("https://a.example/"))
{
    BrowserPanelState state;
    state.running = true;
    state.profile = profile;
    state.url = std::move(url);
    return state;
}

inline BrowserPanelFrame frameOf(BrowserPanelState state,
                                 std::optional<QByteArray> image = QByteArray("jpeg-1"))
{
    return {std::move(state), std::move(image), std::nullopt};
}

class FakeBrowserPanel final : public BrowserPreviewTransport, public BrowserTakeoverTransport {
public:
    // The operations are const yet still record: constness of the shared_ptr does not extend to
    // the list it points to.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();

    QCoro::Task<BrowserPanelFrame>
    browserPanelFrame(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override
    {
        return wait<BrowserPanelFrame>(record("frame", botId, {}), token);
    }
    QCoro::Task<BrowserPanelState>
    startBrowserPanel(QString botId, BrowserPreviewProfile profile,
                      ZuzodozizOrir::CancellationToken token = {}) const override
    {
        // The profile is recorded as text, and whatever is not the bot profile is written as
        // "guest".
        return wait<BrowserPanelState>(
            record("start", botId, profile == BrowserPreviewProfile::bot ? "bot" : "guest"), token);
    }
    QCoro::Task<BrowserPanelState>
    navigateBrowserPanel(QString botId, QString url,
                         ZuzodozizOrir::CancellationToken token = {}) const override
    {
        return wait<BrowserPanelState>(record("navigate", botId, url), token);
    }
    QCoro::Task<> stopBrowserPanel(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override
    {
        return waitNothing(record("stop", botId, {}), token);
    }
    QCoro::Task<BrowserPanelState> browserTakeover(QString botId, BrowserTakeoverAction action) const override
    {
        // Takes no token from the caller, so an empty one is passed and the call ends only through
        // answer() or fail(). The body is kept as JSON text that a test can parse again.
        return wait<BrowserPanelState>(
            record("takeover", botId, QString::fromStdString(action.body().dump())), {});
    }

private:
    std::shared_ptr<Call> record(QString operation, QString botId, QString argument) const
    {
        auto call = std::make_shared<Call>();
        call->operation = std::move(operation);
        call->botId = std::move(botId);
        call->argument = std::move(argument);
        // Without this a zero-interval timer would fire again on each pass of the event loop.
        call->wake->setSingleShot(true);
        calls->list.push_back(call);
        return call;
    }

    // The call is taken by value: the coroutine's copy keeps the Call and its timer alive while it
    // is suspended.
    static QCoro::Task<> settleCall(std::shared_ptr<Call> call, ZuzodozizOrir::CancellationToken token)
    {
        // A call that is already answered must not wait here, because its timeout may have fired
        // before anyone listened.
        if (!call->answered) {
            QTimer *wake = call->wake.get();
            token.onCancel(wake, [wake] { wake->start(0); });
            co_await qCoro(wake, &QTimer::timeout);
        }
        // An answer and a cancellation arrive through the same timeout, so the token decides
        // first: a cancelled call ends as aborted even if an answer is stored.
        if (token.isCancelled()) {
            call->aborted = true;
            throw ZuzodozizOrir::OperationCancelled();
        }
        if (const auto *error = std::get_if<std::exception_ptr>(&call->answer))
            std::rethrow_exception(*error);
    }

    template <typename T>
    static QCoro::Task<T> wait(std::shared_ptr<Call> call, ZuzodozizOrir::CancellationToken token)
    {
        auto settling = settleCall(call, token);
        co_await std::move(settling);
        // An answer of another type is not an error: a frame call answered with running() returns
        // a default-constructed frame.
        if (const auto *value = std::get_if<T>(&call->answer))
            co_return *value;
        co_return T{};
    }

    static QCoro::Task<> waitNothing(std::shared_ptr<Call> call, ZuzodozizOrir::CancellationToken token)
    {
        // A stored value is ignored here; only a failure or a cancellation changes the outcome.
        auto settling = settleCall(call, token);
        co_await std::move(settling);
    }
};

} // namespace BrowserTest
