/*
 * Sends the account's Telegram and deletion requests and returns their answers as typed results.
 * Status, link code and disconnect differ only in method, path and body, so they share
 * telegramIn(); connecting has its own coroutine because its request carries the bot token.
 * Deletion reads the raw answer instead, leaving AccountDeletionResult to interpret the status.
 * The coroutines are static and own a copy of the transport core, so they do not depend on the
 * client's lifetime.
 */
#include "TarselMacCore/Accounts/AccountExtrasClient.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace {

const QString telegramPath = QStringLiteral("/api/channels/telegram");

std::string trimmedText(const QString &text)
{
    return ZuzodozizOrir::UnicodeText::trimmed(text).toStdString();
}

} // namespace

QCoro::Task<TelegramStatus> AccountExtrasClient::telegramStatus() const
{
    return telegramIn(m_core, "GET", telegramPath, std::nullopt);
}

// Without a body the request is passed on with none, as for GET and DELETE; the link code call
// passes an empty JSON object instead.
QCoro::Task<TelegramStatus> AccountExtrasClient::telegramIn(TransportCore self, QByteArray method,
                                                            QString path, std::optional<nlohmann::json> body)
{
    auto sending = self.send<TelegramStatus>(self.request(method, path, {}, body));
    co_return co_await std::move(sending);
}

QCoro::Task<TelegramStatus> AccountExtrasClient::connectTelegram(QString token) const
{
    return connectTelegramIn(m_core, std::move(token));
}

QCoro::Task<TelegramStatus> AccountExtrasClient::connectTelegramIn(TransportCore self, QString token)
{
    // Trimmed once and used twice: the text in the body and the key handed to sendCarryingKey()
    // must be identical.
    const std::string sent = trimmedText(token);
    const TransportRequest request = self.request("POST", telegramPath, {}, nlohmann::json{{"token", sent}});
    auto sending = self.sendCarryingKey<TelegramStatus>(request, QString::fromStdString(sent),
                                                        &TelegramStatus::fromJson);
    co_return co_await std::move(sending);
}

QCoro::Task<TelegramStatus> AccountExtrasClient::telegramLinkCode() const
{
    return telegramIn(m_core, "POST", telegramPath + QStringLiteral("/link-code"), nlohmann::json::object());
}

QCoro::Task<TelegramStatus> AccountExtrasClient::disconnectTelegram() const
{
    return telegramIn(m_core, "DELETE", telegramPath, std::nullopt);
}

QCoro::Task<AccountDeletionResult> AccountExtrasClient::deleteAccount(QString confirmEmail) const
{
    return deleteAccountIn(m_core, std::move(confirmEmail));
}

QCoro::Task<AccountDeletionResult> AccountExtrasClient::deleteAccountIn(TransportCore self,
                                                                        QString confirmEmail)
{
    const nlohmann::json body{{"confirmEmail", trimmedText(confirmEmail)}};
    auto sending = self.sendRaw(self.request("POST", QStringLiteral("/api/me/delete-account"), {}, body));
    // The raw response keeps the status beside the body, which parse() needs to tell a stale
    // session's 403 from other refusals.
    const TransportCore::RawResponse response = co_await std::move(sending);
    co_return AccountDeletionResult::parse(response.status, response.data);
}

} // namespace TarselMacCore
