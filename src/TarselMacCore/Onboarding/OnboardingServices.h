#pragma once

#include "Platform/DesktopPermissionProbe.h"
#include "TarselMacCore/Engines/DetectedCLIEngine.h"
#include "TarselMacCore/Engines/NativeEngineInstance.h"
#include "TarselMacCore/ModelProviders/LocalModelServerDetector.h"
#include "TarselMacCore/ModelProviders/ModelProviderRecords.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// The application's notification permission. Desktop notifications have no per-program permission: a
// notification server on the session bus is `granted`, none is `unavailable`.
enum class OnboardingPermissionStatus { notAsked, granted, denied, unavailable };

// Every outside operation the welcome's model needs, one field each, so the model runs against other
// bindings of the same fields. The failing ones throw the errors of what they are bound to, unchanged.
struct OnboardingServices {
    std::function<QCoro::Task<void>(QString name)> saveNameToAccount;
    std::function<QCoro::Task<NativeModelProviderKeys>()> loadProviderKeys;
    std::function<QCoro::Task<std::optional<NativeProviderKeyCheck>>(QString key, QString provider,
                                                                     NativeModelProviderKeyScope scope)>
        saveProviderKey;
    // Engines and model servers of this computer can be offered only to a server on this computer.
    bool canOfferLocalModels = false;
    std::function<QCoro::Task<QList<LocalModelServer>>()> detectLocalModels;
    std::function<QCoro::Task<void>(LocalModelServer server)> addLocalModel;
    std::function<QCoro::Task<OnboardingPermissionStatus>()> notificationStatus;
    std::function<QCoro::Task<OnboardingPermissionStatus>()> requestNotifications;
    std::function<std::optional<Platform::DesktopPermissions>()> desktopPermissions;
    std::function<void()> requestAccessibility;
    std::function<void()> requestScreenRecording;
    std::function<void(QUrl)> openURL;
    std::function<QCoro::Task<AgentCreation>(QString name)> createAgent;
    std::function<QCoro::Task<MachineProviderScan>()> detectMachine;
    std::function<QCoro::Task<DetectedEngineUseResult>(DetectedCLIEngine engine)> useEngine;
    // Waits (the welcome's intro and the permission rechecks); a test hands in its own clock.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;

    // The record the application uses: server calls on a new client for `account` per call, the scans
    // and permission checks of this computer, and the live session's agent creation.
    static OnboardingServices live(const ZerezuvAccount &account, LiveSessionModel *session);
    // Whether a notification server owns its name on the session bus.
    static OnboardingPermissionStatus systemNotificationStatus();
};

} // namespace TarselMacCore
