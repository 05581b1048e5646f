#pragma once

#include <QGroupBox>
#include <QPointer>

class QVBoxLayout;

namespace TarselMacCore {
class AccountSettingsPane;
}

namespace TarselMac {

// "Google Drive": the account's own Drive for the assistant's backup: connect, cancel, disconnect.
// It draws the pane's state and calls the pane's operations.
class NativeVisibleDriveSection : public QGroupBox {
    Q_OBJECT
public:
    explicit NativeVisibleDriveSection(TarselMacCore::AccountSettingsPane *pane, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::AccountSettingsPane> m_pane;
    QVBoxLayout *m_content;
};

} // namespace TarselMac
