#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>

namespace ZuzodozizOrir {

namespace BackgroundDetail {
template <typename Result> struct Outcome {
    std::optional<Result> value;
    std::exception_ptr error;
};
} // namespace BackgroundDetail

// Runs blocking work (file calls, hashing, decryption) on a worker thread of `pool` and resumes the
// caller with its value; whatever the work throws is rethrown to the caller as it was (QFuture alone would
// turn it into QUnhandledException). The work must not touch objects of the calling thread.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> inBackground(Work work,
                                                     QThreadPool *pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work>;
    using Outcome = BackgroundDetail::Outcome<Result>;
    QFuture<Outcome> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace ZuzodozizOrir
