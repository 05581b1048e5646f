#pragma once

#include <QGroupBox>
#include <QPointer>

class QLabel;
class QPushButton;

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
    QLabel *m_caption = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_controls = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_disconnect = nullptr;
    QWidget *m_disconnecting = nullptr;
    QWidget *m_connecting = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_notConfigured = nullptr;
    QLabel *m_explanation = nullptr;
    QPushButton *m_refresh = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace TarselMac
