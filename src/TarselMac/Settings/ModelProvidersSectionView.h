#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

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
struct NativeModelProviderKey;
} // namespace TarselMacCore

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
    QWidget *readyPart();
    void addCustomForm(QVBoxLayout *ready);
    void render();
    void renderRows();
    static void place(QBoxLayout *layout, int index, QWidget *row);
    // The key row of that provider as the section shows it now.
    std::optional<TarselMacCore::NativeModelProviderKey> shownKey(const QString &id) const;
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
    // The rows, each kept while what it shows is listed: key rows by provider id, custom providers by id,
    // model servers on this computer by address.
    struct KeyRow {
        QWidget *row = nullptr;
        QLabel *label = nullptr;
        QLabel *saved = nullptr;
        QLabel *none = nullptr;
        QLineEdit *field = nullptr;
        QPushButton *save = nullptr;
        QPushButton *remove = nullptr;
    };
    struct CustomRow {
        QWidget *row = nullptr;
        QLabel *name = nullptr;
        QLabel *detail = nullptr;
        QPushButton *remove = nullptr;
    };
    struct ServerRow {
        QWidget *row = nullptr;
        QLabel *name = nullptr;
        QLabel *detail = nullptr;
        QLabel *added = nullptr;
        QPushButton *add = nullptr;
    };
    QHash<QString, KeyRow> m_keyRows;
    QHash<QString, CustomRow> m_customRows;
    QHash<QString, ServerRow> m_serverRows;
    QWidget *m_localBlock = nullptr;
    QVBoxLayout *m_localLines = nullptr;
    QPushButton *m_look = nullptr;
    QLabel *m_noLocal = nullptr;
    // The removal confirmation while it is open.
    QPointer<QMessageBox> m_confirmation;
};

} // namespace TarselMac
