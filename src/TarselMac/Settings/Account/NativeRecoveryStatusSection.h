#pragma once

#include <QGroupBox>
#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;

namespace TarselMacCore {
class AccountSettingsPane;
}

namespace TarselMac {

namespace AccountSectionKit {
class KeyedRows;
}

// "Data & recovery": what the account's server offers for workspace backups and recovery.
// It draws the pane's state and calls the pane's operations.
class NativeRecoveryStatusSection : public QGroupBox {
    Q_OBJECT
public:
    explicit NativeRecoveryStatusSection(TarselMacCore::AccountSettingsPane *pane, QWidget *parent = nullptr);
    ~NativeRecoveryStatusSection() override;

private:
    void refresh();

    QPointer<TarselMacCore::AccountSettingsPane> m_pane;
    QWidget *m_signedOut = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_failed = nullptr;
    QWidget *m_rowsHolder = nullptr;
    std::unique_ptr<AccountSectionKit::KeyedRows> m_rows;
    QPushButton *m_refresh = nullptr;
};

} // namespace TarselMac
