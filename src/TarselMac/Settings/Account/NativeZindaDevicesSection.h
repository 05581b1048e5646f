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

// "Tarsel Zinda": the Zinda devices enrolled to the account, with "Revoke" (confirmed by the pane).
// It draws the pane's state and calls the pane's operations.
class NativeZindaDevicesSection : public QGroupBox {
    Q_OBJECT
public:
    explicit NativeZindaDevicesSection(TarselMacCore::AccountSettingsPane *pane, QWidget *parent = nullptr);
    ~NativeZindaDevicesSection() override;

private:
    void refresh();

    QPointer<TarselMacCore::AccountSettingsPane> m_pane;
    QWidget *m_signedOut = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_failed = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_rowsHolder = nullptr;
    std::unique_ptr<AccountSectionKit::KeyedRows> m_rows;
    QPushButton *m_refresh = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace TarselMac
