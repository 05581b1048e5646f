#pragma once

#include "TarselMacCore/Computer/ComputerLink.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace Platform {
class Preferences;
}

namespace TarselMacCore {
class ComputerBridge;
}

namespace TarselMac {

// Asks the person to confirm a link request that arrived as a link URL: names this computer, the server
// that issued the code and the code. "Link" sends it through the bridge and closes on success; "Cancel"
// closes at once and sends nothing.
class ComputerLinkSheet : public QDialog {
    Q_OBJECT
public:
    ComputerLinkSheet(TarselMacCore::ComputerLinkRequest request, TarselMacCore::ComputerBridge *bridge,
                      std::shared_ptr<Platform::Preferences> defaults, QWidget *parent = nullptr);

    const TarselMacCore::ComputerLinkRequest &request() const { return m_request; }
    // The "Tarsel" row: the host of the request's server, or its whole address when it has none.
    static QString serverText(const QUrl &api);

private:
    void link();
    QCoro::Task<> linkIn();
    void refresh();

    TarselMacCore::ComputerLinkRequest m_request;
    QPointer<TarselMacCore::ComputerBridge> m_bridge;
    std::shared_ptr<Platform::Preferences> m_defaults;
    bool m_linking = false;
    std::optional<QString> m_failure;
    QLabel *m_failureLine = nullptr;
    QPushButton *m_link = nullptr;
};

} // namespace TarselMac
