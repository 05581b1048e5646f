#pragma once

#include "TarselMacCore/Accounts/AccountExtrasTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The account's Telegram channel and the deletion of the account.
class AccountExtrasClient final : public AccountExtrasTransport {
public:
    explicit AccountExtrasClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<TelegramStatus> telegramStatus() const override;
    // The bot token goes out once, trimmed; it is kept nowhere, and a refusal that quotes it has it hidden.
    QCoro::Task<TelegramStatus> connectTelegram(QString token) const override;
    QCoro::Task<TelegramStatus> telegramLinkCode() const override;
    QCoro::Task<TelegramStatus> disconnectTelegram() const override;
    // Every final answer of the server is read into an outcome; only a redirect, a reply that is not
    // HTTP and a network failure throw.
    QCoro::Task<AccountDeletionResult> deleteAccount(QString confirmEmail) const override;

private:
    static QCoro::Task<TelegramStatus> telegramIn(TransportCore core, QByteArray method, QString path,
                                                  std::optional<nlohmann::json> body);
    static QCoro::Task<TelegramStatus> connectTelegramIn(TransportCore core, QString token);
    static QCoro::Task<AccountDeletionResult> deleteAccountIn(TransportCore core, QString confirmEmail);

    TransportCore m_core;
};

} // namespace TarselMacCore
