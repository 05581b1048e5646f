#pragma once

#include <QGroupBox>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Platform {
class Preferences;
}

namespace TarselMacCore {
class ComputerBridge;
struct ComputerLinkRequest;
} // namespace TarselMacCore

namespace TarselMac {

// The section "Link this computer" of the Computers tab: the person types the one-time code the web app
// shows, and the bridge links this computer with it. Paired, it names the link; the code field stays, so a
// paired computer can be linked again.
class ComputerLinkSection : public QGroupBox {
    Q_OBJECT
public:
    // The line above the code field: where a link code comes from.
    static QString hint();
    ComputerLinkSection(TarselMacCore::ComputerBridge *bridge,
                        std::shared_ptr<Platform::Preferences> defaults, QWidget *parent = nullptr);

    // Links with the typed code; does nothing while it does not normalise.
    void link();
    bool linking() const { return m_linking; }
    const std::optional<QString> &failure() const { return m_failure; }

private:
    void refresh();
    QCoro::Task<> linkWith(TarselMacCore::ComputerLinkRequest request);

    QPointer<TarselMacCore::ComputerBridge> m_bridge;
    std::shared_ptr<Platform::Preferences> m_defaults;
    bool m_linking = false;
    std::optional<QString> m_failure;
    QLabel *m_linkedAs = nullptr;
    QLabel *m_linkedAsTitle = nullptr;
    QLabel *m_host = nullptr;
    QLabel *m_hostTitle = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_openWebApp = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_link = nullptr;
    QLabel *m_failureLine = nullptr;
};

} // namespace TarselMac
