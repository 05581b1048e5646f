#include "TarselMacCore/Demo/DemoSession.h"

#include "TarselMacCore/Demo/DemoSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

namespace TarselMacCore {

DemoSession::DemoSession(PrototypeModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_transport(std::make_shared<DemoSessionTransport>(model))
{
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [transport = m_transport](const ZerezuvAccount &) {
        SessionContracts contracts;
        contracts.session = transport;
        return contracts;
    };
    m_live = std::make_unique<LiveSessionModel>(std::move(collaborators));
    // The demo's server answers at once, so the session is live with the sample roster when this returns.
    m_live->connect(ZerezuvAccount{QString::fromLatin1(origin), QString(), QString(), std::nullopt});
}

DemoSession::~DemoSession()
{
    m_live->disconnect();
}

} // namespace TarselMacCore
