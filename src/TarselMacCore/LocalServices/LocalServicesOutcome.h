/*
 * A one-shot bool that callers can await before or after it is known: `result()` answers at once
 * after `finish()`, and otherwise suspends until the `finished` signal brings the value.
 */
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace TarselMacCore {

// The one result of a stop that several callers wait for.
class LocalServicesOutcome : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    void finish(bool result)
    {
        // Stored before the signal goes out, so code resumed by it already sees the finished
        // state.
        m_finished = true;
        m_result = result;
        Q_EMIT finished(result);
    }
    QCoro::Task<bool> result()
    {
        if (m_finished)
            co_return m_result;
        const std::optional<bool> value = co_await qCoro(this, &LocalServicesOutcome::finished);
        co_return value.value_or(m_result);
    }

Q_SIGNALS:
    void finished(bool result);

private:
    bool m_finished = false;
    bool m_result = false;
};

} // namespace TarselMacCore
