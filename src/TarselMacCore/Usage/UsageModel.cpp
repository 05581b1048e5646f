/*
 * Runs a usage load and publishes its outcome as one state. load() starts loadIn(), which awaits
 * the transport and passes Ready or Failed to setState().
 */
#include "TarselMacCore/Usage/UsageModel.h"

#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

UsageModel::UsageModel(std::shared_ptr<const UsageTransport> transport, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
{
}

void UsageModel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

QCoro::Task<> UsageModel::load()
{
    return loadIn(this, m_transport);
}

// Holds a share of the transport and only a QPointer to the model, which may be destroyed while
// the coroutine is suspended.
QCoro::Task<> UsageModel::loadIn(QPointer<UsageModel> self, std::shared_ptr<const UsageTransport> transport)
{
    try {
        auto loading = transport->usageReport();
        UsageReport report = co_await std::move(loading);
        if (self)
            self->setState(Ready{std::move(report)});
    } catch (...) {
        if (self)
            self->setState(Failed{currentFailureSentence(FailedOperation::usage)});
    }
}

} // namespace TarselMacCore

#include "moc_UsageModel.cpp"
