/*
 * Keeps the Telegram status, the last Telegram error and a busy flag, and runs the requests that
 * change them. connect(), linkCode() and disconnect() share runIn(), which replaces the status on
 * success and keeps the old one on failure; deleteAccount() returns its outcome to the caller and
 * stores none of it. The static coroutines hold a QPointer and their own transport pointer, so an
 * answer that arrives after the model is gone is not written to it.
 */
#include "TarselMacCore/AccountSettings/AccountExtrasModel.h"

#include "TarselMacCore/AccountSettings/AccountDevicesModel.h"
#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

AccountExtrasModel::AccountExtrasModel(std::shared_ptr<const AccountExtrasTransport> transport,
                                       QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
{
}

void AccountExtrasModel::setDeletionMessage(std::optional<QString> message)
{
    m_deletionMessage = std::move(message);
    Q_EMIT changed();
}

void AccountExtrasModel::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<> AccountExtrasModel::load()
{
    return loadIn(this, m_transport);
}

QCoro::Task<> AccountExtrasModel::loadIn(QPointer<AccountExtrasModel> self,
                                         std::shared_ptr<const AccountExtrasTransport> transport)
{
    try {
        auto loading = transport->telegramStatus();
        TelegramStatus status = co_await std::move(loading);
        if (!self)
            co_return;
        self->m_telegram = std::move(status);
        self->m_telegramError.reset();
    } catch (...) {
        if (!self)
            co_return;
        // The last known status stays beside the error, which is cleared by the next successful
        // answer.
        self->m_telegramError = currentFailureSentence(FailedOperation::accountSettings);
    }
    Q_EMIT self->changed();
}

// Hides QObject::connect inside this class, as disconnect() below hides its namesake, so a signal
// connection written here needs the QObject:: prefix.
QCoro::Task<bool> AccountExtrasModel::connect(QString token)
{
    return runIn(this, m_transport, Action::connect, std::move(token));
}

QCoro::Task<bool> AccountExtrasModel::linkCode()
{
    return runIn(this, m_transport, Action::linkCode, {});
}

QCoro::Task<bool> AccountExtrasModel::disconnect()
{
    return runIn(this, m_transport, Action::disconnect, {});
}

QCoro::Task<bool> AccountExtrasModel::runIn(QPointer<AccountExtrasModel> self,
                                            std::shared_ptr<const AccountExtrasTransport> transport,
                                            Action action, QString token)
{
    if (!self)
        co_return false;
    self->setBusy(true);
    try {
        // The token goes into the connect request alone; the other two actions leave it unused.
        QCoro::Task<TelegramStatus> call = action == Action::connect
                                               ? transport->connectTelegram(std::move(token))
                                           : action == Action::linkCode ? transport->telegramLinkCode()
                                                                        : transport->disconnectTelegram();
        TelegramStatus status = co_await std::move(call);
        if (!self)
            co_return false;
        // Status and error are written before setBusy(false), whose changed() then publishes all
        // three together.
        self->m_telegram = std::move(status);
        self->m_telegramError.reset();
        self->setBusy(false);
        co_return true;
    } catch (...) {
        if (!self)
            co_return false;
        self->m_telegramError = currentFailureSentence(FailedOperation::accountSettings);
    }
    self->setBusy(false);
    co_return false;
}

QCoro::Task<AccountDeletionResult> AccountExtrasModel::deleteAccount(QString confirmEmail)
{
    return deleteIn(this, m_transport, std::move(confirmEmail));
}

QCoro::Task<AccountDeletionResult>
AccountExtrasModel::deleteIn(QPointer<AccountExtrasModel> self,
                             std::shared_ptr<const AccountExtrasTransport> transport, QString confirmEmail)
{
    if (self)
        self->setBusy(true);
    AccountDeletionResult result;
    try {
        auto deleting = transport->deleteAccount(std::move(confirmEmail));
        result = co_await std::move(deleting);
    } catch (...) {
        result = AccountDeletionResult::refused(currentFailureSentence(FailedOperation::accountSettings));
    }
    // The model matters here just for its busy flag: the result goes to the caller even when the
    // model was destroyed during the wait.
    if (self)
        self->setBusy(false);
    co_return result;
}

} // namespace TarselMacCore

#include "moc_AccountExtrasModel.cpp"
