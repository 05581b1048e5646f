#pragma once

#include "TarselMacCore/Accounts/AccountDevicesClient.h"
#include "TarselMacCore/Accounts/AccountExtrasClient.h"
#include "TarselMacCore/Accounts/AccountSessionsClient.h"
#include "TarselMacCore/Assistant/AssistantInferenceClient.h"
#include "TarselMacCore/Browser/BrowserPanelClient.h"
#include "TarselMacCore/Companion/PairingProofClient.h"
#include "TarselMacCore/Composer/AttachmentUploadClient.h"
#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/Drive/DriveConsentClient.h"
#include "TarselMacCore/Engines/EnginesClient.h"
#include "TarselMacCore/Events/EventStreamClient.h"
#include "TarselMacCore/Feedback/FeedbackClient.h"
#include "TarselMacCore/LocalServices/ServerSharingClient.h"
#include "TarselMacCore/McpServers/McpServersClient.h"
#include "TarselMacCore/Messages/RoomMessageClient.h"
#include "TarselMacCore/Messages/TeammateMessagesClient.h"
#include "TarselMacCore/ModelProviders/ModelProvidersClient.h"
#include "TarselMacCore/Rooms/RoomManagementClient.h"
#include "TarselMacCore/Roster/AccountRosterClient.h"
#include "TarselMacCore/Routines/RoutinesClient.h"
#include "TarselMacCore/Search/MessageSearchClient.h"
#include "TarselMacCore/TeammateActivity/BotActivityClient.h"
#include "TarselMacCore/TeammateMemory/BotMemoryClient.h"
#include "TarselMacCore/TeammateSettings/BotSettingsClient.h"
#include "TarselMacCore/Today/AgendaClient.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "TarselMacCore/Usage/UsageClient.h"
#include "TarselMacCore/Vault/VaultClient.h"
#include "TarselMacCore/Webhooks/WebhooksClient.h"
#include "TarselMacCore/Workspace/WorkspaceStatusClient.h"
#include "TarselMacCore/Worktree/TaskWorktreeClient.h"

namespace TarselMacCore {

// The client of a signed-in account's server: one HTTP core (origin, account, session, the request builder
// and the sends) and one client per API family over it. Each feature is handed the family client that
// implements its own contract and never sees this type; only the code that composes the whole client (the
// account's owner) includes this header.
//
// A value: copies share the HTTP session and the Drive freshness memo; transports made separately share
// neither. Sign-in, which needs no session yet, is SignInClient.
class TarselTransport {
public:
    // Validates the account's origin (`badOrigin`). Without a session, makes an ephemeral one.
    explicit TarselTransport(ZerezuvAccount account, std::shared_ptr<HttpSession> session = nullptr)
        : TarselTransport(TransportCore(std::move(account), std::move(session)))
    {
    }
    explicit TarselTransport(TransportCore core)
        : m_core(core)
        , m_identity(core)
        , m_events(core)
        , m_messages(core)
        , m_rooms(core)
        , m_browserPanel(core)
        , m_accountSessions(core)
        , m_accountDevices(core)
        , m_accountExtras(core)
        , m_driveConsent(core)
        , m_workspaceStatus(core)
        , m_assistantInference(core)
        , m_pairingProof(core)
        , m_assistantDrive(core)
        , m_accountRoster(core)
        , m_roomManagement(core)
        , m_botSettings(core)
        , m_attachmentUpload(core)
        , m_modelProviders(core)
        , m_serverSharing(core)
        , m_engines(core)
        , m_mcpServers(core)
        , m_botMemory(core)
        , m_botActivity(core)
        , m_messageSearch(core)
        , m_routines(core)
        , m_webhooks(core)
        , m_usage(core)
        , m_vault(core)
        , m_feedback(core)
        , m_agenda(core)
        , m_taskWorktrees(core)
    {
    }

    static ServerOrigin validatedOrigin(QStringView text) { return TransportCore::validatedOrigin(text); }

    const TransportCore &core() const { return m_core; }
    const ServerOrigin &origin() const { return m_core.origin(); }
    const ZerezuvAccount &account() const { return m_core.account(); }
    const std::shared_ptr<HttpSession> &session() const { return m_core.session(); }

    const AccountIdentityClient &identity() const { return m_identity; }
    // The live session's own contract will be composed here from these three.
    const EventStreamClient &events() const { return m_events; }
    const TeammateMessagesClient &messages() const { return m_messages; }
    const RoomMessageClient &rooms() const { return m_rooms; } // ComposerTransport
    // BrowserPreviewTransport and BrowserTakeoverTransport.
    const BrowserPanelClient &browserPanel() const { return m_browserPanel; }
    const AccountSessionsClient &accountSessions() const { return m_accountSessions; }
    // The devices signed in to the account (AccountDevicesTransport).
    const AccountDevicesClient &accountDevices() const { return m_accountDevices; }
    // The Telegram channel and the deletion of the account (AccountExtrasTransport).
    const AccountExtrasClient &accountExtras() const { return m_accountExtras; }
    // DriveConnectStepTransport, and the consent steps.
    const DriveConsentClient &driveConsent() const { return m_driveConsent; }
    const WorkspaceStatusClient &workspaceStatus() const { return m_workspaceStatus; }
    const AssistantInferenceClient &assistantInference() const { return m_assistantInference; }
    const PairingProofClient &pairingProof() const { return m_pairingProof; }
    // AssistantDriveSyncTransport; owns the freshness memo.
    const AssistantDriveClient &assistantDrive() const { return m_assistantDrive; }
    // The account's bot index and the teammates' files in the Drive.
    const AccountRosterClient &accountRoster() const { return m_accountRoster; }
    const RoomManagementClient &roomManagement() const { return m_roomManagement; }
    const BotSettingsClient &botSettings() const { return m_botSettings; }
    const AttachmentUploadClient &attachmentUpload() const { return m_attachmentUpload; }
    // Provider keys and custom providers (ModelProvidersTransport).
    const ModelProvidersClient &modelProviders() const { return m_modelProviders; }
    // The owner's sharing settings of the local server (ServerSharingTransport).
    const ServerSharingClient &serverSharing() const { return m_serverSharing; }
    // Engine instances and set-up rows (EngineSetupTransport, EngineInstancesTransport).
    const EnginesClient &engines() const { return m_engines; }
    // MCP tool servers (McpServersTransport).
    const McpServersClient &mcpServers() const { return m_mcpServers; }
    // A teammate's memory, topic notes and history (BotMemoryTransport, MemoryTopicWriting).
    const BotMemoryClient &botMemory() const { return m_botMemory; }
    // A teammate's run explanations and permission audit (BotActivityTransport).
    const BotActivityClient &botActivity() const { return m_botActivity; }
    // The account's message search (MessageSearchTransport).
    const MessageSearchClient &messageSearch() const { return m_messageSearch; }
    // Routines and their runs (RoutinesTransport); inbound webhooks (WebhooksTransport).
    const RoutinesClient &routines() const { return m_routines; }
    const WebhooksClient &webhooks() const { return m_webhooks; }
    // The usage report (UsageTransport), the vault of a server on this computer (VaultTransport) and
    // feedback with its votes (FeedbackTransport).
    const UsageClient &usage() const { return m_usage; }
    const VaultClient &vault() const { return m_vault; }
    const FeedbackClient &feedback() const { return m_feedback; }
    // The read-only calendar of the Today page (AgendaTransport).
    const AgendaClient &agenda() const { return m_agenda; }
    // A task's git worktree: its review, keep and discard (TaskWorktreeTransport).
    const TaskWorktreeClient &taskWorktrees() const { return m_taskWorktrees; }

private:
    TransportCore m_core;
    AccountIdentityClient m_identity;
    EventStreamClient m_events;
    TeammateMessagesClient m_messages;
    RoomMessageClient m_rooms;
    BrowserPanelClient m_browserPanel;
    AccountSessionsClient m_accountSessions;
    AccountDevicesClient m_accountDevices;
    AccountExtrasClient m_accountExtras;
    DriveConsentClient m_driveConsent;
    WorkspaceStatusClient m_workspaceStatus;
    AssistantInferenceClient m_assistantInference;
    PairingProofClient m_pairingProof;
    AssistantDriveClient m_assistantDrive;
    AccountRosterClient m_accountRoster;
    RoomManagementClient m_roomManagement;
    BotSettingsClient m_botSettings;
    AttachmentUploadClient m_attachmentUpload;
    ModelProvidersClient m_modelProviders;
    ServerSharingClient m_serverSharing;
    EnginesClient m_engines;
    McpServersClient m_mcpServers;
    BotMemoryClient m_botMemory;
    BotActivityClient m_botActivity;
    MessageSearchClient m_messageSearch;
    RoutinesClient m_routines;
    WebhooksClient m_webhooks;
    UsageClient m_usage;
    VaultClient m_vault;
    FeedbackClient m_feedback;
    AgendaClient m_agenda;
    TaskWorktreeClient m_taskWorktrees;
};

} // namespace TarselMacCore
