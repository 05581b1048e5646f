#include "TarselMac/Settings/SettingsSessionLinks.h"

#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "TarselMac/Settings/FoundOnThisComputerView.h"
#include "TarselMac/Settings/McpServersSettingsView.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Settings/VaultSection.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include <QPointer>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// The links over a live session: it passes on only the changes of the account and the connection, the
// only parts of the session that Settings reads.
class LiveSettingsSessionLinks final : public SettingsSessionLinks {
public:
    explicit LiveSettingsSessionLinks(LiveSessionModel *live)
        : m_live(live)
    {
        if (!live)
            return;
        connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            Changes passed;
            if (changes & LiveSessionModel::StateChanged)
                passed |= StateChanged;
            if (changes & LiveSessionModel::AccountChanged)
                passed |= AccountChanged;
            if (passed)
                Q_EMIT this->changed(passed);
        });
    }

    std::optional<ZerezuvAccount> account() const override
    {
        return m_live ? m_live->account() : std::nullopt;
    }
    ConnectionState state() const override { return m_live ? m_live->state() : ConnectionState{}; }
    std::shared_ptr<SessionRoot> sessionRoot() const override
    {
        return m_live ? m_live->sessionRoot() : nullptr;
    }
    void endSession() override
    {
        if (m_live)
            m_live->disconnect();
    }

private:
    QPointer<LiveSessionModel> m_live;
};

} // namespace

std::unique_ptr<SettingsSessionLinks> SettingsSessionLinks::of(LiveSessionModel *live)
{
    return std::make_unique<LiveSettingsSessionLinks>(live);
}

void linkEnginesAndTools(SettingsWindow *settings, NativeModelProvidersSection *providers)
{
    SettingsSessionLinks *session = settings->session();
    auto *engines = settings->findChild<EngineSetupSettingsView *>();
    auto *tools = settings->findChild<McpServersSettingsView *>();
    auto *vault = settings->findChild<VaultSection *>();
    if (!session || !engines || !tools)
        return;
    const auto follow = [session = QPointer(session), engines = QPointer(engines), tools = QPointer(tools),
                         vault = QPointer(vault)] {
        const std::optional<ZerezuvAccount> account = session ? session->account() : std::nullopt;
        const std::shared_ptr<SessionRoot> root = session ? session->sessionRoot() : nullptr;
        const bool signedIn = account && root;
        if (vault)
            vault->setConnection(
                signedIn ? std::optional(VaultSection::Connection{*account, SessionRoot::vault(root)})
                         : std::nullopt);
        if (engines)
            engines->setConnection(signedIn ? std::optional(EngineSetupSettingsView::Connection{
                                                  *account, SessionRoot::engineSetup(root)})
                                            : std::nullopt);
        if (tools)
            tools->setConnection(signedIn ? std::optional(McpServersSettingsView::Connection{
                                                *account, SessionRoot::mcpServers(root)})
                                          : std::nullopt);
    };
    follow();
    QObject::connect(session, &SettingsSessionLinks::changed, settings, follow);

    // "Found on this computer" in the Account tab, below the providers section it reads and adds to.
    auto *accountTab = settings->accountView();
    if (!accountTab || !providers)
        return;
    auto *found = new FoundOnThisComputer(
        providers,
        [session = QPointer(session)](const ZerezuvAccount &account) {
            std::shared_ptr<const EngineInstancesTransport> engines;
            if (session && session->account() == account)
                engines = SessionRoot::engineInstances(session->sessionRoot());
            return engines;
        },
        &MachineProviderDetector::forThisProcess, providers);
    accountTab->addSection(new FoundOnThisComputerView(found));
}

} // namespace TarselMac

#include "moc_SettingsSessionLinks.cpp"
