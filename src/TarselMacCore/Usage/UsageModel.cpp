#include "TarselMacCore/Usage/UsageModel.h"

#include "TarselMacCore/Transport/TransportFailure.h"

namespace TarselMacCore {

UsageModel::UsageModel(std::shared_ptr<const UsageTransport> transport, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
{
}

QString UsageModel::failureText()
{
    const auto failure = TransportFailure::current();
    if (failure && failure->kind == TransportFailure::Kind::server && failure->message)
        return *failure->message;
    return QStringLiteral("Tarsel couldn’t reach the server. Check the connection and try again.");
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

QCoro::Task<> UsageModel::loadIn(QPointer<UsageModel> self, std::shared_ptr<const UsageTransport> transport)
{
    try {
        auto loading = transport->usageReport();
        UsageReport report = co_await std::move(loading);
        if (self)
            self->setState(Ready{std::move(report)});
    } catch (...) {
        if (self)
            self->setState(Failed{failureText()});
    }
}

} // namespace TarselMacCore

#include "moc_UsageModel.cpp"
