/*
 * Implements the cancellation flag behind tokens and the generation switch of a source. Copies of
 * a token share one CancellationState, so cancelling through one copy is seen by the others, and
 * its signal carries the news to child tokens, replies and callbacks. Since the signal reports
 * only the change, each method that connects to it first handles a token that is already
 * cancelled.
 */
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include "ZuzodozizOrir/Async/ReplyHandle.h"

#include <QNetworkReply>
#include <QPointer>

namespace ZuzodozizOrir {

namespace detail {

void CancellationState::cancel()
{
    // The flag is set before the signal goes out, so a slot that calls cancel() again returns here
    // and a slot that reads the token finds it cancelled.
    if (isCancelled)
        return;
    isCancelled = true;
    Q_EMIT cancelled();
}

} // namespace detail

CancellationToken::CancellationToken()
    : m_state(std::make_shared<detail::CancellationState>())
{
}

void CancellationToken::throwIfCancelled() const
{
    if (m_state->isCancelled)
        throw OperationCancelled();
}

void CancellationToken::cancel() const
{
    // Keep the state alive while its signal runs: a slot may drop the last other reference.
    const auto state = m_state;
    state->cancel();
}

CancellationToken CancellationToken::child() const
{
    CancellationToken child;
    // The parent's signal has already fired and will not come again, so the state is copied over
    // by hand.
    if (m_state->isCancelled) {
        child.m_state->isCancelled = true;
        return child;
    }
    // The connection lives as long as both states do; the child does not keep the parent alive.
    QObject::connect(m_state.get(), &detail::CancellationState::cancelled, child.m_state.get(),
                     &detail::CancellationState::cancel);
    return child;
}

void CancellationToken::abortOnCancel(QNetworkReply *reply) const
{
    if (!reply)
        return;
    if (m_state->isCancelled) {
        reply->abort();
        return;
    }
    QObject::connect(m_state.get(), &detail::CancellationState::cancelled, reply, &QNetworkReply::abort);
}

ReplyHandle CancellationToken::own(QNetworkReply *reply) const
{
    abortOnCancel(reply);
    return ReplyHandle(reply);
}

void CancellationToken::onCancel(QObject *context, std::function<void()> action) const
{
    if (m_state->isCancelled) {
        if (context)
            action();
        return;
    }
    QObject::connect(m_state.get(), &detail::CancellationState::cancelled, context, std::move(action),
                     Qt::SingleShotConnection);
}

CancellationToken CancellationSource::restart()
{
    // Slots of the old generation run before the new token exists; what they connect to token()
    // still belongs to the cancelled one.
    m_current.cancel();
    m_current = CancellationToken();
    return m_current;
}

} // namespace ZuzodozizOrir

#include "moc_CancellationToken.cpp"
