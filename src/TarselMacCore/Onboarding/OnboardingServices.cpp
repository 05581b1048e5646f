/*
 * Binds the welcome's outside operations to the server, this computer and the live session. `live`
 * fills a record of functions, and the ones that wait pass their arguments to a coroutine above,
 * which keeps its own copies and its client until the answer is in. Errors are not caught here, so
 * they reach whoever awaits the task. The record holds copies of the account, a shared permission
 * probe and a guarded session pointer, so it can outlive the session.
 */
#include "TarselMacCore/Onboarding/OnboardingServices.h"

#include "Platform/DesktopOpener.h"
#include "TarselMacCore/Engines/EnginesClient.h"
#include "TarselMacCore/Engines/MachineProviderDetector.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/ModelProviders/ModelProvidersClient.h"
#include "TarselMacCore/Onboarding/AccountNameClient.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QProcessEnvironment>

namespace TarselMacCore {

namespace {

// Each server call makes its own client for the account: making it validates the origin, and a refused
// origin is the call's failure before anything is sent.
QCoro::Task<void> saveNameIn(ZerezuvAccount account, QString name)
{
    // The client is a local of the coroutine, so it lives until the awaited call has ended. Moving
    // `account` empties only this call's copy.
    const AccountNameClient client{TransportCore(std::move(account))};
    auto sending = client.updateAccountName(std::move(name));
    co_await std::move(sending);
}

QCoro::Task<NativeModelProviderKeys> loadKeysIn(ZerezuvAccount account)
{
    const ModelProvidersClient client{TransportCore(std::move(account))};
    auto loading = client.modelProviderKeys();
    co_return co_await std::move(loading);
}

QCoro::Task<std::optional<NativeProviderKeyCheck>>
saveKeyIn(ZerezuvAccount account, QString key, QString provider, NativeModelProviderKeyScope scope)
{
    const ModelProvidersClient client{TransportCore(std::move(account))};
    auto saving = client.saveModelProviderKey(std::move(key), std::move(provider), scope);
    co_return co_await std::move(saving);
}

QCoro::Task<void> addLocalIn(ZerezuvAccount account, LocalModelServer server)
{
    const ModelProvidersClient client{TransportCore(std::move(account))};
    auto adding = client.addLocalModelServer(std::move(server));
    co_await std::move(adding);
}

QCoro::Task<DetectedEngineUseResult> useEngineIn(ZerezuvAccount account, DetectedCLIEngine engine)
{
    const EnginesClient client{TransportCore(std::move(account))};
    auto using_ = client.useDetectedEngine(std::move(engine));
    co_return co_await std::move(using_);
}

QCoro::Task<QList<LocalModelServer>> detectLocalIn()
{
    const LocalModelServerDetector detector(LocalModelServerDetector::defaultCandidates(), 1.5);
    auto detecting = detector.detect();
    co_return co_await std::move(detecting);
}

QCoro::Task<MachineProviderScan> detectMachineIn()
{
    const MachineProviderDetector detector = MachineProviderDetector::forThisProcess();
    auto scanning = detector.scan(std::nullopt);
    co_return co_await std::move(scanning);
}

QCoro::Task<AgentCreation> createAgentIn(QPointer<LiveSessionModel> session, QString name)
{
    // The guarded pointer turns null when the session is destroyed. The test runs inside the
    // coroutine, so the error arrives when the task is awaited, like a failure of the creation
    // itself. The session is not touched here after the wait.
    if (!session)
        throw RoomManagementError::unavailable();
    auto creating = session->createAgent(std::move(name));
    co_return co_await std::move(creating);
}

QCoro::Task<OnboardingPermissionStatus> statusIn()
{
    // Nothing is awaited, so the task is already finished when the caller gets it; it is a
    // coroutine only to fit the field's type.
    co_return OnboardingServices::systemNotificationStatus();
}

QCoro::Task<void> pauseIn(std::chrono::milliseconds duration)
{
    // Suspends the coroutine on a timer instead of blocking the thread, so the event loop keeps
    // running during the wait.
    co_await QCoro::sleepFor(duration);
}

std::shared_ptr<Platform::DesktopPermissionProbe> sessionProbe()
{
    // Copies the environment as it is now; variables changed later do not reach the probe.
    QMap<QString, QString> environment;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString &name : process.keys())
        environment.insert(name, process.value(name));
    return Platform::DesktopPermissionProbe::session(environment);
}

} // namespace

OnboardingPermissionStatus OnboardingServices::systemNotificationStatus()
{
    // Has two outcomes only: `notAsked` and `denied` cannot come from here, because a desktop has
    // no permission to ask for.
    return Platform::DesktopPermissionProbe::notificationServerPresent()
               ? OnboardingPermissionStatus::granted
               : OnboardingPermissionStatus::unavailable;
}

OnboardingServices OnboardingServices::live(const ZerezuvAccount &account, LiveSessionModel *session)
{
    OnboardingServices services;
    // The lambda is a plain function that passes a copy of `account` to a coroutine. Were the
    // lambda itself the coroutine, it would read its capture through the closure, which may be
    // gone when the call resumes. The capture stays whole, so the function can be called again.
    services.saveNameToAccount = [account](QString name) { return saveNameIn(account, std::move(name)); };
    services.loadProviderKeys = [account] { return loadKeysIn(account); };
    services.saveProviderKey = [account](QString key, QString provider, NativeModelProviderKeyScope scope) {
        return saveKeyIn(account, std::move(key), std::move(provider), scope);
    };
    // Decided once from the account's origin and stored as a plain value; an account with another
    // origin needs a new record.
    services.canOfferLocalModels = LocalModelServerDetector::canOffer(account.origin);
    services.detectLocalModels = [] { return detectLocalIn(); };
    services.addLocalModel = [account](LocalModelServer server) {
        return addLocalIn(account, std::move(server));
    };
    // Desktop notifications ask nothing: "Allow" reads again.
    services.notificationStatus = [] { return statusIn(); };
    services.requestNotifications = [] { return statusIn(); };
    // One probe serves the three permission functions below. Each holds a share of it, so it lives
    // as long as any copy of them does.
    const std::shared_ptr<Platform::DesktopPermissionProbe> probe = sessionProbe();
    services.desktopPermissions = [probe]() -> std::optional<Platform::DesktopPermissions> {
        return Platform::DesktopPermissions{probe->accessibility(false), probe->requestScreenRecording()};
    };
    services.requestAccessibility = [probe] { probe->accessibility(true); };
    services.requestScreenRecording = [probe] { probe->requestScreenRecording(); };
    services.openURL = [](QUrl url) { Platform::DesktopOpener::system()->open(url); };
    // Captured in place of the raw pointer, so a null session, or one destroyed after this record
    // was made, makes `createAgent` fail with an error instead of reading freed memory.
    QPointer<LiveSessionModel> live(session);
    services.createAgent = [live](QString name) { return createAgentIn(live, std::move(name)); };
    services.detectMachine = [] { return detectMachineIn(); };
    services.useEngine = [account](DetectedCLIEngine engine) {
        return useEngineIn(account, std::move(engine));
    };
    services.pause = [](std::chrono::milliseconds duration) { return pauseIn(duration); };
    return services;
}

} // namespace TarselMacCore
