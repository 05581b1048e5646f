#pragma once

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class OnboardingModel;
}

namespace TarselMac {

class DoneBadge;

// The contents of the welcome's step cards. They keep no state of their own: each shows the welcome's
// model and every control calls one of its operations.

// "Your name": the field (Return moves on) and the refusal of the last save.
class OnboardingNamePanel : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingNamePanel(TarselMacCore::OnboardingModel *model, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    QPointer<TarselMacCore::OnboardingModel> m_model;
    QLineEdit *m_field;
    QLabel *m_error;
};

// What this computer offers the agents (engines, model servers, key names in the shell) and a key for one
// of the server's providers.
class OnboardingModelsPanel : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingModelsPanel(TarselMacCore::OnboardingModel *model, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *scanningRow();
    QWidget *keyPart();
    void refresh();
    void rebuildFound();
    void rebuildPicker();

    QPointer<TarselMacCore::OnboardingModel> m_model;
    QWidget *m_scanning;
    QWidget *m_found;
    QString m_foundShape;
    QWidget *m_keyPart;
    QWidget *m_picker;
    QButtonGroup *m_pickerGroup = nullptr;
    QString m_pickerShape;
    DoneBadge *m_saved = nullptr;
    QWidget *m_fieldRow;
    QLineEdit *m_keyField;
    QPushButton *m_saveKey;
    QLabel *m_message;
};

// Notifications, Accessibility and Screen Recording, each with its state or a button that asks for it.
class OnboardingPermissionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPermissionsPanel(TarselMacCore::OnboardingModel *model, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    QPointer<TarselMacCore::OnboardingModel> m_model;
    QVBoxLayout *m_rows;
    QString m_shape;
};

// The first agent: an optional name and "Create agent", then the agent that was made.
class OnboardingFirstAgentPanel : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFirstAgentPanel(TarselMacCore::OnboardingModel *model, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<TarselMacCore::OnboardingModel> m_model;
    QWidget *m_entry;
    QLineEdit *m_name;
    QPushButton *m_create;
    QWidget *m_created = nullptr;
    QLabel *m_error;
};

} // namespace TarselMac
