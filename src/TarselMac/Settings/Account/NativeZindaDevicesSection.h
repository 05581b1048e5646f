#pragma once

#include <QGroupBox>
#include <QPointer>

class QVBoxLayout;

namespace TarselMacCore {
class AccountSettingsPane;
}

namespace TarselMac {

// "Tarsel Zinda": the Zinda devices enrolled to the account, with "Revoke" (confirmed by the pane).
// It draws the pane's state and calls the pane's operations.
class NativeZindaDevicesSection : public QGroupBox {
    Q_OBJECT
public:
    explicit NativeZindaDevicesSection(TarselMacCore::AccountSettingsPane *pane, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::AccountSettingsPane> m_pane;
    QVBoxLayout *m_content;
};

} // namespace TarselMac
