#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// The account's own name as the welcome changes it.
class AccountNameTransport {
public:
    virtual ~AccountNameTransport() = default;
    // An invalid name throws OnboardingNameError before anything is sent.
    virtual QCoro::Task<void> updateAccountName(QString name) const = 0;
};

} // namespace TarselMacCore
