#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QPointer>

namespace ZuzodozizOrir {

// What a task holds instead of `this` across its awaits: a `QPointer` to the owner plus the token of the
// generation the task belongs to. After every `co_await`, `if (!guard) co_return;` drops the result of a
// task whose owner was destroyed or whose generation went stale; `guard->` then reaches the owner.
template <typename Owner> class OwnerGuard {
public:
    explicit OwnerGuard(Owner *owner, CancellationToken token = {})
        : m_owner(owner)
        , m_token(std::move(token))
    {
    }

    // The owner still exists and this generation is still current.
    bool isLive() const { return !m_owner.isNull() && !m_token.isCancelled(); }
    explicit operator bool() const { return isLive(); }

    // Throws `OperationCancelled` unless live.
    void throwIfStale() const
    {
        if (!isLive())
            throw OperationCancelled();
    }

    // The owner, or null when it is gone. Check `isLive()` first.
    Owner *get() const { return m_owner.data(); }
    Owner *operator->() const { return m_owner.data(); }

    const CancellationToken &token() const { return m_token; }

private:
    QPointer<Owner> m_owner;
    CancellationToken m_token;
};

} // namespace ZuzodozizOrir
