#pragma once

// Runs a QCoro task to completion on a local event loop, with a watchdog: a task that does not finish
// in time fails the test instead of hanging it.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace TestSupport {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds defaultTaskLimit = 10s;

// Thrown when a task outlives its time limit.
class TaskTimedOut : public std::runtime_error {
public:
    explicit TaskTimedOut(std::chrono::milliseconds limit)
        : std::runtime_error("task did not finish within " + std::to_string(limit.count()) + " ms")
    {
    }
};

namespace detail {

template <typename T> struct TaskState {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool finished = false;
    QEventLoop *loop = nullptr;
};

// A free function (no captures) so that its frame owns everything it touches, even if the caller has
// given up on it after a time-out.
template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Waits for `task`; returns its value or rethrows its exception; throws TaskTimedOut after `limit`.
template <typename T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = defaultTaskLimit)
{
    auto state = std::make_shared<detail::TaskState<T>>();
    QEventLoop loop;
    state->loop = &loop;
    // Kept alive on purpose when the task times out: its frame may still be suspended.
    auto *driver = new QCoro::Task<>(detail::drive<T>(std::move(task), state));
    if (!state->finished) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
        watchdog.start(limit);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->finished)
        throw TaskTimedOut(limit);
    delete driver;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Spins the event loop until `condition` holds or `limit` passes; returns whether it held.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = defaultTaskLimit);

} // namespace TestSupport
