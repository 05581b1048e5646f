#include "TarselMacCore/LiveSession/StopStore.h"

namespace TarselMacCore {

bool StopStore::begin(const QString &botId, StopReplyOperation operation)
{
    const StopReplyState before = state(botId);
    if (before.pending)
        return false;
    m_states.insert(
        botId,
        StopReplyState{operation, operation == StopReplyOperation::cleanup ? before.recovery : std::nullopt});
    return true;
}

void StopStore::settle(const QString &botId, bool stopped, std::optional<StopReplyRecovery> recovery)
{
    if (stopped)
        m_states.remove(botId);
    else
        m_states.insert(botId, StopReplyState{std::nullopt, std::move(recovery)});
}

bool StopStore::dismiss(const QString &botId)
{
    if (state(botId).pending)
        return false;
    return m_states.remove(botId);
}

bool StopStore::clear()
{
    const bool had = !m_states.isEmpty();
    m_states.clear();
    return had;
}

} // namespace TarselMacCore
