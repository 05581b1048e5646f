/*
 * Turns each change notice of the live session into a `turn` signal that says whether the root or
 * the account differs from the remembered ones.
 */
#include "TarselMacCore/LiveSession/SessionTurns.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"

namespace TarselMacCore {

SessionTurns::SessionTurns(LiveSessionModel *live, QObject *parent)
    : QObject(parent)
    , m_live(live)
{
    if (!live)
        return;
    remember();
    // The session's coalesced notice follows the keyed notices of the same turn.
    connect(live, &LiveSessionModel::changed, this, &SessionTurns::changed);
}

void SessionTurns::remember()
{
    m_root = m_live->sessionRoot();
    m_hadRoot = m_live->sessionRoot() != nullptr;
    m_account = m_live->account();
}

void SessionTurns::changed()
{
    if (!m_live)
        return;
    const std::shared_ptr<SessionRoot> &root = m_live->sessionRoot();
    // Roots are the same when neither orders before the other, which means one shared owner;
    // without a root now, only if there was none before.
    const bool sameRoot =
        root ? (m_hadRoot && !m_root.owner_before(root) && !root.owner_before(m_root)) : !m_hadRoot;
    const bool newSession = !sameRoot || m_account != m_live->account();
    if (newSession)
        remember();
    Q_EMIT turn(newSession);
}

} // namespace TarselMacCore

#include "moc_SessionTurns.cpp"
