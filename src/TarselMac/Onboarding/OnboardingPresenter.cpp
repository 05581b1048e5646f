#include "TarselMac/Onboarding/OnboardingPresenter.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"
#include "TarselMacCore/Rooms/RoomDraft.h"

namespace TarselMac {

using TarselMacCore::ConnectionState;
using TarselMacCore::LiveSessionModel;
using TarselMacCore::OnboardingModel;
using TarselMacCore::ZerezuvAccount;

OnboardingPresenter::OnboardingPresenter(TarselMacCore::OnboardingAccountStore store,
                                         MakeServices makeServices, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_makeServices(makeServices ? std::move(makeServices)
                                  : MakeServices(&TarselMacCore::OnboardingServices::live))
{
}

OnboardingPresenter::~OnboardingPresenter()
{
    delete m_model;
}

void OnboardingPresenter::sessionChanged(const std::optional<ZerezuvAccount> &account, bool isLive,
                                         LiveSessionModel *session)
{
    m_session = session;
    const std::optional<ZerezuvAccount> live = isLive ? account : std::nullopt;
    if (live != m_liveAccount) {
        m_liveAccount = live;
        Q_EMIT liveAccountChanged();
    }
    if (m_liveAccount) {
        if (m_model && m_model->account() != *m_liveAccount)
            setModel(nullptr);
        if (!m_model && !m_store.isCompleted(*m_liveAccount))
            present(*m_liveAccount, session);
        return;
    }
    // Connecting again for the same account keeps the conversation where it is; anything else ends it.
    const bool connecting = session && session->state().is(ConnectionState::Kind::connecting);
    const std::optional<ZerezuvAccount> shownFor =
        m_model ? std::optional<ZerezuvAccount>(m_model->account()) : std::nullopt;
    const std::optional<ZerezuvAccount> sessionAccount = session ? session->account() : std::nullopt;
    if (!(connecting && sessionAccount == shownFor))
        setModel(nullptr);
}

void OnboardingPresenter::showWelcome()
{
    if (m_liveAccount && m_session)
        present(*m_liveAccount, m_session);
}

void OnboardingPresenter::present(const ZerezuvAccount &account, LiveSessionModel *session)
{
    const bool hasAgents = session && !TarselMacCore::RoomDraft::candidates(session->fleet()).isEmpty();
    auto *model = new OnboardingModel(account, m_makeServices(account, session), hasAgents, m_store,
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
