/*
 * Offers a restart of the local server and keeps its own visibility and availability up to date.
 * Changes of the local services and of the live session both lead to refresh, which recomputes
 * everything from their present state, so the order in which they arrive does not matter.
 */
#include "TarselMac/Window/LocalServerRestartButton.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LocalServices/LocalServerGate.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

namespace TarselMac {

LocalServerRestartButton::LocalServerRestartButton(TarselMacCore::LocalServices *services,
                                                   TarselMacCore::LiveSessionModel *live, QWidget *parent)
    : QPushButton(QStringLiteral("Restart the local server"), parent)
    , m_services(services)
    , m_live(live)
{
    setObjectName(QStringLiteral("shell.restartLocalServer"));
    setAccessibleName(text());
    connect(this, &QPushButton::clicked, this, [this] {
        // The services are held weakly and may have been deleted before the click.
        if (!m_services)
            return;
        auto restart = m_services->restartServer();
        Q_UNUSED(restart); // runs on by itself; its phase changes refresh the button
    });
    if (m_services)
        connect(m_services, &TarselMacCore::LocalServices::serverChanged, this,
                &LocalServerRestartButton::refresh);
    if (m_live)
        connect(m_live, &TarselMacCore::LiveSessionModel::changed, this, &LocalServerRestartButton::refresh);
    refresh();
}

void LocalServerRestartButton::refresh()
{
    // The tests run from left to right: the pointers and the account must be present before the
    // origin is compared with the local ports.
    const bool ours =
        m_services && m_services->layout() && m_live && m_live->account() &&
        TarselMacCore::LocalServerGate::namesLocalServer(m_live->account()->origin, m_services->ports());
    setVisible(ours);
    // The busy state is read only when the first test holds, which also proves that the services
    // exist.
    setEnabled(ours && !m_services->server().isBusy());
}

} // namespace TarselMac

#include "moc_LocalServerRestartButton.cpp"
