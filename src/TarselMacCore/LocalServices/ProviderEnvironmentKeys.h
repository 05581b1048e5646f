#pragma once

#include <QString>
#include <QStringList>

namespace TarselMacCore {

// The provider API key variables whose presence (never their values) the login-shell probe reports.
namespace ProviderEnvironmentKeys {

// In the order the probe asks for them.
const QStringList &names();
// "Anthropic" for ANTHROPIC_API_KEY ...; any other name is returned unchanged.
QString providerLabel(const QString &name);

} // namespace ProviderEnvironmentKeys

} // namespace TarselMacCore
