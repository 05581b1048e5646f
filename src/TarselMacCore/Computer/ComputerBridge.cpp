#include "TarselMacCore/Computer/ComputerBridge.h"

namespace TarselMacCore {

ComputerBridge::ComputerBridge(std::optional<LocalServiceLayout> layout, Log log, QObject *parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_log(log ? std::move(log) : Log([](const QString &) {}))
{
}

QCoro::Task<> ComputerBridge::start()
{
    const QString missing = QStringLiteral("The computer bridge is missing from this build.");
    if (m_error != missing) {
        m_error = missing;
        m_log(missing);
        Q_EMIT changed();
    }
    co_return;
}

QCoro::Task<> ComputerBridge::registerSignedIn(ZerezuvAccount account, QString installID, QString label)
{
    m_registration = Registration{account.origin, std::move(installID), std::move(label)};
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> ComputerBridge::unpairSignedIn()
{
    m_registration.reset();
    Q_EMIT changed();
    co_return;
}

} // namespace TarselMacCore
