#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "TarselMacCore/Onboarding/OnboardingServices.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QFlags>
#include <QObject>

#include <memory>
#include <optional>

namespace TarselMacCore {

class FleetStore;
class LiveSessionModel;

// What the welcome reads of a window's session and asks of it: the connection and its account (when it
// shows), the fleet (whether the account has a teammate yet) and the outside operations of a welcome for
// an account. The presenter and the window's host know the session only through this, so they can be run
// over values set by hand; `of` builds it over the live session where a window makes its host.
class OnboardingLinks : public QObject {
    Q_OBJECT
public:
    // What changed, as far as the welcome cares.
    enum Change : quint32 {
        StateChanged = 1u << 0,
        AccountChanged = 1u << 1,
        FleetChanged = 1u << 2,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    using QObject::QObject;

    // Follows the session and reads as signed out, with no fleet, once it is gone.
    static std::unique_ptr<OnboardingLinks> of(LiveSessionModel *live);

    virtual ConnectionState state() const = 0;
    virtual std::optional<ZerezuvAccount> account() const = 0;
    // Null once the session is gone.
    virtual FleetStore *fleetStore() const = 0;
    // How a welcome for `account` reaches the server, this computer and this session.
    virtual OnboardingServices services(const ZerezuvAccount &account) const = 0;

    // Whether the fleet has a teammate a first conversation could be with (a hidden one is none).
    bool hasTeammates() const;
    // Whether the session is still there to welcome anyone in.
    bool hasSession() const { return fleetStore() != nullptr; }

Q_SIGNALS:
    void changed(TarselMacCore::OnboardingLinks::Changes changes);
};

} // namespace TarselMacCore

Q_DECLARE_OPERATORS_FOR_FLAGS(TarselMacCore::OnboardingLinks::Changes)
