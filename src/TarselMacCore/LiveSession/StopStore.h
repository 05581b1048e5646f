#pragma once

#include "TarselMacCore/LiveSession/StopReply.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace TarselMacCore {

// Each teammate's stop request and what is left to do after one, keyed by teammate id; one request per
// teammate at a time. Every change is announced for its teammate alone.
class StopStore : public QObject {
    Q_OBJECT
public:
    explicit StopStore(QObject *parent = nullptr);

    const QHash<QString, StopReplyState> &states() const { return m_states; }
    StopReplyState state(const QString &botId) const { return m_states.value(botId); }

    // Marks a request as in flight; false, changing nothing, while one already is. A cleanup keeps the
    // receipt it retries, a new stop starts afresh.
    bool begin(const QString &botId, StopReplyOperation operation);
    // The request ended: the teammate stopped (nothing left to show) or the recovery to offer.
    void settle(const QString &botId, bool stopped, std::optional<StopReplyRecovery> recovery);
    // Removes a notice unless a request is in flight; true when one went.
    bool dismiss(const QString &botId);
    bool clear();

Q_SIGNALS:
    // The teammate's stop state changed: a request went out, was answered, or its notice went.
    void changed(const QString &botId);

private:
    QHash<QString, StopReplyState> m_states;
};

} // namespace TarselMacCore
