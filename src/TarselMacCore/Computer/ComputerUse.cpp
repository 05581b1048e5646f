#include "TarselMacCore/Computer/ComputerUse.h"

#include <QStandardPaths>

namespace TarselMacCore {

ComputerUse::ComputerUse(QString userData, QMap<QString, QString> environment, Log log, QObject *parent)
    : QObject(parent)
    , m_userData(std::move(userData))
    , m_environment(std::move(environment))
    , m_log(log ? std::move(log) : Log([](const QString &) {}))
{
}

QString ComputerUse::defaultUserData()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tarsel");
}

void ComputerUse::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    m_log(QStringLiteral("computer access is off"));
}

} // namespace TarselMacCore
