#pragma once

#include "TarselMacCore/Usage/UsageTransport.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <variant>

namespace TarselMacCore {

// The Usage section's store, made by the account pane for the signed-in account and dropped with it. It
// starts loading and never returns there: a reload keeps the report (or the failure) on screen until the
// next answer replaces it. Loads are not coalesced; the last to finish wins. A reply that arrives after
// the store is gone touches nothing.
class UsageModel : public QObject {
    Q_OBJECT
public:
    struct Loading {
        bool operator==(const Loading &) const = default;
    };
    struct Ready {
        UsageReport report;
        bool operator==(const Ready &) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed &) const = default;
    };
    using State = std::variant<Loading, Ready, Failed>;

    explicit UsageModel(std::shared_ptr<const UsageTransport> transport, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    QCoro::Task<> load();

Q_SIGNALS:
    void stateChanged();

private:
    static QCoro::Task<> loadIn(QPointer<UsageModel> self, std::shared_ptr<const UsageTransport> transport);
    void setState(State state);

    std::shared_ptr<const UsageTransport> m_transport;
    State m_state = Loading{};
};

} // namespace TarselMacCore
