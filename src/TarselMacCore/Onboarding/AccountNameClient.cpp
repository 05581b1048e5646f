/*
 * Sends a new account name to the server; the const method copies its transport into a static
 * coroutine, so a request under way needs nothing from the client object and can outlive it.
 */
#include "TarselMacCore/Onboarding/AccountNameClient.h"

#include "TarselMacCore/Onboarding/OnboardingName.h"

namespace TarselMacCore {

QCoro::Task<void> AccountNameClient::updateAccountName(QString name) const
{
    return updateIn(m_core, std::move(name));
}

QCoro::Task<void> AccountNameClient::updateIn(TransportCore core, QString name)
{
    const QString valid = OnboardingName::validated(name);
    auto sending = core.send<bool>(core.request("POST", QStringLiteral("/api/auth/update-user"), {},
                                                nlohmann::json{{"name", valid.toStdString()}}),
                                   [](const nlohmann::json &) { return true; });
    co_await std::move(sending);
}

} // namespace TarselMacCore
