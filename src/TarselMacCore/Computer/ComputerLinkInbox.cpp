#include "TarselMacCore/Computer/ComputerLinkInbox.h"

namespace TarselMacCore {

bool ComputerLinkInbox::receive(const QUrl &url)
{
    // Until a link request can be shown with the server it names and confirmed, none is accepted.
    Q_UNUSED(url);
    return false;
}

void ComputerLinkInbox::clearPending()
{
    if (!m_pending)
        return;
    m_pending.reset();
    Q_EMIT pendingChanged();
}

} // namespace TarselMacCore
