/*
 * Holds the sharing settings of one account and moves them through hidden, loading, ready and
 * failed. Loads and changes run as static coroutines that own a copy of the connection and a
 * QPointer to this object. After awaiting, each checks that the object still exists and still has
 * the same account before it writes any state. Views learn of new state through changed().
 */
#include "TarselMacCore/LocalServices/ServerSharingSettings.h"

#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

ServerSharingSettings::ServerSharingSettings(std::optional<ServerSharingConnection> connection,
                                             QObject *parent)
    : QObject(parent)
{
    setConnection(std::move(connection));
}

void ServerSharingSettings::setConnection(std::optional<ServerSharingConnection> connection)
{
    // Compared before m_connection is overwritten. Two absent connections also count as the same
    // account.
    const bool sameAccount = (connection ? std::optional(connection->account) : std::nullopt) ==
                             (m_connection ? std::optional(m_connection->account) : std::nullopt);
    m_connection = std::move(connection);
    // The new transport is kept even when nothing reloads. A hidden section does load again, which
    // also lets the constructor's first call through, since the state starts as hidden.
    if (sameAccount && m_state != State::hidden)
        return;
    // Nothing of the previous account stays; what still runs for it is dropped when it ends.
    m_sharing = {};
    // A change still running for the old account returns early without touching m_busy, so the
    // flag must be cleared here or the new account could change nothing.
    m_busy = false;
    m_error.clear();
    reload();
}

void ServerSharingSettings::reload()
{
    // m_sharing is left alone here, so a reload for the same account keeps the previous values
    // while loading and after a failure.
    if (!m_connection) {
        m_state = State::hidden;
        Q_EMIT changed();
        return;
    }
    m_state = State::loading;
    m_error.clear();
    Q_EMIT changed();
    loadIn(QPointer(this), *m_connection);
}

QList<ServerSharingAccount> ServerSharingSettings::otherAccounts() const
{
    QList<ServerSharingAccount> others;
    for (const ServerSharingAccount &account : m_sharing.accounts) {
        if (!account.owner)
            others.append(account);
    }
    return others;
}

bool ServerSharingSettings::isCurrent(const ZerezuvAccount &account) const
{
    return m_connection && m_connection->account == account;
}

// Callers give the empty result their own meaning: a load hides the section, while a change, which
// the user asked for, shows a sentence about ownership.
std::optional<QString> ServerSharingSettings::sentenceFor(std::exception_ptr error)
{
    const std::optional<TransportFailure> failure = TransportFailure::from(error);
    // A refusal means this account does not own the server: the section hides, and says nothing.
    if (failure && failure->kind == TransportFailure::Kind::server && failure->status == 403)
        return std::nullopt;
    return failureSentence(FailedOperation::serverSharing, failure);
}

QCoro::Task<> ServerSharingSettings::loadIn(QPointer<ServerSharingSettings> self,
                                            ServerSharingConnection connection)
{
    std::exception_ptr error;
    ServerSharing sharing;
    try {
        auto reading = connection.transport->sharing();
        sharing = co_await std::move(reading);
    } catch (...) {
        error = std::current_exception();
    }
    // The pointer is tested first because the object may have been destroyed during the await. If
    // the account went from A to B meanwhile, A's answer ends here.
    if (!self || !self->isCurrent(connection.account))
        co_return;
    if (!error) {
        self->m_sharing = std::move(sharing);
        self->m_state = State::ready;
    } else if (const std::optional<QString> sentence = sentenceFor(error)) {
        self->m_state = State::failed;
        self->m_error = *sentence;
    } else {
        self->m_state = State::hidden; // not the owner: nothing to show
    }
    Q_EMIT self->changed();
}

void ServerSharingSettings::setShareProviders(bool on)
{
    // The lambda is a plain function that hands its captures by value to a static coroutine, so
    // the running task does not refer back to the closure.
    change([on](std::shared_ptr<const ServerSharingTransport> transport) {
        return shareIn(std::move(transport), on);
    });
}

void ServerSharingSettings::setMachinePowers(const QString &accountId, bool on)
{
    change([accountId, on](std::shared_ptr<const ServerSharingTransport> transport) {
        return powersIn(std::move(transport), accountId, on);
    });
}

QCoro::Task<ServerSharing>
ServerSharingSettings::shareIn(std::shared_ptr<const ServerSharingTransport> transport, bool on)
{
    auto changing = transport->setShareProviders(on);
    ServerSharing sharing = co_await std::move(changing);
    co_return sharing;
}

QCoro::Task<ServerSharing>
ServerSharingSettings::powersIn(std::shared_ptr<const ServerSharingTransport> transport, QString accountId,
                                bool on)
{
    auto changing = transport->setMachinePowers(std::move(accountId), on);
    ServerSharing sharing = co_await std::move(changing);
    co_return sharing;
}

void ServerSharingSettings::change(Change change)
{
    // A request made while another runs, or before the settings are ready, is dropped, not queued.
    if (!m_connection || m_busy || m_state != State::ready)
        return;
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    changeIn(QPointer(this), *m_connection, std::move(change));
}

QCoro::Task<> ServerSharingSettings::changeIn(QPointer<ServerSharingSettings> self,
                                              ServerSharingConnection connection, Change change)
{
    std::exception_ptr error;
    ServerSharing sharing;
    try {
        // Called inside the try so that an exception thrown while creating the task is handled
        // like one from the await.
        auto changing = change(connection.transport);
        sharing = co_await std::move(changing);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !self->isCurrent(connection.account))
        co_return;
    // The state stays ready on failure and m_sharing keeps its last values, so the user can try
    // again.
    self->m_busy = false;
    if (!error)
        self->m_sharing = std::move(sharing);
    else
        self->m_error = sentenceFor(error).value_or(
            QStringLiteral("Only this server's owner can change what it shares with other accounts."));
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_ServerSharingSettings.cpp"
