#pragma once

#include "TarselMacCore/Onboarding/OnboardingAccountStore.h"
#include "TarselMacCore/Onboarding/OnboardingServices.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace TarselMacCore {
class LiveSessionModel;
class OnboardingModel;
} // namespace TarselMacCore

namespace TarselMac {

// Decides when the first-run welcome shows: once for an account that becomes live on this computer and has
// not been welcomed here, and again on "Show Welcome". It holds the welcome being shown (its model) and
// drops it when the account goes away or the welcome finishes. The application makes the one its windows
// share and hands it to each window root.
class OnboardingPresenter : public QObject {
    Q_OBJECT
public:
    // How a welcome reaches the server, this computer and the session; the application binds the live ones.
    using MakeServices = std::function<TarselMacCore::OnboardingServices(
        const TarselMacCore::ZerezuvAccount &, TarselMacCore::LiveSessionModel *)>;

    explicit OnboardingPresenter(TarselMacCore::OnboardingAccountStore store, MakeServices makeServices = {},
                                 QObject *parent = nullptr);
    ~OnboardingPresenter() override;

    // The welcome being shown; null when none is.
    TarselMacCore::OnboardingModel *model() const { return m_model; }
    // The session's account while it is live (reconnecting counts); none otherwise.
    const std::optional<TarselMacCore::ZerezuvAccount> &liveAccount() const { return m_liveAccount; }
    const TarselMacCore::OnboardingAccountStore &store() const { return m_store; }

    // A window's host reports each change of the session's state or account.
    void sessionChanged(const std::optional<TarselMacCore::ZerezuvAccount> &account, bool isLive,
                        TarselMacCore::LiveSessionModel *session);
    // "Show Welcome": a new welcome for the live account from its beginning, welcomed before or not,
    // replacing one already shown. Does nothing without a live account or once its session is gone.
    void showWelcome();
    bool canShowWelcome() const { return m_liveAccount.has_value(); }

Q_SIGNALS:
    // The welcome appeared, was replaced or went away.
    void modelChanged();
    void liveAccountChanged();

private:
    void present(const TarselMacCore::ZerezuvAccount &account, TarselMacCore::LiveSessionModel *session);
    void setModel(TarselMacCore::OnboardingModel *model);

    TarselMacCore::OnboardingModel *m_model = nullptr;
    std::optional<TarselMacCore::ZerezuvAccount> m_liveAccount;
    QPointer<TarselMacCore::LiveSessionModel> m_session;
    TarselMacCore::OnboardingAccountStore m_store;
    MakeServices m_makeServices;
};

} // namespace TarselMac
