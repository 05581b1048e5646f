/*
 * Adapts a live session to the narrow view the welcome has of it. Reads are forwarded to the
 * session for as long as it exists, and its change flags are translated into the three the welcome
 * knows. After the session is destroyed, the same calls answer signed out, no account and no
 * fleet.
 */
#include "TarselMacCore/Onboarding/OnboardingLinks.h"

#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Rooms/RoomDraft.h"

#include <QPointer>

namespace TarselMacCore {

bool OnboardingLinks::hasTeammates() const
{
    const FleetStore *fleet = fleetStore();
    return fleet && !RoomDraft::candidates(fleet->fleet()).isEmpty();
}

namespace {

class LiveOnboardingLinks final : public OnboardingLinks {
public:
    explicit LiveOnboardingLinks(LiveSessionModel *live)
        : m_live(live)
    {
        // A null session is allowed: there is nothing to follow, and the getters give their
        // fallback values.
        if (!live)
            return;
        // With this object as context, Qt drops the connection when either side is destroyed, so
        // the lambda can't run on a dead object.
        connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            Changes shown;
            if (changes & LiveSessionModel::StateChanged)
                shown |= StateChanged;
            if (changes & LiveSessionModel::AccountChanged)
                shown |= AccountChanged;
            if (changes & LiveSessionModel::FleetChanged)
                shown |= FleetChanged;
            // A streamed reply or a keystroke in a composer is nothing the welcome shows.
            if (shown)
                Q_EMIT this->changed(shown);
        });
    }

    ConnectionState state() const override { return m_live ? m_live->state() : ConnectionState::signedOut(); }
    std::optional<ZerezuvAccount> account() const override
    {
        return m_live ? m_live->account() : std::nullopt;
    }
    FleetStore *fleetStore() const override { return m_live ? m_live->fleetStore() : nullptr; }
    OnboardingServices services(const ZerezuvAccount &account) const override
    {
        return OnboardingServices::live(account, m_live);
    }

private:
    // Becomes null by itself when the session is destroyed, which is why the getters test it on
    // each call.
    QPointer<LiveSessionModel> m_live;
};

} // namespace

std::unique_ptr<OnboardingLinks> OnboardingLinks::of(LiveSessionModel *live)
{
    return std::make_unique<LiveOnboardingLinks>(live);
}

} // namespace TarselMacCore

#include "moc_OnboardingLinks.cpp"
