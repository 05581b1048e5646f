/*
 * Keeps the fixed facts about each known command-line engine in one table and answers lookups from
 * it. The lookups by kind use the enum value as the row number, while the lookup by raw name
 * searches the rows. The scan's summary builds its text from the same display names.
 */
#include "TarselMacCore/Engines/DetectedCLIEngine.h"

#include "TarselMacCore/LocalServices/ProviderEnvironmentKeys.h"

namespace TarselMacCore {

namespace {

using Kind = DetectedCLIEngine::Kind;

struct KindFacts {
    Kind kind;
    const char *raw;
    const char *displayName;
    const char *instanceID;
    const char *driverKind;
    QStringList signInFiles;
    QStringList keychainServices;
};

// The rows must stand in the order of the Kind enum, since factsOf() indexes by it: a row out of
// place would give one engine another's sign-in files and server names. The table is built on
// first use and lives until the program ends, so references into it stay valid.
const QList<KindFacts> &facts()
{
    static const QList<KindFacts> table{
        {Kind::claude,
         "claude",
         "Claude Code",
         "claude",
         "claudeAgent",
         {QStringLiteral(".claude/.credentials.json")},
         {QStringLiteral("Claude Code-credentials")}},
        {Kind::codex, "codex", "Codex", "codex", "codex", {QStringLiteral(".codex/auth.json")}, {}},
        {Kind::gemini,
         "gemini",
         "Gemini CLI",
         "gemini",
         "geminiAgent",
         {QStringLiteral(".gemini/oauth_creds.json")},
         {}},
        {Kind::grok,
         "grok",
         "Grok CLI",
         "grok",
         "grokAgent",
         {QStringLiteral(".grok/auth.json"), QStringLiteral(".grok/user-settings.json")},
         {}},
        {Kind::opencode,
         "opencode",
         "OpenCode",
         "opencodeGo",
         "opencodeGo",
         {QStringLiteral(".local/share/opencode/auth.json")},
         {}},
    };
    return table;
}

const KindFacts &factsOf(Kind kind)
{
    return facts().at(int(kind));
}

} // namespace

const QList<DetectedCLIEngine::Kind> &DetectedCLIEngine::allKinds()
{
    static const QList<Kind> kinds{Kind::claude, Kind::codex, Kind::gemini, Kind::grok, Kind::opencode};
    return kinds;
}

QString DetectedCLIEngine::rawValue(Kind kind)
{
    return QLatin1String(factsOf(kind).raw);
}

// The match is exact and case-sensitive, and only on the executable's name: "opencode" is found,
// but its instance name "opencodeGo" and "Codex" give no value.
std::optional<DetectedCLIEngine::Kind> DetectedCLIEngine::kindFromRaw(const QString &raw)
{
    for (const KindFacts &fact : facts()) {
        if (raw == QLatin1String(fact.raw))
            return fact.kind;
    }
    return std::nullopt;
}

QString DetectedCLIEngine::displayName(Kind kind)
{
    return QLatin1String(factsOf(kind).displayName);
}

QString DetectedCLIEngine::serverInstanceID(Kind kind)
{
    return QLatin1String(factsOf(kind).instanceID);
}

QString DetectedCLIEngine::serverDriverKind(Kind kind)
{
    return QLatin1String(factsOf(kind).driverKind);
}

QStringList DetectedCLIEngine::signInFiles(Kind kind)
{
    return factsOf(kind).signInFiles;
}

QStringList DetectedCLIEngine::signInKeychainServices(Kind kind)
{
    return factsOf(kind).keychainServices;
}

QString DetectedEnvironmentKey::providerLabel() const
{
    return ProviderEnvironmentKeys::providerLabel(name);
}

// Engines come first, then local servers, then key variables, each in list order. A signed-out
// Gemini CLI and a set XAI_API_KEY give "Gemini CLI, XAI_API_KEY"; a server with no models is
// still listed, as "(0 models)".
QString MachineProviderScan::summary() const
{
    QStringList items;
    for (const DetectedCLIEngine &engine : engines)
        items << DetectedCLIEngine::displayName(engine.kind) +
                     (engine.appearsSignedIn ? QStringLiteral(" (signed in)") : QString());
    for (const LocalModelServer &server : localServers)
        items << LocalModelServer::providerName(server.kind) + QStringLiteral(" (") +
                     QString::number(server.models.size()) + QStringLiteral(" models)");
    for (const DetectedEnvironmentKey &key : environmentKeys)
        items << key.name;
    return items.isEmpty() ? QStringLiteral("nothing") : items.join(QStringLiteral(", "));
}

} // namespace TarselMacCore
