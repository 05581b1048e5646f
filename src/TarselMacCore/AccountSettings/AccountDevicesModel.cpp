/*
 * Loads the account's device list and removes devices one at a time, publishing progress through
 * changed(). The public methods hand a QPointer and copies of the transport and install ID to
 * static coroutines, so a request can finish after the model is destroyed and then touches
 * nothing. A removal ends with a reload through load(), except when the request failed or the
 * removal ended this computer's own session.
 */
#include "TarselMacCore/AccountSettings/AccountDevicesModel.h"

#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

AccountDevicesModel::AccountDevicesModel(std::shared_ptr<const AccountDevicesTransport> transport,
                                         std::optional<QString> installID, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
    , m_installID(std::move(installID))
{
}

QCoro::Task<> AccountDevicesModel::load()
{
    return loadIn(this, m_transport, m_installID);
}

QCoro::Task<> AccountDevicesModel::loadIn(QPointer<AccountDevicesModel> self,
                                          std::shared_ptr<const AccountDevicesTransport> transport,
                                          std::optional<QString> installID)
{
    try {
        auto loading = transport->accountDevices();
        QList<AccountDevice> devices = co_await std::move(loading);
        if (!self)
            co_return;
        self->m_devices = AccountDeviceRules::sorted(std::move(devices), installID);
        self->m_state = {State::Kind::ready, {}};
    } catch (...) {
        if (!self)
            co_return;
        // The previous list is kept, to be shown again by the next successful load.
        self->m_state = {State::Kind::failed, currentFailureSentence(FailedOperation::accountSettings)};
    }
    Q_EMIT self->changed();
}

QCoro::Task<bool> AccountDevicesModel::remove(AccountDevice device)
{
    return removeIn(this, m_transport, m_installID, std::move(device));
}

QCoro::Task<bool> AccountDevicesModel::removeIn(QPointer<AccountDevicesModel> self,
                                                std::shared_ptr<const AccountDevicesTransport> transport,
                                                std::optional<QString> installID, AccountDevice device)
{
    // A rejected call returns false without a signal and leaves the message of the last removal in
    // place. m_removingID doubles as the lock: while it is set, a second removal stops here.
    if (!self || self->m_removingID || !AccountDeviceRules::canRemove(device, installID))
        co_return false;
    self->m_removingID = device.id;
    self->m_message.reset();
    Q_EMIT self->changed();

    std::optional<AccountDeviceRemoval> outcome;
    std::optional<QString> failure;
    try {
        auto removing = transport->removeAccountDevice(device.id);
        outcome = co_await std::move(removing);
    } catch (...) {
        failure = currentFailureSentence(FailedOperation::accountSettings);
    }
    if (!self)
        co_return false;
    bool signedOutHere = false;
    // Exactly one of failure and outcome is set by now, so testing failure first makes outcome->
    // valid in the branches below.
    if (failure) {
        self->m_message = failure;
    } else if (outcome->kind == AccountDeviceRemoval::Kind::removedAndSignedOutHere) {
        signedOutHere = true;
    } else {
        if (outcome->kind == AccountDeviceRemoval::Kind::refused)
            self->m_message = outcome->text;
        // Shows a refusal text at once, before the reload is answered. load() does not touch
        // m_message, so the text outlasts the reload.
        Q_EMIT self->changed();
        // The row keeps "Removing…" until the refreshed list is shown.
        auto reloading = self->load();
        co_await std::move(reloading);
        if (!self)
            co_return false;
    }
    self->m_removingID.reset();
    Q_EMIT self->changed();
    co_return signedOutHere;
}

} // namespace TarselMacCore

#include "moc_AccountDevicesModel.cpp"
