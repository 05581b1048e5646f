/*
 * Validates launch descriptions and supervisor settings before handing them out. Each `make` tests
 * its input in a fixed order, throws at the first fault and otherwise moves the values into the
 * result. A supervisor configuration takes in a launch description as it is and does not check it
 * again.
 */
#include "TarselMacCore/LocalServices/NativeServiceConfiguration.h"

#include <cmath>

namespace TarselMacCore {

namespace {

using Kind = NativeServiceConfigurationError::Kind;

// Arguments and environment entries reach a new process as NUL-terminated strings, so an inner NUL
// would cut them short.
bool hasNul(const QString &text)
{
    return text.contains(QChar(0));
}

} // namespace

NativeServiceLaunchSpec NativeServiceLaunchSpec::make(QString executable, QStringList arguments,
                                                      QMap<QString, QString> environment,
                                                      std::optional<QString> workingDirectory)
{
    if (!executable.startsWith(u'/'))
        throw NativeServiceConfigurationError(Kind::executableMustBeAbsoluteFileURL);
    for (const QString &argument : arguments) {
        if (hasNul(argument))
            throw NativeServiceConfigurationError(Kind::invalidArgument);
    }
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        // Entries are passed on as `key=value`, so a `=` in the key would shift the border between
        // the two; in a value it does no harm.
        if (it.key().isEmpty() || it.key().contains(u'=') || hasNul(it.key()) || hasNul(it.value()))
            throw NativeServiceConfigurationError(Kind::invalidEnvironment);
    }
    if (workingDirectory && !workingDirectory->startsWith(u'/'))
        throw NativeServiceConfigurationError(Kind::workingDirectoryMustBeAbsoluteFileURL);
    return {std::move(executable), std::move(arguments), std::move(environment), std::move(workingDirectory)};
}

NativeServiceConfiguration
NativeServiceConfiguration::make(NativeServiceLaunchSpec launch, const QString &healthURL,
                                 QString expectedApp, double readinessTimeout, double healthPollInterval,
                                 double gracefulStopTimeout, double forcedStopTimeout,
                                 NativeServiceForcedStopPolicy policy)
{
    // Judged as written: QUrl would lower-case the scheme and accept "127.1".
    const QUrl url(healthURL, QUrl::StrictMode);
    const qsizetype authority = healthURL.indexOf(QLatin1String("://"));
    const QString written = authority < 0 ? QString() : healthURL.left(authority);
    if (!url.isValid() || written != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1") ||
        !healthURL.mid(authority + 3).startsWith(QLatin1String("127.0.0.1:")) || url.port() < 0 ||
        !url.userName().isEmpty() || !url.password().isEmpty())
        throw NativeServiceConfigurationError(Kind::healthURLMustBeLoopbackHTTP);
    // Tested apart because comparisons with NaN are false, so NaN would pass the range checks
    // below.
    const bool finite = std::isfinite(readinessTimeout) && std::isfinite(healthPollInterval) &&
                        std::isfinite(gracefulStopTimeout) && std::isfinite(forcedStopTimeout);
    // Only the graceful stop may be zero; the other three durations must be above it.
    if (expectedApp.isEmpty() || !finite || readinessTimeout <= 0 || healthPollInterval <= 0 ||
        forcedStopTimeout <= 0 || gracefulStopTimeout < 0)
        throw NativeServiceConfigurationError(Kind::invalidTimeout);
    return {std::move(launch),      url,
            std::move(expectedApp), readinessTimeout,
            healthPollInterval,     gracefulStopTimeout,
            forcedStopTimeout,      policy};
}

} // namespace TarselMacCore
