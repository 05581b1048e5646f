#pragma once

#include "TarselMacCore/Webhooks/WebhooksModel.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace TarselMac {

// The new-webhook sheet. Like the routine editor, a save closes only the sheet it started from.
class WebhookEditor : public QDialog {
    Q_OBJECT
public:
    WebhookEditor(TarselMacCore::WebhooksModel *model, QList<ZuzodozizOrir::Bot> teammates, QWidget *parent);

    const TarselMacCore::WebhookDraft &draft() const { return m_draft; }

private:
    void readForm();
    void refresh();
    void save();
    static QCoro::Task<> saveIn(QPointer<WebhookEditor> self, QPointer<TarselMacCore::WebhooksModel> model,
                                TarselMacCore::WebhookDraft draft);
    void keyPressEvent(QKeyEvent *event) override;

    QPointer<TarselMacCore::WebhooksModel> m_model;
    TarselMacCore::WebhookDraft m_draft;
    bool m_saving = false;
    QLineEdit *m_name;
    QComboBox *m_teammate;
    QPlainTextEdit *m_prompt;
    QLabel *m_problem;
    QPushButton *m_confirm;
};

} // namespace TarselMac
