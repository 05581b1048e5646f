#pragma once

#include <QGroupBox>
#include <QPointer>

#include <functional>

class QVBoxLayout;

namespace TarselMacCore {
class AccountDevicesModel;
}

namespace TarselMac {

// "Your devices": the account's devices with this computer marked, and "Remove…" (after a confirmation)
// for the other app installs. `onSignedOutHere` runs when a removal ended this computer's own session.
class AccountDevicesSection : public QGroupBox {
    Q_OBJECT
public:
    AccountDevicesSection(TarselMacCore::AccountDevicesModel *model, std::function<void()> onSignedOutHere,
                          QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::AccountDevicesModel> m_model;
    std::function<void()> m_onSignedOutHere;
    QVBoxLayout *m_content;
};

} // namespace TarselMac
