#pragma once

#include <QGroupBox>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace TarselMacCore {
class AccountDevicesModel;
}

namespace TarselMac {

namespace AccountSectionKit {
class KeyedRows;
}

// "Your devices": the account's devices with this computer marked, and "Remove…" (after a confirmation)
// for the other app installs. `onSignedOutHere` runs when a removal ended this computer's own session.
class AccountDevicesSection : public QGroupBox {
    Q_OBJECT
public:
    AccountDevicesSection(TarselMacCore::AccountDevicesModel *model, std::function<void()> onSignedOutHere,
                          QWidget *parent = nullptr);
    ~AccountDevicesSection() override;

private:
    void refresh();
    void confirmRemoval(const QString &id);

    QPointer<TarselMacCore::AccountDevicesModel> m_model;
    std::function<void()> m_onSignedOutHere;
    QWidget *m_loading = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_retry = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_rowsHolder = nullptr;
    std::unique_ptr<AccountSectionKit::KeyedRows> m_rows;
    QLabel *m_footer = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace TarselMac
