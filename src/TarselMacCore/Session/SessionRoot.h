#pragma once

#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"
#include "TarselMacCore/LiveSession/SessionContracts.h"
#include "TarselMacCore/Session/TarselSessionTransport.h"

#include <memory>

namespace TarselMacCore {

class HttpSession;
class DriveConnectStepTransport;
class ModelProvidersTransport;
class ServerSharingTransport;
class EngineSetupTransport;
class EngineInstancesTransport;
class McpServersTransport;
class BotMemoryClient;
class BotActivityTransport;
class MessageSearchTransport;
class RoutinesTransport;
class WebhooksTransport;
class UsageTransport;
class VaultTransport;
class FeedbackTransport;
class BoardTransport;
class AgendaTransport;
class TaskWorktreeTransport;
class BrowserPreviewTransport;
class BrowserTakeoverTransport;

// The signed-in account's own object. It is made when an account connects (after sign-in, or with the
// session restored from the keychain) and lives only as long as that connection: the live session drops
// it at every disconnect, and with it the account's HTTP session, so no request of the old account
// outlives its sign-out. It owns the account's server client (one HTTP core, one client per API family)
// and hands each consumer the one contract it needs; only this folder includes the whole composition.
class SessionRoot {
public:
    // Throws TarselTransportError::badOrigin for an origin the client refuses.
    explicit SessionRoot(const ZerezuvAccount &account, std::shared_ptr<HttpSession> session = nullptr);
    SessionRoot(const SessionRoot &) = delete;
    SessionRoot &operator=(const SessionRoot &) = delete;

    const ZerezuvAccount &account() const { return m_live.transport().account(); }
    // The family clients, for the feature models that the signed-in windows make (devices, extras,
    // Drive, workspace status, ...).
    const TarselTransport &clients() const { return m_live.transport(); }

    // What the "Connect Google Drive" step reads of the account's server, keeping this root alive.
    static std::shared_ptr<const DriveConnectStepTransport>
    driveConnectStep(const std::shared_ptr<SessionRoot> &root);
    // The model-provider client of the account, keeping this root alive while it is used.
    static std::shared_ptr<const ModelProvidersTransport>
    modelProviders(const std::shared_ptr<SessionRoot> &root);
    // The owner settings client of the account's server, keeping this root alive while it is used.
    static std::shared_ptr<const ServerSharingTransport>
    serverSharing(const std::shared_ptr<SessionRoot> &root);
    // The engine and MCP tool-server clients of the account, each keeping this root alive while used.
    static std::shared_ptr<const EngineSetupTransport> engineSetup(const std::shared_ptr<SessionRoot> &root);
    static std::shared_ptr<const EngineInstancesTransport>
    engineInstances(const std::shared_ptr<SessionRoot> &root);
    static std::shared_ptr<const McpServersTransport> mcpServers(const std::shared_ptr<SessionRoot> &root);
    // A teammate's memory (BotMemoryTransport and MemoryTopicWriting) and activity, each keeping this
    // root alive while used.
    static std::shared_ptr<const BotMemoryClient> botMemory(const std::shared_ptr<SessionRoot> &root);
    static std::shared_ptr<const BotActivityTransport> botActivity(const std::shared_ptr<SessionRoot> &root);
    // The review of a task's worktree, keeping this root alive while it is used.
    static std::shared_ptr<const TaskWorktreeTransport>
    taskWorktrees(const std::shared_ptr<SessionRoot> &root);
    // A teammate's hosted browser: the preview page's reads and operations, and the user's take-over of it,
    // each keeping this root alive while it is used; none without a root.
    static std::shared_ptr<const BrowserPreviewTransport>
    browserPreview(const std::shared_ptr<SessionRoot> &root);
    static std::shared_ptr<const BrowserTakeoverTransport>
    browserTakeover(const std::shared_ptr<SessionRoot> &root);
    // The account's message search, keeping this root alive while it is used.
    static std::shared_ptr<const MessageSearchTransport>
    messageSearch(const std::shared_ptr<SessionRoot> &root);
    // The routines and webhooks clients of the Routines window's stores, each keeping this root alive.
    static std::shared_ptr<const RoutinesTransport> routines(const std::shared_ptr<SessionRoot> &root);
    static std::shared_ptr<const WebhooksTransport> webhooks(const std::shared_ptr<SessionRoot> &root);
    // The account pane's usage and feedback clients and the vault section's client, each keeping this root
    // alive while used.
    static std::shared_ptr<const UsageTransport> usage(const std::shared_ptr<SessionRoot> &root);
    static std::shared_ptr<const VaultTransport> vault(const std::shared_ptr<SessionRoot> &root);
    static std::shared_ptr<const FeedbackTransport> feedback(const std::shared_ptr<SessionRoot> &root);
    // The account's task board (the pill and Quick chat), keeping this root alive while used; none without
    // a root.
    static std::shared_ptr<const BoardTransport> board(const std::shared_ptr<SessionRoot> &root);
    // The Today page's calendar, keeping this root alive while it is used.
    static std::shared_ptr<const AgendaTransport> agenda(const std::shared_ptr<SessionRoot> &root);
    // The Account tab's clients (sessions, Zinda, workspace status, Drive, devices, Telegram and deletion,
    // usage, feedback), each keeping this root alive while used. Throws TarselTransportError::noSession
    // without a root.
    static AccountSettingsPane::Clients accountSettings(const std::shared_ptr<SessionRoot> &root);
    // The live session's contracts, each keeping this root alive while it is used.
    static SessionContracts contracts(const std::shared_ptr<SessionRoot> &root);
    // The live session's factory: a new root for the account, handed over as its contracts.
    static SessionContracts open(const ZerezuvAccount &account);

private:
    TarselSessionTransport m_live;
};

} // namespace TarselMacCore
