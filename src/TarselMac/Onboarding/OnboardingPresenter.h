#pragma once

#include "TarselMacCore/Onboarding/OnboardingAccountStore.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace TarselMacCore {
class OnboardingLinks;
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
    explicit OnboardingPresenter(TarselMacCore::OnboardingAccountStore store, QObject *parent = nullptr);
    ~OnboardingPresenter() override;

    // The welcome being shown; null when none is.
    TarselMacCore::OnboardingModel *model() const { return m_model; }
    // The session's account while it is live (reconnecting counts); none otherwise.
    const std::optional<TarselMacCore::ZerezuvAccount> &liveAccount() const { return m_liveAccount; }
    const TarselMacCore::OnboardingAccountStore &store() const { return m_store; }

    // A window's host reports its session at each change of the session's state or account. A welcome
    // reaches the server and the session through the session last reported.
    void sessionChanged(TarselMacCore::OnboardingLinks *session);
    // "Show Welcome": a new welcome for the live account from its beginning, welcomed before or not,
    // replacing one already shown. Does nothing without a live account or once its session is gone.
    void showWelcome();
    bool canShowWelcome() const { return m_liveAccount.has_value(); }

Q_SIGNALS:
    // The welcome appeared, was replaced or went away.
    void modelChanged();
    void liveAccountChanged();

private:
    void present(const TarselMacCore::ZerezuvAccount &account, TarselMacCore::OnboardingLinks &session);
    void setModel(TarselMacCore::OnboardingModel *model);

    TarselMacCore::OnboardingModel *m_model = nullptr;
    std::optional<TarselMacCore::ZerezuvAccount> m_liveAccount;
    QPointer<TarselMacCore::OnboardingLinks> m_session;
    TarselMacCore::OnboardingAccountStore m_store;
};

} // namespace TarselMac
