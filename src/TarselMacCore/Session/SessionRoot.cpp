/*
 * Hands out parts of one account's connection as separate shared pointers that all keep the whole
 * connection alive. A root holds its server client by value, and the accessors build aliasing
 * pointers: the address is that of a client inside the root, while the ownership count is the
 * root's own. Control starts at `open`, which makes a root and returns it as contracts; other
 * features then pass that root back to the static accessors to get the client they need. The root
 * therefore ends once the last contract or client pointer is released, not when one particular
 * holder lets go.
 */
#include "TarselMacCore/Session/SessionRoot.h"

#include "TarselMacCore/Session/SessionContractsOf.h"

#include "TarselMacCore/Board/BoardClient.h"

namespace TarselMacCore {

// The transport is fully built before `m_live` takes it, so an origin that is refused throws here
// and no root ever exists for it.
SessionRoot::SessionRoot(const ZerezuvAccount &account, std::shared_ptr<HttpSession> session)
    : m_live(TarselTransport(account, std::move(session)))
{
}

// Expects a root, as it takes the address of `m_live` without a check. The pointer type is spelled
// out as TarselSessionTransport because `contractsOf` reads the contracts from the static type; a
// base class there would leave contracts unset. It is also non-const, since most contract
// operations are non-const.
SessionContracts SessionRoot::contracts(const std::shared_ptr<SessionRoot> &root)
{
    // Shares ownership with the root, so a request under way keeps the client it runs on.
    SessionContracts contracts = contractsOf(std::shared_ptr<TarselSessionTransport>(root, &root->m_live));
    // `contractsOf` sees just the session transport and can't know the root, so this field is
    // filled in here. It gives holders of the contracts the root that the accessors below ask for.
    contracts.root = root;
    return contracts;
}

std::shared_ptr<const ModelProvidersTransport>
SessionRoot::modelProviders(const std::shared_ptr<SessionRoot> &root)
{
    // Must come before the pointer is built: an empty root can't be dereferenced, and an aliasing
    // pointer made from one would own nothing.
    if (!root)
        return nullptr;
    // The client is a member of the transport inside the root, so its address stays fixed for the
    // root's life; the root can't be copied or moved. Callers get the same object on each call,
    // with no new client made.
    return std::shared_ptr<const ModelProvidersTransport>(root, &root->m_live.transport().modelProviders());
}

std::shared_ptr<const MessageSearchTransport>
SessionRoot::messageSearch(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const MessageSearchTransport>(root, &root->m_live.transport().messageSearch());
}

std::shared_ptr<const ServerSharingTransport>
SessionRoot::serverSharing(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const ServerSharingTransport>(root, &root->m_live.transport().serverSharing());
}

std::shared_ptr<const EngineSetupTransport> SessionRoot::engineSetup(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const EngineSetupTransport>(root, &root->m_live.transport().engines());
}

// Points at the same engines client as `engineSetup`, seen through its other contract, so both
// share one object.
std::shared_ptr<const EngineInstancesTransport>
SessionRoot::engineInstances(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const EngineInstancesTransport>(root, &root->m_live.transport().engines());
}

std::shared_ptr<const McpServersTransport> SessionRoot::mcpServers(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const McpServersTransport>(root, &root->m_live.transport().mcpServers());
}

// Returns the concrete client rather than one interface, so a caller can use it under either of
// its two contracts.
std::shared_ptr<const BotMemoryClient> SessionRoot::botMemory(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const BotMemoryClient>(root, &root->m_live.transport().botMemory());
}

std::shared_ptr<const BotActivityTransport> SessionRoot::botActivity(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const BotActivityTransport>(root, &root->m_live.transport().botActivity());
}

std::shared_ptr<const TaskWorktreeTransport>
SessionRoot::taskWorktrees(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const TaskWorktreeTransport>(root, &root->m_live.transport().taskWorktrees());
}

std::shared_ptr<const BrowserPreviewTransport>
SessionRoot::browserPreview(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const BrowserPreviewTransport>(root, &root->m_live.transport().browserPanel());
}

// The same browser panel client as in `browserPreview`, under the take-over contract.
std::shared_ptr<const BrowserTakeoverTransport>
SessionRoot::browserTakeover(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const BrowserTakeoverTransport>(root, &root->m_live.transport().browserPanel());
}

std::shared_ptr<const RoutinesTransport> SessionRoot::routines(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const RoutinesTransport>(root, &root->m_live.transport().routines());
}

std::shared_ptr<const WebhooksTransport> SessionRoot::webhooks(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const WebhooksTransport>(root, &root->m_live.transport().webhooks());
}

std::shared_ptr<const DriveConnectStepTransport>
SessionRoot::driveConnectStep(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const DriveConnectStepTransport>(root, &root->m_live.transport().driveConsent());
}

AccountSettingsPane::Clients SessionRoot::accountSettings(const std::shared_ptr<SessionRoot> &root)
{
    // The result is a struct of pointers with no null form, so a missing root throws here where
    // the other accessors return nullptr.
    if (!root)
        throw TarselTransportError::noSession();
    const TarselTransport &clients = root->m_live.transport();
    AccountSettingsPane::Clients made;
    made.sessions = std::shared_ptr<const AccountSessionsTransport>(root, &clients.accountSessions());
    made.workspace = std::shared_ptr<const WorkspaceStatusTransport>(root, &clients.workspaceStatus());
    // The Drive consent client again, which `driveConnectStep` exposes under another contract.
    made.drive = std::shared_ptr<const NativeVisibleDriveTransport>(root, &clients.driveConsent());
    made.devices = std::shared_ptr<const AccountDevicesTransport>(root, &clients.accountDevices());
    made.extras = std::shared_ptr<const AccountExtrasTransport>(root, &clients.accountExtras());
    made.usage = std::shared_ptr<const UsageTransport>(root, &clients.usage());
    made.feedback = std::shared_ptr<const FeedbackTransport>(root, &clients.feedback());
    return made;
}

std::shared_ptr<const UsageTransport> SessionRoot::usage(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const UsageTransport>(root, &root->m_live.transport().usage());
}

std::shared_ptr<const VaultTransport> SessionRoot::vault(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const VaultTransport>(root, &root->m_live.transport().vault());
}

std::shared_ptr<const FeedbackTransport> SessionRoot::feedback(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const FeedbackTransport>(root, &root->m_live.transport().feedback());
}

// Unlike the other accessors, this makes a new client on each call, because the transport holds no
// board client to point into.
std::shared_ptr<const BoardTransport> SessionRoot::board(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    auto client = std::make_shared<const BoardClient>(root->m_live.transport().core());
    // The deleter deletes nothing; it exists for its captures. They hold both the client, which
    // isn't part of the root, and the root, whose connection it uses, until the last copy of the
    // pointer is gone.
    return std::shared_ptr<const BoardTransport>(client.get(), [client, root](const BoardTransport *) {});
}

std::shared_ptr<const AgendaTransport> SessionRoot::agenda(const std::shared_ptr<SessionRoot> &root)
{
    if (!root)
        return nullptr;
    return std::shared_ptr<const AgendaTransport>(root, &root->m_live.transport().agenda());
}

// The local root pointer ends with this call, so the returned contracts are then the sole owners
// of the new root.
SessionContracts SessionRoot::open(const ZerezuvAccount &account)
{
    return contracts(std::make_shared<SessionRoot>(account));
}

} // namespace TarselMacCore
