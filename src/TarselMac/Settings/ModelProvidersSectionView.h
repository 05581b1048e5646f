#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace TarselMacCore {
class NativeModelProvidersSection;
}

namespace TarselMac {

// The "Model providers" section of the account settings: the provider key rows, the custom providers
// with their form, and the model servers on this computer. It reads the section model and calls its
// operations; showing it (and hiding it) tells the model.
class ModelProvidersSectionView : public QWidget {
    Q_OBJECT
public:
    explicit ModelProvidersSectionView(TarselMacCore::NativeModelProvidersSection *section,
                                       QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();
    void renderRows();
    void confirmRemoval();

    QPointer<TarselMacCore::NativeModelProvidersSection> m_section;
    QLabel *m_status;
    QProgressBar *m_loading;
    QPushButton *m_tryAgain;
    QWidget *m_ready;
    QLabel *m_note;
    QVBoxLayout *m_rows;
    QLabel *m_message;
    QToolButton *m_formToggle;
    QWidget *m_form;
    QLineEdit *m_name;
    QLineEdit *m_baseURL;
    QLineEdit *m_models;
    QLineEdit *m_key;
    QPushButton *m_find;
    QPushButton *m_add;
    // The current key rows' field and button, by provider id.
    QHash<QString, QLineEdit *> m_keyFields;
    QHash<QString, QPushButton *> m_saveButtons;
    QString m_rowsShape;
    // The removal confirmation while it is open.
    QPointer<QMessageBox> m_confirmation;
};

} // namespace TarselMac
