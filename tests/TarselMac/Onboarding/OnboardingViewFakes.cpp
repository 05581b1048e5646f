/*
 * Plays a window's session for the welcome's tests. Each state-changing method writes the public
 * fields first and announces afterwards, and a listener reads the new values back through a link
 * object that points at the Session. Whoever asks for a link owns it, while the Session keeps only
 * guarded pointers, so either side may go first. After end() the links answer as signed out, with
 * no account and no fleet.
 */
#include "TarselMac/Onboarding/OnboardingViewFakes.h"

namespace OnboardingViewFakes {

using TarselMacCore::ConnectionState;
using TarselMacCore::OnboardingLinks;
using TarselMacCore::ZerezuvAccount;

ZerezuvAccount account(QString cookie, QString user)
{
    return ZerezuvAccount{QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("zuv_session"),
                          std::move(cookie), std::move(user)};
}

ZuzodozizOrir::Bot teammate(bool hidden)
{
    ZuzodozizOrir::Bot bot;
    bot.id = QStringLiteral("b1");
    bot.threadId = QStringLiteral("t1");
    bot.name = QStringLiteral("Ada");
    if (hidden)
        bot.hidden = true;
    return bot;
}

class Session::Links final : public OnboardingLinks {
public:
    explicit Links(Session *session)
        : m_session(session)
    {
    }
    void forget() { m_session = nullptr; }

    ConnectionState state() const override
    {
        return m_session ? m_session->state : ConnectionState::signedOut();
    }
    std::optional<ZerezuvAccount> account() const override
    {
        return m_session ? m_session->signedIn : std::nullopt;
    }
    TarselMacCore::FleetStore *fleetStore() const override { return m_session ? &m_session->fleet : nullptr; }
    TarselMacCore::OnboardingServices services(const ZerezuvAccount &account) const override
    {
        // Checked before anything is recorded: after end() there is no Session to write to, and
        // the caller gets services with nothing bound.
        if (!m_session)
            return {};
        m_session->welcomesMade << account;
        return m_session->services ? m_session->services(account) : TarselMacCore::OnboardingServices{};
    }

private:
    Session *m_session;
};

Session::Session() = default;

Session::~Session()
{
    end();
}

std::unique_ptr<OnboardingLinks> Session::links()
{
    auto links = std::make_unique<Links>(this);
    m_made.emplace_back(links.get());
    return links;
}

void Session::connect(const ZerezuvAccount &who)
{
    signedIn = who;
    state = ConnectionState::connecting();
    // Emptied before the notice, so a listener told about connecting does not read the previous
    // account's roster.
    fleet.assign({});
    announce(OnboardingLinks::StateChanged | OnboardingLinks::AccountChanged | OnboardingLinks::FleetChanged);
}

void Session::goLive(ZuzodozizOrir::Fleet roster)
{
    fleet.assign(std::move(roster));
    state = ConnectionState::live();
    // AccountChanged is left out because signedIn is untouched here; connect() has already
    // announced it.
    announce(OnboardingLinks::StateChanged | OnboardingLinks::FleetChanged);
}

void Session::connectLive(const ZerezuvAccount &who, ZuzodozizOrir::Fleet roster)
{
    connect(who);
    goLive(std::move(roster));
}

void Session::setState(ConnectionState next)
{
    state = std::move(next);
    announce(OnboardingLinks::StateChanged);
}

void Session::signOut()
{
    signedIn.reset();
    fleet.assign({});
    state = ConnectionState::signedOut();
    announce(OnboardingLinks::StateChanged | OnboardingLinks::AccountChanged | OnboardingLinks::FleetChanged);
}

void Session::end()
{
    // A link its owner has already destroyed reads as null and is skipped; the others lose their
    // pointer before this Session dies.
    for (const QPointer<Links> &links : m_made) {
        if (links)
            links->forget();
    }
    m_made.clear();
}

void Session::announce(OnboardingLinks::Changes changes)
{
    for (const QPointer<Links> &links : m_made) {
        if (links)
            Q_EMIT links->changed(changes);
    }
}

} // namespace OnboardingViewFakes
