#pragma once

#include "TarselMacCore/ModelProviders/LocalModelServerDetector.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace TarselMacCore {

// A command-line coding engine installed on this computer, as the scan found it. Only the executable's
// place, the first line of its "--version" answer and whether a sign-in trace exists are known; the engine
// itself is never run for anything else.
struct DetectedCLIEngine {
    // In the order the scan lists them; the raw value is the executable's name.
    enum class Kind { claude, codex, gemini, grok, opencode };

    Kind kind = Kind::claude;
    QString path; // absolute
    std::optional<QString> version;
    bool appearsSignedIn = false;

    QString id() const { return rawValue(kind); }
    bool operator==(const DetectedCLIEngine &) const = default;

    static const QList<Kind> &allKinds();
    static QString rawValue(Kind kind); // also the executable's name
    static std::optional<Kind> kindFromRaw(const QString &raw);
    static QString displayName(Kind kind);
    // How the account's server names the engine's instance.
    static QString serverInstanceID(Kind kind);
    static QString serverDriverKind(Kind kind);
    // The files whose presence under the home folder shows a sign-in, in order; never opened.
    static QStringList signInFiles(Kind kind);
    static QStringList signInKeychainServices(Kind kind);
};

// A provider key variable that is set; its value is never kept.
struct DetectedEnvironmentKey {
    QString name;
    QString providerLabel() const;
    bool operator==(const DetectedEnvironmentKey &) const = default;
};

struct MachineProviderScan {
    QList<DetectedCLIEngine> engines;              // in kind order
    QList<LocalModelServer> localServers;          // in probe order
    QList<DetectedEnvironmentKey> environmentKeys; // in the order of ProviderEnvironmentKeys::names()

    bool isEmpty() const { return engines.isEmpty() && localServers.isEmpty() && environmentKeys.isEmpty(); }
    // "Codex (signed in), Ollama (1 models), XAI_API_KEY"; "nothing" for an empty scan.
    QString summary() const;
    bool operator==(const MachineProviderScan &) const = default;
};

} // namespace TarselMacCore
