/*
 * Talks to the server's instance list, read either as set-up rows or as engine instances, and can
 * point an instance at an executable found here. Each public call hands a copy of the transport
 * core to a static coroutine, so the running task does not touch this client and may outlast it.
 * The hand-over lists the instances, changes the matching one if needed, and lists them again to
 * learn the outcome.
 */
#include "TarselMacCore/Engines/EnginesClient.h"

#include "TarselMacCore/ModelProviders/LocalModelServerDetector.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Transport/ReplyReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

const QString instancesPath = QStringLiteral("/api/instances");

// Reads the same reply as instanceRows(), under the same key and row limit, but into the set-up
// record.
QList<EngineSetupRow> setupRows(const nlohmann::json &json)
{
    return ReplyReaders::listUnder<EngineSetupRow>(json, "instances", ReplyReaders::engineListLimit);
}

QList<NativeEngineInstance> instanceRows(const nlohmann::json &json)
{
    return ReplyReaders::listUnder<NativeEngineInstance>(json, "instances", ReplyReaders::engineListLimit);
}

} // namespace

// An empty path fails the first test, as does a relative one such as "bin/codex".
bool EnginesClient::isUsablePath(const QString &path)
{
    if (!path.startsWith(u'/'))
        return false;
    for (const QChar c : path) {
        if (ZuzodozizOrir::UnicodeText::isLineBreak(c.unicode()))
            return false;
    }
    return true;
}

QCoro::Task<QList<EngineSetupRow>> EnginesClient::engineSetupRows() const
{
    return rowsIn(m_core);
}

QCoro::Task<QList<EngineSetupRow>> EnginesClient::rowsIn(TransportCore self)
{
    auto listing = self.send<QList<EngineSetupRow>>(self.request("GET", instancesPath), &setupRows);
    QList<EngineSetupRow> rows = co_await std::move(listing);
    co_return rows;
}

QCoro::Task<QList<NativeEngineInstance>> EnginesClient::engineInstances() const
{
    return instancesIn(m_core);
}

QCoro::Task<QList<NativeEngineInstance>> EnginesClient::instancesIn(TransportCore self)
{
    auto listing = self.send<QList<NativeEngineInstance>>(self.request("GET", instancesPath), &instanceRows);
    QList<NativeEngineInstance> rows = co_await std::move(listing);
    co_return rows;
}

QCoro::Task<DetectedEngineUseResult> EnginesClient::useDetectedEngine(DetectedCLIEngine engine) const
{
    return useIn(m_core, std::move(engine));
}

// The checks that need no server come first, so a refusal there sends nothing. As this is a
// coroutine, its errors reach the caller when the task is awaited.
QCoro::Task<DetectedEngineUseResult> EnginesClient::useIn(TransportCore self, DetectedCLIEngine engine)
{
    using Result = DetectedEngineUseResult;
    const QString name = DetectedCLIEngine::displayName(engine.kind);
    // Only a server on this computer can run a program found here.
    if (!LocalModelServerDetector::isLoopbackHost(self.origin().url.host()))
        throw DetectedEngineUseError::notThisComputer();
    if (!isUsablePath(engine.path))
        throw DetectedEngineUseError::engineNotOnServer(name);

    auto first = instancesIn(self);
    const QList<NativeEngineInstance> before = co_await std::move(first);
    const std::optional<NativeEngineInstance> matched =
        NativeEngineInstance::instanceFor(engine.kind, before);
    if (!matched)
        throw DetectedEngineUseError::engineNotOnServer(name);
    // An instance that already works is left as it is, even if it uses another executable than the
    // one found.
    if (matched->isAvailable())
        co_return Result{Result::AlreadyReady{matched->instanceId}};

    // The validated id is used for both the request path and the search in the second listing.
    const QString id = NativeModelProviderInput::validatedProviderID(matched->instanceId);
    const nlohmann::json body = {{"cli", engine.path.toStdString()}};
    auto pointing = self.send<bool>(self.request("PATCH", instancesPath + u'/' + id, {}, body),
                                    &ReplyReaders::acknowledged);
    co_await std::move(pointing);

    // The acknowledgement does not tell whether the engine now runs, so the list is read again and
    // the instance's new state decides.
    auto second = instancesIn(self);
    const QList<NativeEngineInstance> after = co_await std::move(second);
    for (const NativeEngineInstance &instance : after) {
        if (instance.instanceId != id)
            continue;
        if (instance.isAvailable())
            co_return Result{Result::PointedAtDetectedBinary{id}};
        co_return Result{Result::StillUnavailable{id, instance.snapshot.reason}};
    }
    // The instance is gone from the second listing, so there is no reason to pass on.
    co_return Result{Result::StillUnavailable{id, std::nullopt}};
}

} // namespace TarselMacCore
