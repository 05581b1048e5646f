/*
 * Keeps at most one link request: receive fills it from a valid URL, clearPending empties it, and
 * pendingChanged is emitted after the value has changed.
 */
#include "TarselMacCore/Computer/ComputerLinkInbox.h"

namespace TarselMacCore {

bool ComputerLinkInbox::receive(const QUrl &url)
{
    auto request = ComputerLink::parse(url);
    if (!request)
        return false;
    m_pending = std::move(request);
    Q_EMIT pendingChanged();
    return true;
}

void ComputerLinkInbox::clearPending()
{
    if (!m_pending)
        return;
    m_pending.reset();
    Q_EMIT pendingChanged();
}

} // namespace TarselMacCore

#include "moc_ComputerLinkInbox.cpp"
