#pragma once

#include "TarselMacCore/Accounts/AccountExtras.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// What the account settings need of the server for the Telegram channel and for deleting the account.
class AccountExtrasTransport {
public:
    virtual ~AccountExtrasTransport() = default;
    virtual QCoro::Task<TelegramStatus> telegramStatus() const = 0;
    virtual QCoro::Task<TelegramStatus> connectTelegram(QString token) const = 0;
    virtual QCoro::Task<TelegramStatus> telegramLinkCode() const = 0;
    virtual QCoro::Task<TelegramStatus> disconnectTelegram() const = 0;
    virtual QCoro::Task<AccountDeletionResult> deleteAccount(QString confirmEmail) const = 0;
};

} // namespace TarselMacCore
