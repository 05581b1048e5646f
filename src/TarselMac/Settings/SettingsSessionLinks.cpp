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

// The Account tab's "Usage" and "Feedback" sections over stores made for the signed-in account. Another
// account gets new stores and sections (the old stores go with theirs, so their late replies touch
// nothing); signed out, there are none.
class AccountUsageAndFeedback : public QWidget {
public:
    AccountUsageAndFeedback(SettingsSessionLinks *session, QWidget *parent)
        : QWidget(parent)
        , m_session(session)
    {
        setObjectName(QStringLiteral("settings.account.usage-and-feedback"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        follow();
        connect(session, &SettingsSessionLinks::changed, this, &AccountUsageAndFeedback::follow);
    }

private:
    void follow()
    {
        std::optional<ZerezuvAccount> account;
        std::shared_ptr<SessionRoot> root = m_session ? m_session->sessionRoot() : nullptr;
        if (root && m_session->account())
            account = m_session->account();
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

    QPointer<SettingsSessionLinks> m_session;
    std::optional<ZerezuvAccount> m_account;
    QWidget *m_shown = nullptr;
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
    accountTab->addSection(new AccountUsageAndFeedback(session, accountTab));
}

} // namespace TarselMac

#include "moc_SettingsSessionLinks.cpp"
