#include "TarselMac/Settings/SettingsSessionLinks.h"

#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "TarselMac/Settings/FoundOnThisComputerView.h"
#include "TarselMac/Settings/McpServersSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include <QPointer>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;

void linkEnginesAndTools(SettingsWindow *settings, LiveSessionModel *live)
{
    auto *engines = settings->findChild<EngineSetupSettingsView *>();
    auto *tools = settings->findChild<McpServersSettingsView *>();
    if (!live || !engines || !tools)
        return;
    const auto follow = [live = QPointer(live), engines = QPointer(engines), tools = QPointer(tools)] {
        const bool signedIn = live && live->account() && live->sessionRoot();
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

    // "Found on this computer" in the Account tab, over a providers section of the live session's account.
    auto *accountTab = settings->findChild<NativeSettingsView *>();
    if (!accountTab)
        return;
    const auto connection = [live = QPointer(live)]() -> std::optional<ModelProvidersConnection> {
        if (!live || !live->account() || !live->sessionRoot())
            return std::nullopt;
        return ModelProvidersConnection{*live->account(), SessionRoot::modelProviders(live->sessionRoot())};
    };
    auto *section = new NativeModelProvidersSection(connection(), accountTab);
    QObject::connect(live, &LiveSessionModel::changed, section,
                     [section, connection] { section->setConnection(connection()); });
    auto *found = new FoundOnThisComputer(
        section,
        [live = QPointer(live)](const ZerezuvAccount &account) {
            std::shared_ptr<const EngineInstancesTransport> engines;
            if (live && live->account() == account)
                engines = SessionRoot::engineInstances(live->sessionRoot());
            return engines;
        },
        &MachineProviderDetector::forThisProcess, section);
    auto *layout = qobject_cast<QVBoxLayout *>(accountTab->layout());
    if (!layout)
        layout = new QVBoxLayout(accountTab);
    auto *view = new FoundOnThisComputerView(found, accountTab);
    layout->addWidget(view);
    layout->addStretch(1);
    QObject::connect(view, &FoundOnThisComputerView::visibilityChanged, section, [section](bool shown) {
        if (shown)
            section->shown();
        else
            section->hidden();
    });
}

} // namespace TarselMac
