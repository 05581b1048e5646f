#pragma once

#include "Platform/BrowserSignInSession.h"
#include "TarselMac/Settings/SettingsSessionLinks.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeySectionModel.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace Platform {
class OpenedUrlRouter;
class Preferences;
} // namespace Platform

namespace TarselMacCore {
class TarselOSLinkService;
class NativeModelProvidersSection;
} // namespace TarselMacCore

namespace TarselMac {

class NativeAssistantRecoveryKeySection;

namespace AccountSectionKit {
class KeyedRows;
}

// The "Account" tab: one scrolling column of titled groups about the signed-in account, in a fixed order:
// the header, "Account & session", the signed-in sessions, the account's devices, "Devices", the nearby
// phone link, Tarsel Zinda, the model providers, "Tarsel assistant", the recovery key, Data & recovery,
// Google Drive, Usage, "Appearance", Feedback, Telegram and account deletion, and "About Tarsel". Its
// shared state and operations live in an AccountSettingsPane that it makes and draws; there is no sign-out
// button here.
class NativeSettingsView : public SettingsTabView {
    Q_OBJECT
public:
    struct Environment {
        QPointer<SettingsSessionLinks> session;
        std::shared_ptr<Platform::Preferences> defaults;
        Platform::OpenedUrlRouter *router = nullptr;
        Platform::BrowserSignInSession::Opener openBrowser = Platform::BrowserSignInSession::openInBrowser;
        // This computer's install id (throws when unreadable) and the deletion of the saved session.
        std::function<QCoro::Task<QString>()> installID;
        std::function<QCoro::Task<>()> clearSavedSession;
        // The account's clients; by default the session's own, for its own account only.
        std::function<TarselMacCore::AccountSettingsPane::Clients(const TarselMacCore::ZerezuvAccount &)>
            clients;
        // The assistant recovery key section's clients and keychain; by default the session's own,
        // for its own account only, and the system keyring.
        std::function<TarselMacCore::AssistantRecoveryKeySectionModel::Clients(
            const TarselMacCore::ZerezuvAccount &)>
            assistantRecoveryClients;
        std::shared_ptr<Platform::Keychain> keychain;
    };

    // Without an environment the tab shows its signed-out form.
    explicit NativeSettingsView(QWidget *parent = nullptr);
    ~NativeSettingsView() override;

    // Follows this session from now on (once).
    void setEnvironment(Environment environment);
    TarselMacCore::AccountSettingsPane *pane() const { return m_pane; }
    NativeAssistantRecoveryKeySection *recoveryKeySection() const { return m_recoveryKey; }

    // Shows the section of that model as the providers entry (once).
    void setModelProviders(TarselMacCore::NativeModelProvidersSection *section);
    // Adds a section below the providers entry.
    void addSection(QWidget *section);
    // Shows the nearby phone link's section (once); it does not depend on the signed-in account.
    void setNearbyLink(TarselMacCore::TarselOSLinkService *link);

    // The build's version, or "Development build".
    static QString buildVersion();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *scrollingContent();
    QWidget *header(QWidget *content);
    QGroupBox *accountGroup(QWidget *content);
    QGroupBox *devicesGroup(QWidget *content);
    QGroupBox *assistantGroup(QWidget *content);
    QGroupBox *appearanceGroup(QWidget *content);
    QGroupBox *aboutGroup(QWidget *content);
    void makePane();
    void makeRecoveryKeySection();
    void refreshAccountRows();
    void buildSessions(QGroupBox *group);
    void refreshSessions();
    static QString assistantDetail(bool keptByThisServer);
    void refreshModels();
    void refreshAppearance();
    void chooseAppearance(int id);
    void confirmZindaRevocation();

    Environment m_env;
    TarselMacCore::AccountSettingsPane *m_pane = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_assistantDetail = nullptr;
    QLabel *m_server = nullptr;
    // The parts of "Signed-in devices", made once.
    struct SessionParts {
        QWidget *signedOut = nullptr;
        QWidget *loading = nullptr;
        QWidget *empty = nullptr;
        QWidget *stale = nullptr;
        QWidget *failed = nullptr;
        QWidget *rowsHolder = nullptr;
        std::unique_ptr<AccountSectionKit::KeyedRows> rows;
        QPushButton *others = nullptr;
        QPushButton *refresh = nullptr;
        QLabel *error = nullptr;
    } m_sessionParts;
    QVBoxLayout *m_devicesSlot = nullptr;
    QVBoxLayout *m_zindaSlot = nullptr;
    QVBoxLayout *m_nearbyLinkSlot = nullptr;
    QVBoxLayout *m_providersSlot = nullptr;
    QVBoxLayout *m_recoveryKeySlot = nullptr;
    NativeAssistantRecoveryKeySection *m_recoveryKey = nullptr;
    QVBoxLayout *m_recoverySlot = nullptr;
    QVBoxLayout *m_driveSlot = nullptr;
    QVBoxLayout *m_usageSlot = nullptr;
    QVBoxLayout *m_feedbackSlot = nullptr;
    QVBoxLayout *m_extrasSlot = nullptr;
    QButtonGroup *m_appearance = nullptr;
    QCheckBox *m_workbench = nullptr;
    QPointer<QObject> m_shownModels[4];
    QPointer<QMessageBox> m_zindaBox;
};

} // namespace TarselMac
