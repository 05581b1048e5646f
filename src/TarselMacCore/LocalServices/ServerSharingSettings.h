#pragma once

#include "TarselMacCore/LocalServices/ServerSharingTransport.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

// The signed-in account and its server's owner settings client.
struct ServerSharingConnection {
    ZerezuvAccount account;
    std::shared_ptr<const ServerSharingTransport> transport;
};

// The owner's sharing settings as the Local server tab shows them: loaded for the signed-in account, shown
// only when that account owns the server (any other gets 403 and sees nothing), changed one at a time. A
// result that arrives after the account changed is dropped.
class ServerSharingSettings : public QObject {
    Q_OBJECT
public:
    enum class State { hidden, loading, ready, failed };

    explicit ServerSharingSettings(std::optional<ServerSharingConnection> connection = std::nullopt,
                                   QObject *parent = nullptr);

    // Another account (or none) loads again; the same account keeps what it has.
    void setConnection(std::optional<ServerSharingConnection> connection);
    void reload();

    State state() const { return m_state; }
    const ServerSharing &sharing() const { return m_sharing; }
    // The accounts other than the owner, in the server's order.
    QList<ServerSharingAccount> otherAccounts() const;
    bool busy() const { return m_busy; }
    // The sentence of a failed load or change.
    const QString &error() const { return m_error; }

    void setShareProviders(bool on);
    void setMachinePowers(const QString &accountId, bool on);

Q_SIGNALS:
    void changed();

private:
    using Change = std::function<QCoro::Task<ServerSharing>(std::shared_ptr<const ServerSharingTransport>)>;
    void change(Change change);
    static QCoro::Task<> loadIn(QPointer<ServerSharingSettings> self, ServerSharingConnection connection);
    static QCoro::Task<> changeIn(QPointer<ServerSharingSettings> self, ServerSharingConnection connection,
                                  Change change);
    static QCoro::Task<ServerSharing> shareIn(std::shared_ptr<const ServerSharingTransport> transport,
                                              bool on);
    static QCoro::Task<ServerSharing> powersIn(std::shared_ptr<const ServerSharingTransport> transport,
                                               QString accountId, bool on);
    bool isCurrent(const ZerezuvAccount &account) const;
    // The sentence for a failure, or none when the account simply does not own the server.
    static std::optional<QString> sentenceFor(std::exception_ptr error);

    std::optional<ServerSharingConnection> m_connection;
    State m_state = State::hidden;
    ServerSharing m_sharing;
    bool m_busy = false;
    QString m_error;
};

} // namespace TarselMacCore
