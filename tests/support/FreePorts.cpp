/*
 * Finds free ports by opening loopback listeners on port 0, and closes them together when the
 * vector holding them goes.
 */
#include "support/FreePorts.h"

#include <QTcpServer>

#include <memory>
#include <stdexcept>
#include <vector>

namespace TestSupport {

QList<quint16> freePorts(int count)
{
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto probe = std::make_unique<QTcpServer>();
        // A failure part way throws, and the listeners already held close as the vector unwinds.
        if (!probe->listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("no loopback port is free: " + probe->errorString().toStdString());
        ports.append(probe->serverPort());
        held.push_back(std::move(probe));
    }
    return ports;
}

quint16 freePort()
{
    return freePorts(1).constFirst();
}

} // namespace TestSupport
