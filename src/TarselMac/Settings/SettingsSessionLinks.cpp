#include "TarselMac/Settings/SettingsSessionLinks.h"

#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "TarselMac/Settings/FeedbackSettingsSection.h"
#include "TarselMac/Settings/FoundOnThisComputerView.h"
#include "TarselMac/Settings/McpServersSettingsView.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Settings/UsageSettingsSection.h"
#include "TarselMac/Settings/VaultSection.h"
#include "TarselMacCore/Feedback/FeedbackModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Usage/UsageModel.h"

#include <QPointer>
#include <QSysInfo>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// The Account tab's "Usage" and "Feedback" sections over stores made for the signed-in account. Another
// account gets new stores and sections (the old stores go with theirs, so their late replies touch
// nothing); signed out, there are none.
class AccountUsageAndFeedback : public QWidget {
public:
    AccountUsageAndFeedback(LiveSessionModel *live, QWidget *parent)
        : QWidget(parent)
        , m_live(live)
    {
        setObjectName(QStringLiteral("settings.account.usage-and-feedback"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        follow();
        connect(live, &LiveSessionModel::changed, this, &AccountUsageAndFeedback::follow);
    }

private:
    void follow()
    {
        std::optional<ZerezuvAccount> account;
        if (m_live && m_live->account() && m_live->sessionRoot())
            account = m_live->account();
        if (account == m_account && (m_shown || !account))
            return;
        m_account = account;
        if (m_shown) {
            layout()->removeWidget(m_shown);
            m_shown->hide();
            m_shown->setParent(nullptr);
            m_shown->deleteLater();
            m_shown = nullptr;
        }
        if (!account)
            return;
        const std::shared_ptr<SessionRoot> root = m_live->sessionRoot();
        m_shown = new QWidget(this);
        auto *column = new QVBoxLayout(m_shown);
        column->setContentsMargins(0, 0, 0, 0);
        auto *usage = new UsageModel(SessionRoot::usage(root), m_shown);
        // The system it runs on goes with a request, as the server's list of app versions expects.
        auto *feedback = new FeedbackModel(SessionRoot::feedback(root),
                                           QStringLiteral("Linux ") + QSysInfo::kernelVersion(), m_shown);
        column->addWidget(new UsageSettingsSection(usage, m_shown));
        column->addWidget(new FeedbackSettingsSection(feedback, m_shown));
        layout()->addWidget(m_shown);
        auto loadingUsage = usage->load();
        Q_UNUSED(loadingUsage); // runs on; the report it sets redraws the section
        auto loadingFeedback = feedback->load();
        Q_UNUSED(loadingFeedback);
    }

    QPointer<LiveSessionModel> m_live;
    std::optional<ZerezuvAccount> m_account;
    QWidget *m_shown = nullptr;
};

} // namespace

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
    accountTab->addSection(new AccountUsageAndFeedback(live, accountTab));
}

} // namespace TarselMac
