#pragma once

// What the welcome reads of a window's session, without one: its state, account and fleet set by the test
// and told to the links as the session's coalesced notice tells them. For the presenter's and the welcome
// view's own tests; how the session itself gets to each state is tested over the session.
// Bodies in OnboardingViewFakes.cpp.

#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/Onboarding/OnboardingLinks.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace OnboardingViewFakes {

// The server's account of a signed-in user.
TarselMacCore::ZerezuvAccount account(QString cookie = QStringLiteral("cookie"),
                                      QString user = QStringLiteral("user-1"));
// A teammate of the roster, b1 on thread t1, named Ada.
ZuzodozizOrir::Bot teammate(bool hidden = false);

struct Session {
    TarselMacCore::FleetStore fleet;
    TarselMacCore::ConnectionState state = TarselMacCore::ConnectionState::signedOut();
    std::optional<TarselMacCore::ZerezuvAccount> signedIn;
    // How a welcome reaches the server and this computer; nothing is bound unless the test binds it.
    std::function<TarselMacCore::OnboardingServices(const TarselMacCore::ZerezuvAccount &)> services;
    // The accounts a welcome was made for through these links, in order.
    QList<TarselMacCore::ZerezuvAccount> welcomesMade;

    Session();
    ~Session();
    // What a window's host is given over this session.
    std::unique_ptr<TarselMacCore::OnboardingLinks> links();

    // Signs `who` in: connecting, with no fleet yet.
    void connect(const TarselMacCore::ZerezuvAccount &who);
    // The roster arrived: live with `roster`.
    void goLive(ZuzodozizOrir::Fleet roster = {});
    // Signs `who` in and brings it live at once.
    void connectLive(const TarselMacCore::ZerezuvAccount &who, ZuzodozizOrir::Fleet roster = {});
    // Another connection state for the same account (reconnecting, failed).
    void setState(TarselMacCore::ConnectionState next);
    // Signed out: no account, no fleet.
    void signOut();
    // The session goes away: links made so far read as a session that is gone.
    void end();
    // Tells the links made so far that this changed.
    void announce(TarselMacCore::OnboardingLinks::Changes changes);

private:
    class Links;
    std::vector<QPointer<Links>> m_made;
};

} // namespace OnboardingViewFakes
