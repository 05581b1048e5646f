/*
 * Stores two accessibility switches and emits one shared changed() signal only when a value really
 * differs, after storing it, so a slot reads the new state.
 */
#include "TarselMac/Appearance/SystemAccessibility.h"

namespace TarselMac {

SystemAccessibility::SystemAccessibility(QObject *parent)
    : QObject(parent)
{
}

void SystemAccessibility::setReduceMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT changed();
}

void SystemAccessibility::setReduceTransparency(bool reduce)
{
    if (m_reduceTransparency == reduce)
        return;
    m_reduceTransparency = reduce;
    Q_EMIT changed();
}

} // namespace TarselMac

#include "moc_SystemAccessibility.cpp"
