#pragma once

#include <QList>

namespace TestSupport {

// Loopback ports that nothing listens on, all different. A port is found by listening on port 0 and
// letting go, and the system hands a port just let go to its next asker as readily as any other: two
// ports found one after the other are the same about once in fourteen thousand. Each one here is held
// until all are found, so no two are the same. They are let go on return, for the programs the test
// starts to listen on; anything else on this computer that asks for a port before they do can still be
// given one of them, which is why tests that must never meet that run in a network of their own.
QList<quint16> freePorts(int count);

// One such port.
quint16 freePort();

} // namespace TestSupport
