#pragma once

#include "TarselMacCore/Accounts/AccountExtrasTransport.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The account's Telegram channel and the deletion of the account, for the Account tab. One model per
// signed-in account; a bot token passes through to the server and is kept nowhere here.
class AccountExtrasModel : public QObject {
    Q_OBJECT
public:
    explicit AccountExtrasModel(std::shared_ptr<const AccountExtrasTransport> transport,
                                QObject *parent = nullptr);

    const std::optional<TelegramStatus> &telegram() const { return m_telegram; }
    const std::optional<QString> &telegramError() const { return m_telegramError; }
    // A Telegram action or the deletion is under way.
    bool busy() const { return m_busy; }
    // The outcome of the last deletion that did not delete; written by the deletion section.
    const std::optional<QString> &deletionMessage() const { return m_deletionMessage; }
    void setDeletionMessage(std::optional<QString> message);

    QCoro::Task<> load();
    // True when the bot was connected.
    QCoro::Task<bool> connect(QString token);
    QCoro::Task<bool> linkCode();
    QCoro::Task<bool> disconnect();
    // Never throws: a failed request is a refusal with the failure's sentence.
    QCoro::Task<AccountDeletionResult> deleteAccount(QString confirmEmail);

Q_SIGNALS:
    void changed();

private:
    enum class Action { connect, linkCode, disconnect };
    static QCoro::Task<> loadIn(QPointer<AccountExtrasModel> self,
                                std::shared_ptr<const AccountExtrasTransport> transport);
    static QCoro::Task<bool> runIn(QPointer<AccountExtrasModel> self,
                                   std::shared_ptr<const AccountExtrasTransport> transport, Action action,
                                   QString token);
    static QCoro::Task<AccountDeletionResult>
    deleteIn(QPointer<AccountExtrasModel> self, std::shared_ptr<const AccountExtrasTransport> transport,
             QString confirmEmail);
    void setBusy(bool busy);

    std::shared_ptr<const AccountExtrasTransport> m_transport;
    std::optional<TelegramStatus> m_telegram;
    std::optional<QString> m_telegramError;
    bool m_busy = false;
    std::optional<QString> m_deletionMessage;
};

} // namespace TarselMacCore
