/*
 * Switches a listening flag, setting it before the signal goes out; a repeated call emits nothing.
 */
#include "TarselMac/Voice/Dictation.h"

namespace TarselMac {

void Dictation::start()
{
    if (m_listening)
        return;
    m_listening = true;
    Q_EMIT listeningChanged(true);
}

void Dictation::stop()
{
    if (!m_listening)
        return;
    m_listening = false;
    Q_EMIT listeningChanged(false);
}

} // namespace TarselMac
