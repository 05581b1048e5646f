#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include <QCoreApplication>

namespace TarselMacCore {

TarselOSLinkService::TarselOSLinkService(bool fixtureOnly, QObject *parent)
    : QObject(parent)
    , m_fixtureOnly(fixtureOnly)
{
}

bool TarselOSLinkService::fixtureOnlyFor(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--tarsel-launch-check"), Qt::CaseSensitive);
}

} // namespace TarselMacCore
