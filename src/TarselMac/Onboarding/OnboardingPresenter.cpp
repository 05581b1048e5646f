#include "TarselMac/Onboarding/OnboardingPresenter.h"

#include "TarselMacCore/Onboarding/OnboardingLinks.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"

namespace TarselMac {

using TarselMacCore::ConnectionState;
using TarselMacCore::OnboardingLinks;
using TarselMacCore::OnboardingModel;
using TarselMacCore::ZerezuvAccount;

OnboardingPresenter::OnboardingPresenter(TarselMacCore::OnboardingAccountStore store, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

OnboardingPresenter::~OnboardingPresenter()
{
    delete m_model;
}

void OnboardingPresenter::sessionChanged(OnboardingLinks *session)
{
    m_session = session;
    const ConnectionState state = session ? session->state() : ConnectionState::signedOut();
    // A stream that reconnects is still live.
    const bool isLive = state.is(ConnectionState::Kind::live) || state.is(ConnectionState::Kind::degraded);
    const std::optional<ZerezuvAccount> sessionAccount = session ? session->account() : std::nullopt;
    const std::optional<ZerezuvAccount> live = isLive ? sessionAccount : std::nullopt;
    if (live != m_liveAccount) {
        m_liveAccount = live;
        Q_EMIT liveAccountChanged();
    }
    if (m_liveAccount) {
        if (m_model && m_model->account() != *m_liveAccount)
            setModel(nullptr);
        if (!m_model && !m_store.isCompleted(*m_liveAccount))
            present(*m_liveAccount, *session);
        return;
    }
    // Connecting again for the same account keeps the conversation where it is; anything else ends it.
    const bool connecting = state.is(ConnectionState::Kind::connecting);
    const std::optional<ZerezuvAccount> shownFor =
        m_model ? std::optional<ZerezuvAccount>(m_model->account()) : std::nullopt;
    if (!(connecting && sessionAccount == shownFor))
        setModel(nullptr);
}

void OnboardingPresenter::showWelcome()
{
    if (m_liveAccount && m_session && m_session->hasSession())
        present(*m_liveAccount, *m_session);
}

void OnboardingPresenter::present(const ZerezuvAccount &account, OnboardingLinks &session)
{
    auto *model = new OnboardingModel(account, session.services(account), session.hasTeammates(), m_store,
                                      std::nullopt, OnboardingModel::Stage::dim, true);
    // A finish drops only the welcome that finished: a replaced one's late finish leaves its successor.
    model->onFinish = [presenter = QPointer(this), finished = QPointer(model)] {
        if (presenter && finished && presenter->m_model == finished)
            presenter->setModel(nullptr);
    };
    setModel(model);
}

void OnboardingPresenter::setModel(OnboardingModel *model)
{
    if (m_model == model)
        return;
    OnboardingModel *old = m_model;
    m_model = model;
    Q_EMIT modelChanged();
    // The view of the old welcome may still be on the stack that called its finish: delete it later.
    if (old)
        old->deleteLater();
}

} // namespace TarselMac

#include "moc_OnboardingPresenter.cpp"
