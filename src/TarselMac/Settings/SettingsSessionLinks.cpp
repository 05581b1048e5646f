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

void linkEnginesAndTools(SettingsWindow *settings, LiveSessionModel *live,
                         NativeModelProvidersSection *providers)
{
    auto *engines = settings->findChild<EngineSetupSettingsView *>();
    auto *tools = settings->findChild<McpServersSettingsView *>();
    auto *vault = settings->findChild<VaultSection *>();
    if (!live || !engines || !tools)
        return;
    const auto follow = [live = QPointer(live), engines = QPointer(engines), tools = QPointer(tools),
                         vault = QPointer(vault)] {
        const bool signedIn = live && live->account() && live->sessionRoot();
        if (vault)
            vault->setConnection(signedIn ? std::optional(VaultSection::Connection{
                                                *live->account(), SessionRoot::vault(live->sessionRoot())})
                                          : std::nullopt);
        if (engines)
            engines->setConnection(signedIn
                                       ? std::optional(EngineSetupSettingsView::Connection{
                                             *live->account(), SessionRoot::engineSetup(live->sessionRoot())})
                                       : std::nullopt);
        if (tools)
            tools->setConnection(signedIn
                                     ? std::optional(McpServersSettingsView::Connection{
                                           *live->account(), SessionRoot::mcpServers(live->sessionRoot())})
                                     : std::nullopt);
    };
    follow();
    QObject::connect(live, &LiveSessionModel::changed, settings, follow);

    // "Found on this computer" in the Account tab, below the providers section it reads and adds to.
    auto *accountTab = settings->accountView();
    if (!accountTab || !providers)
        return;
    auto *found = new FoundOnThisComputer(
        providers,
        [live = QPointer(live)](const ZerezuvAccount &account) {
            std::shared_ptr<const EngineInstancesTransport> engines;
            if (live && live->account() == account)
                engines = SessionRoot::engineInstances(live->sessionRoot());
            return engines;
        },
        &MachineProviderDetector::forThisProcess, providers);
    accountTab->addSection(new FoundOnThisComputerView(found));
}

} // namespace TarselMac
