/*
 * Signing in and ending the session both set the account and the connection first and announce
 * them together afterwards, so a tab that reads the session in answer to the signal finds the new
 * values.
 */
#include "TarselMac/Settings/SettingsViewFakes.h"

namespace SettingsViewFakes {

using TarselMacCore::ConnectionState;

std::shared_ptr<TarselMacCore::SessionRoot> Session::sessionRoot() const
{
    return nullptr;
}

void Session::endSession()
{
    ++ended;
    signedIn.reset();
    connection = ConnectionState::signedOut();
    announce(AccountChanged | StateChanged);
}

void Session::signIn(const TarselMacCore::ZerezuvAccount &account)
{
    signedIn = account;
    connection = ConnectionState::live();
    announce(AccountChanged | StateChanged);
}

void Session::announce(Changes changes)
{
    Q_EMIT changed(changes);
}

} // namespace SettingsViewFakes
