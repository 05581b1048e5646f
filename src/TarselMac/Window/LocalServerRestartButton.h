#pragma once

#include <QPointer>
#include <QPushButton>

namespace TarselMacCore {
class LiveSessionModel;
class LocalServices;
} // namespace TarselMacCore

namespace TarselMac {

// "Restart the local server" in the reconnecting banner: shown while the signed-in account is the local
// server's and this application runs that server; unavailable while a start is under way.
class LocalServerRestartButton : public QPushButton {
    Q_OBJECT
public:
    LocalServerRestartButton(TarselMacCore::LocalServices *services, TarselMacCore::LiveSessionModel *live,
                             QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::LocalServices> m_services;
    QPointer<TarselMacCore::LiveSessionModel> m_live;
};

} // namespace TarselMac
