#pragma once

#include <QGroupBox>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace TarselMacCore {
class AccountExtrasModel;
}

namespace TarselMac {

// "Delete account": the account's e-mail typed, "Delete account…", a confirmation, and the server deletes the
// account. `onDeleted` runs once the server reports it deleted (the field is emptied first).
class DeleteAccountSection : public QGroupBox {
    Q_OBJECT
public:
    DeleteAccountSection(TarselMacCore::AccountExtrasModel *model, std::function<void()> onDeleted,
                         QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::AccountExtrasModel> m_model;
    std::function<void()> m_onDeleted;
    QLineEdit *m_typed;
    QLabel *m_message;
    QPushButton *m_delete;
};

} // namespace TarselMac
