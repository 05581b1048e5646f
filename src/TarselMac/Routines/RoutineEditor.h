#pragma once

#include "TarselMacCore/Routines/RoutinesModel.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QDialog>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace TarselMac {

// The routine editor sheet: a form over a RoutineDraft and an action bar with the draft's first problem.
// "Save" asks the store; the sheet closes when the store reports success. Cancelling during a save closes
// the sheet at once: the request goes on and its outcome reaches the store, but it never closes another
// sheet opened meanwhile (each save holds only its own sheet).
class RoutineEditor : public QDialog {
    Q_OBJECT
public:
    RoutineEditor(TarselMacCore::RoutinesModel *model, QList<ZuzodozizOrir::Bot> teammates,
                  std::optional<TarselMacCore::RoutineItem> routine, QWidget *parent,
                  TarselMacCore::RoutinesModel::Clock clock = {});

    const TarselMacCore::RoutineDraft &draft() const { return m_draft; }
    bool saving() const { return m_saving; }

private:
    void readForm();
    void refresh();
    void save();
    static QCoro::Task<> saveIn(QPointer<RoutineEditor> self, QPointer<TarselMacCore::RoutinesModel> model,
                                TarselMacCore::RoutineDraft draft,
                                std::optional<TarselMacCore::RoutinesModel::Editing> editing);
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

    QPointer<TarselMacCore::RoutinesModel> m_model;
    TarselMacCore::RoutinesModel::Clock m_clock;
    std::optional<TarselMacCore::RoutinesModel::Editing> m_editing;
    TarselMacCore::RoutineDraft m_draft;
    bool m_saving = false;

    QLineEdit *m_name;
    QComboBox *m_teammate;
    QPlainTextEdit *m_prompt;
    QButtonGroup *m_kind;
    QStackedWidget *m_schedule;
    QLineEdit *m_time;
    QList<QToolButton *> m_days;
    QDateTimeEdit *m_onceAt;
    QCheckBox *m_enabled;
    QLabel *m_problem;
    QPushButton *m_confirm = nullptr;
    QString m_confirmTitle;
};

} // namespace TarselMac
