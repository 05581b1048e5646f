#pragma once

#include "TarselMacCore/LocalServices/LocalServiceLayout.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace TarselMacCore {

// What the bridge program last reported; the menu bar reads the two flags.
struct ComputerBridgeState {
    bool userControlling = false;
    bool agentActive = false;

    bool operator==(const ComputerBridgeState &) const = default;
};

// The owner of the bridge program that lets the account's agents use this computer. This build carries
// no bridge program: starting publishes that, and the registration calls are kept as the last request.
class ComputerBridge : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    // The last registration asked for; none after an unpair.
    struct Registration {
        QString origin;
        QString installID;
        QString label;

        bool operator==(const Registration &) const = default;
    };

    ComputerBridge(std::optional<LocalServiceLayout> layout, Log log, QObject *parent = nullptr);

    virtual QCoro::Task<> start();
    // Failures are published, never thrown.
    virtual QCoro::Task<> registerSignedIn(ZerezuvAccount account, QString installID, QString label);
    virtual QCoro::Task<> unpairSignedIn();

    const ComputerBridgeState &state() const { return m_state; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<Registration> &registration() const { return m_registration; }

Q_SIGNALS:
    void changed();

private:
    std::optional<LocalServiceLayout> m_layout;
    Log m_log;
    ComputerBridgeState m_state;
    std::optional<QString> m_error;
    std::optional<Registration> m_registration;
};

} // namespace TarselMacCore
