#pragma once

#include <QGroupBox>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace TarselMacCore {
class AccountExtrasModel;
}

namespace TarselMac {

// "Telegram": the account's own bot. The token field echoes as a password; the token goes to the server once,
// is emptied after a connect, and is kept nowhere. "Copy" puts "/start " and the link code on the clipboard.
class TelegramSettingsSection : public QGroupBox {
    Q_OBJECT
public:
    explicit TelegramSettingsSection(TarselMacCore::AccountExtrasModel *model, QWidget *parent = nullptr);

private:
    QWidget *instructionRow();
    void addTokenRows(QVBoxLayout *column);
    QWidget *connectedRow();
    void wireModel();
    void refresh();

    QPointer<TarselMacCore::AccountExtrasModel> m_model;
    QWidget *m_loading;
    QLabel *m_line;
    QWidget *m_instructionRow;
    QLabel *m_instruction;
    QLineEdit *m_token;
    QWidget *m_connectRow;
    QPushButton *m_connect;
    QWidget *m_connectedRow;
    QPushButton *m_linkCode;
    QLabel *m_error;
};

} // namespace TarselMac
