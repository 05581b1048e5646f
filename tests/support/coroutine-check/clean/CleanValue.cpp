// Planted for the member-coroutine check: never compiled.
#include "CleanValue.h"

namespace {

QCoro::Task<int> freeCoroutine(CleanValue value)
{
    co_return co_await value.fetch();
}

} // namespace

QCoro::Task<int> CleanValue::later() const
{
    return laterIn(*this); // "co_await" in a comment or a string is not code
}

QCoro::Task<int> CleanValue::fetchIn(CleanValue self)
{
    auto waiting = freeCoroutine(self);
    co_return co_await std::move(waiting);
}

QCoro::Task<> CleanModel::reload()
{
    co_await freeCoroutine(CleanValue());
}
