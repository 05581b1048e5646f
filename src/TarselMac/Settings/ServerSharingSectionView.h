#pragma once

#include <QGroupBox>
#include <QPointer>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class ServerSharingSettings;
}

namespace TarselMac {

// What the local server's owner shares with the server's other accounts: the model providers, and this
// computer's powers account by account. Shown to the owner only; it reads the settings model and calls its
// operations.
class ServerSharingSectionView : public QGroupBox {
    Q_OBJECT
public:
    explicit ServerSharingSectionView(TarselMacCore::ServerSharingSettings *settings,
                                      QWidget *parent = nullptr);

private:
    void render();

    QPointer<TarselMacCore::ServerSharingSettings> m_settings;
    QLabel *m_status;
    QProgressBar *m_busy;
    QPushButton *m_tryAgain;
    QWidget *m_ready;
    QCheckBox *m_shareProviders;
    QLabel *m_noAccounts;
    QVBoxLayout *m_accounts;
    QList<QCheckBox *> m_accountBoxes;
    QStringList m_accountIds;
    QLabel *m_error;
};

} // namespace TarselMac
