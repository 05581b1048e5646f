#pragma once

// What the Settings window reads of a session and asks of it, without one: the account and the connection
// set directly and announced as the session announces them, and the end of the session recorded. For the
// Settings tabs' own tests; what the session does is tested over the session itself. Bodies in
// SettingsViewFakes.cpp.

#include "TarselMac/Settings/SettingsSessionLinks.h"

namespace SettingsViewFakes {

// The session as Settings sees it. Its account's clients are the test's to give each tab (there is no
// session root); ending the session is counted and, as the session does, signs out.
class Session final : public TarselMac::SettingsSessionLinks {
public:
    std::optional<TarselMacCore::ZerezuvAccount> signedIn;
    TarselMacCore::ConnectionState connection;
    int ended = 0;

    std::optional<TarselMacCore::ZerezuvAccount> account() const override { return signedIn; }
    TarselMacCore::ConnectionState state() const override { return connection; }
    std::shared_ptr<TarselMacCore::SessionRoot> sessionRoot() const override;
    void endSession() override;

    // Signed in to `account` and connected, announced.
    void signIn(const TarselMacCore::ZerezuvAccount &account);
    // Tells the tabs that this changed, as the session's coalesced notice does.
    void announce(Changes changes);
};

} // namespace SettingsViewFakes
