#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <optional>

namespace TarselMacCore {

// A service launch description or supervisor configuration that cannot be used; no text of its own.
class NativeServiceConfigurationError : public std::exception {
public:
    enum class Kind {
        executableMustBeAbsoluteFileURL,
        workingDirectoryMustBeAbsoluteFileURL,
        invalidArgument,
        invalidEnvironment,
        healthURLMustBeLoopbackHTTP,
        invalidTimeout,
    };
    explicit NativeServiceConfigurationError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override { return "native service configuration"; }
    bool operator==(const NativeServiceConfigurationError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// What a supervisor launches: the program, its arguments, its whole environment and its working folder.
// Made only through `make`, which checks it.
struct NativeServiceLaunchSpec {
    QString executable;
    QStringList arguments;
    QMap<QString, QString> environment;
    std::optional<QString> workingDirectory;

    // Throws NativeServiceConfigurationError: a relative executable or working folder, a NUL in an
    // argument, an empty key, "=" or NUL in a key, or NUL in a value.
    static NativeServiceLaunchSpec make(QString executable, QStringList arguments,
                                        QMap<QString, QString> environment,
                                        std::optional<QString> workingDirectory);

    bool operator==(const NativeServiceLaunchSpec &) const = default;
};

enum class NativeServiceForcedStopPolicy { disabled, ownedChildOnly };

// How a supervisor runs one service. Durations in seconds. Made only through `make`, which checks it.
struct NativeServiceConfiguration {
    NativeServiceLaunchSpec launch;
    QUrl healthURL;
    QString expectedApp;
    double readinessTimeout = 0;
    double healthPollInterval = 0;
    double gracefulStopTimeout = 0;
    double forcedStopTimeout = 0;
    NativeServiceForcedStopPolicy forcedStopPolicy = NativeServiceForcedStopPolicy::disabled;

    // Throws NativeServiceConfigurationError: a health address other than plain http on 127.0.0.1 with an
    // explicit port and no user, or an empty expected app or a duration out of range (invalidTimeout).
    static NativeServiceConfiguration make(NativeServiceLaunchSpec launch, const QString &healthURL,
                                           QString expectedApp, double readinessTimeout,
                                           double healthPollInterval, double gracefulStopTimeout,
                                           double forcedStopTimeout, NativeServiceForcedStopPolicy policy);

    bool operator==(const NativeServiceConfiguration &) const = default;
};

} // namespace TarselMacCore
