#pragma once

#include "TarselMacCore/Accounts/AccountDevicesTransport.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

// The account's devices in the Account tab: the list in display order (this computer first), a removal at a
// time, and the outcome of the last removal that did not succeed. One model per signed-in account.
class AccountDevicesModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { loading, ready, failed };
        Kind kind = Kind::loading;
        QString text; // failed only
        bool operator==(const State &) const = default;
    };

    AccountDevicesModel(std::shared_ptr<const AccountDevicesTransport> transport,
                        std::optional<QString> installID, QObject *parent = nullptr);

    const QList<AccountDevice> &devices() const { return m_devices; }
    const State &state() const { return m_state; }
    const std::optional<QString> &removingID() const { return m_removingID; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &installID() const { return m_installID; }

    // Keeps what is shown until the answer: a failure text stays on screen during a retry.
    QCoro::Task<> load();
    // True only when the removal also ended this computer's own session (the list is then not reloaded).
    QCoro::Task<bool> remove(AccountDevice device);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> loadIn(QPointer<AccountDevicesModel> self,
                                std::shared_ptr<const AccountDevicesTransport> transport,
                                std::optional<QString> installID);
    static QCoro::Task<bool> removeIn(QPointer<AccountDevicesModel> self,
                                      std::shared_ptr<const AccountDevicesTransport> transport,
                                      std::optional<QString> installID, AccountDevice device);

    std::shared_ptr<const AccountDevicesTransport> m_transport;
    std::optional<QString> m_installID;
    QList<AccountDevice> m_devices;
    State m_state;
    std::optional<QString> m_removingID;
    std::optional<QString> m_message;
};

} // namespace TarselMacCore
