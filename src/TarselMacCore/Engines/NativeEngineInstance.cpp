/*
 * Reads an engine instance from the server's JSON, picks the instance that stands for a detected
 * engine kind, and words the outcome of handing an engine over. The functions keep no state and
 * work only on what they are given.
 */
#include "TarselMacCore/Engines/NativeEngineInstance.h"

#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

// The display name, cli and snapshot reason are read as optional. The state stays plain text, so a
// value unknown here is kept and simply does not count as available.
NativeEngineInstance NativeEngineInstance::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    NativeEngineInstance instance;
    instance.instanceId = required<QString>(json, "instanceId");
    instance.driverKind = required<QString>(json, "driverKind");
    instance.displayName = optional<QString>(json, "displayName");
    instance.snapshot = requiredWith(json, "snapshot", [](const nlohmann::json &value) {
        expectObject(value);
        return Snapshot{required<QString>(value, "state"), optional<QString>(value, "reason")};
    });
    instance.cli = optional<QString>(json, "cli");
    return instance;
}

// Two passes let an exact match late in the list win over a looser one before it. If the first
// entry has only the right driver and the second has both id and driver, the second is returned.
std::optional<NativeEngineInstance>
NativeEngineInstance::instanceFor(DetectedCLIEngine::Kind kind, const QList<NativeEngineInstance> &instances)
{
    const QString id = DetectedCLIEngine::serverInstanceID(kind);
    const QString driver = DetectedCLIEngine::serverDriverKind(kind);
    for (const NativeEngineInstance &instance : instances) {
        if (instance.instanceId == id && instance.driverKind == driver)
            return instance;
    }
    for (const NativeEngineInstance &instance : instances) {
        if (instance.driverKind == driver && !instance.instanceId.contains(u':'))
            return instance;
    }
    return std::nullopt;
}

QString DetectedEngineUseResult::message(const DetectedCLIEngine &engine) const
{
    const QString name = DetectedCLIEngine::displayName(engine.kind);
    if (std::holds_alternative<AlreadyReady>(outcome))
        return Platform::PlatformWords::local(
            name + QStringLiteral(" is ready on this Mac's server. Pick it in any agent's model picker."));
    if (std::holds_alternative<PointedAtDetectedBinary>(outcome))
        return name + QStringLiteral(" now runs from ") + engine.path +
               QStringLiteral(". Pick it in any agent's model picker.");
    // This get cannot throw, because the other two alternatives have returned above. A new
    // alternative of the variant needs its own branch before this line.
    const auto &still = std::get<StillUnavailable>(outcome);
    // The server's text has no set length, so it is cut to 200 characters to keep the sentence
    // short.
    const QString says = still.reason ? QStringLiteral(" The server says: ") +
                                            ZuzodozizOrir::UnicodeText::graphemePrefix(*still.reason, 200)
                                      : QString();
    // The sign-in trace picks the advice: without one the user is told which command to run, with
    // one only that the server is not ready.
    if (engine.appearsSignedIn)
        return name + QStringLiteral(" was found, but the server cannot use it yet.") + says;
    return name + QStringLiteral(" was found, but it does not look signed in. Run `") +
           DetectedCLIEngine::rawValue(engine.kind) +
           QStringLiteral("` in Terminal and sign in, then try again.") + says;
}

} // namespace TarselMacCore
