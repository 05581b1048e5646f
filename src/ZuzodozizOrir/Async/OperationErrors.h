#pragma once

#include <exception>

namespace ZuzodozizOrir {

// Thrown at a checkpoint of a task whose cancellation token was cancelled (the owner went away, or a
// newer generation of the same work started). Callers normally let it end the task and drop it silently.
class OperationCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "the operation was cancelled"; }
};

// Thrown by `withTimeout` when the awaited task did not finish within its limit.
class OperationTimedOut : public std::exception {
public:
    const char *what() const noexcept override { return "the operation timed out"; }
};

} // namespace ZuzodozizOrir
