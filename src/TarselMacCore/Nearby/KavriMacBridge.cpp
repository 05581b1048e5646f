#include "TarselMacCore/Nearby/KavriMacBridge.h"

namespace TarselMacCore {

KavriMacBridge::KavriMacBridge(QObject *parent)
    : QObject(parent)
{
}

void KavriMacBridge::appBecameActive() {}

void KavriMacBridge::appResignedActive()
{
    if (!m_autoDetecting)
        return;
    m_autoDetecting = false;
    if (!m_connectedName && !m_isScanning && m_central)
        m_central->stopScan();
}

} // namespace TarselMacCore
