#pragma once

#include "TarselMacCore/LocalServices/NativeServiceConfiguration.h"
#include "TarselMacCore/LocalServices/NativeServiceSupervisor.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

namespace TarselMacCore {

// Why a packaged service runtime cannot be launched; no text of its own (a caller words it).
class NativeServiceBootstrapError : public std::exception {
public:
    enum class Kind {
        missingAsset,
        environmentOverrideNotAllowed,
        invalidBundleResourcesURL,
        invalidApplicationSupportURL,
        invalidPort,
        runtimeNotExecutable,
        dataDirectoryInsideAppBundle,
    };
    explicit NativeServiceBootstrapError(Kind kind, QString payload = {})
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }
    Kind kind() const { return m_kind; }
    // The missing asset or the reserved key.
    const QString &payload() const { return m_payload; }
    const char *what() const noexcept override { return "native service bootstrap"; }
    bool operator==(const NativeServiceBootstrapError &other) const
    {
        return m_kind == other.m_kind && m_payload == other.m_payload;
    }

private:
    Kind m_kind;
    QString m_payload;
};

// Turns the resource folder of an installed program (holding "TarselServiceRuntime": its own Node, the
// server, the web files and the SQLite add-on) and the user's data folder into a checked launch
// configuration of the packaged server. Every runtime file must be a regular file inside the runtime folder
// reached without symbolic links; the data folder may not lie inside the resources; the caller's extra
// environment may not set what the launch sets itself or what steers module and library loading.
namespace NativeServiceBootstrap {

inline constexpr auto runtimeDirectoryName = "TarselServiceRuntime";
inline constexpr int defaultPort = 8799;

// The keys the extra environment may not hold, in sorted order.
const QStringList &reservedEnvironmentKeys();

// Throws NativeServiceBootstrapError, or the NativeServiceConfigurationError of the launch or configuration
// checks. Reads the file system; writes nothing.
NativeServiceConfiguration configuration(const QUrl &bundleResources, const QUrl &applicationSupport,
                                         int port, const QMap<QString, QString> &additionalEnvironment,
                                         double readinessTimeout, double healthPollInterval,
                                         double gracefulStopTimeout);

// The configuration with a readiness time-out of 20 s, a health poll every 0.25 s and 5 s for a polite stop,
// and a stopped supervisor for it that has launched nothing. Without a port test the supervisor's default
// loopback connect test is used. Throws what `configuration` throws.
std::unique_ptr<NativeServiceSupervisor>
makeSupervisor(const QUrl &bundleResources, const QUrl &applicationSupport, int port,
               const QMap<QString, QString> &additionalEnvironment,
               std::shared_ptr<NativeServiceProcessFactory> processFactory,
               std::shared_ptr<NativeServiceHealthProbing> healthProbe,
               NativeServiceSupervisor::PortTest isPortOccupied = {});

} // namespace NativeServiceBootstrap

} // namespace TarselMacCore
