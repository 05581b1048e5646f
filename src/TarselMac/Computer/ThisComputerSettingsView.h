#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class ComputerBridge;
}

namespace TarselMac {

// The "This Computer" tab: starts the bridge program, pairs this computer by a code and a name, shows the
// pairing and its connection, opens the bots' own browser, switches full access (on only after a
// confirmation) and unpairs. It only chooses what to show; every action is one call on the bridge, and
// every outcome shows through the bridge's published state or its last error.
class ThisComputerSettingsView : public QWidget {
    Q_OBJECT
public:
    // The line above the pairing code: where the code comes from.
    static QString pairingHint();
    explicit ThisComputerSettingsView(TarselMacCore::ComputerBridge *bridge, QWidget *parent = nullptr);

    // The open full-access confirmation, if any.
    QMessageBox *confirmation() const { return m_confirm; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addOffSection(QVBoxLayout *page, QWidget *content);
    void addPairingSection(QVBoxLayout *page, QWidget *content);
    void addPairedSection(QVBoxLayout *page, QWidget *content);
    void addToolSections(QVBoxLayout *page, QWidget *content);
    void addUnpairAndError(QVBoxLayout *page, QWidget *content);
    void wireControls();
    void refresh();
    void confirmFullAccess();

    QPointer<TarselMacCore::ComputerBridge> m_bridge;
    // Bridge off.
    QGroupBox *m_off = nullptr;
    QLabel *m_offText = nullptr;
    // Unpaired.
    QGroupBox *m_pairing = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_label = nullptr;
    QPushButton *m_pair = nullptr;
    // Paired.
    QGroupBox *m_paired = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_accountTitle = nullptr;
    QLabel *m_account = nullptr;
    QLabel *m_controlling = nullptr;
    QGroupBox *m_browserSection = nullptr;
    QPushButton *m_browser = nullptr;
    QGroupBox *m_fullAccessSection = nullptr;
    QCheckBox *m_fullAccess = nullptr;
    QPushButton *m_unpair = nullptr;
    // After any of them.
    QLabel *m_error = nullptr;
    QPointer<QMessageBox> m_confirm;
};

} // namespace TarselMac
