#pragma once

#include <QGroupBox>
#include <QPointer>

class QVBoxLayout;

namespace TarselMacCore {
class AccountSettingsPane;
}

namespace TarselMac {

// "Data & recovery": what the account's server offers for workspace backups and recovery.
// It draws the pane's state and calls the pane's operations.
class NativeRecoveryStatusSection : public QGroupBox {
    Q_OBJECT
public:
    explicit NativeRecoveryStatusSection(TarselMacCore::AccountSettingsPane *pane, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::AccountSettingsPane> m_pane;
    QVBoxLayout *m_content;
};

} // namespace TarselMac
