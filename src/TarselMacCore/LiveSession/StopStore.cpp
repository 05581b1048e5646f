/*
 * Keeps a map of stop states through which a request passes from begin() to settle(), and a
 * leftover notice goes by dismiss() or clear(). The map is updated before the signal goes out, so
 * a slot that reads the state sees the new one.
 */
#include "TarselMacCore/LiveSession/StopStore.h"

namespace TarselMacCore {

StopStore::StopStore(QObject *parent)
    : QObject(parent)
{
}

bool StopStore::begin(const QString &botId, StopReplyOperation operation)
{
    const StopReplyState before = state(botId);
    if (before.pending)
        return false;
    const StopReplyState now{operation,
                             operation == StopReplyOperation::cleanup ? before.recovery : std::nullopt};
    m_states.insert(botId, now);
    Q_EMIT changed(botId);
    return true;
}

void StopStore::settle(const QString &botId, bool stopped, std::optional<StopReplyRecovery> recovery)
{
    if (stopped) {
        if (m_states.remove(botId))
            Q_EMIT changed(botId);
        return;
    }
    const StopReplyState now{std::nullopt, std::move(recovery)};
    const auto it = m_states.constFind(botId);
    // An equal state is not announced again.
    if (it != m_states.constEnd() && *it == now)
        return;
    m_states.insert(botId, now);
    Q_EMIT changed(botId);
}

bool StopStore::dismiss(const QString &botId)
{
    if (state(botId).pending)
        return false;
    if (!m_states.remove(botId))
        return false;
    Q_EMIT changed(botId);
    return true;
}

bool StopStore::clear()
{
    // The keys are copied first: the signals follow once the map is empty, and a slot may start a
    // new request without disturbing the loop.
    const QList<QString> bots = m_states.keys();
    m_states.clear();
    for (const QString &botId : bots)
        Q_EMIT changed(botId);
    return !bots.isEmpty();
}

} // namespace TarselMacCore

#include "moc_StopStore.cpp"
