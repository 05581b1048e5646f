#pragma once

#include "TarselMacCore/Assistant/AssistantRecoveryKeySectionModel.h"

#include <QGroupBox>
#include <QPointer>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace TarselMac {

// The "Encrypted assistant recovery" section of the Account tab: whether this computer holds the account's
// assistant recovery key, and the buttons to create and confirm one, restore one from a code, or forget it.
// It makes its model from the environment it is given and shows what the model says; every part is made
// once and shown, hidden or rewritten on each change, so a pressed button or a field being typed in keeps
// its focus. The generated code is shown as selectable plain text and goes nowhere else.
class NativeAssistantRecoveryKeySection : public QGroupBox {
    Q_OBJECT
public:
    explicit NativeAssistantRecoveryKeySection(
        TarselMacCore::AssistantRecoveryKeySectionModel::Environment environment, QWidget *parent = nullptr);

    TarselMacCore::AssistantRecoveryKeySectionModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *missingKeyPart();
    QWidget *storedKeyPart();
    QWidget *failedPart();
    void wireModel();
    void refresh();
    void showRemovalConfirmation();

    TarselMacCore::AssistantRecoveryKeySectionModel *m_model;
    QWidget *m_switching = nullptr;
    QLabel *m_signedOut = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_missing = nullptr;
    QWidget *m_choice = nullptr;
    QPushButton *m_create = nullptr;
    QLineEdit *m_restoreField = nullptr;
    QPushButton *m_restore = nullptr;
    QWidget *m_generated = nullptr;
    QLabel *m_code = nullptr;
    QLineEdit *m_confirmationField = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_discard = nullptr;
    QWidget *m_saved = nullptr;
    QPushButton *m_forget = nullptr;
    QWidget *m_failed = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QLabel *m_message = nullptr;
    QPointer<QMessageBox> m_removalBox;
};

} // namespace TarselMac
