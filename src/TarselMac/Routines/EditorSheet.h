#pragma once

#include "ZuzodozizOrir/Models/Bot.h"

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace TarselMac {

// The frame the routine and webhook sheets share: a window-modal sheet named `prefix`, whose form opens
// with the name, the teammate and the prompt, and whose action bar shows the draft's first problem,
// "Cancel" and the confirm button. Return confirms while the confirm button is enabled, except in the
// prompt, where it starts a new line.
class EditorSheet : public QDialog {
protected:
    EditorSheet(const QString &prefix, QWidget *parent);

    // The first rows of the form.
    struct CommonRows {
        QString name;
        QString namePlaceholder;
        QList<ZuzodozizOrir::Bot> teammates;
        QString botId; // the teammate chosen at first (none: no choice)
        QString promptTitle;
        QString prompt;
        int promptMinimumHeight = 0;
    };
    QFormLayout *addCommonRows(const CommonRows &rows);
    // The action bar under the form; the sheet is laid out `width` wide.
    void addActionBar(QFormLayout *form, const QString &confirmTitle, int width);
    // The prompt's panel in the colour of the appearance now shown.
    void inkPrompt();
    // Saves the draft the form shows (Return or the confirm button).
    virtual void save() = 0;

    void keyPressEvent(QKeyEvent *event) override;

    QString m_prefix;
    QLineEdit *m_name = nullptr;
    QComboBox *m_teammate = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace TarselMac
