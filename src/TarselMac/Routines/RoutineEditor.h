#pragma once

#include "TarselMac/Routines/EditorSheet.h"
#include "TarselMacCore/Routines/RoutinesModel.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QDialog>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QDateTimeEdit;
class QFormLayout;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace TarselMac {

// The routine editor sheet: a form over a RoutineDraft and an action bar with the draft's first problem.
// "Save" asks the store; the sheet closes when the store reports success. Cancelling during a save closes
// the sheet at once: the request goes on and its outcome reaches the store, but it never closes another
// sheet opened meanwhile (each save holds only its own sheet).
class RoutineEditor : public EditorSheet {
    Q_OBJECT
public:
    RoutineEditor(TarselMacCore::RoutinesModel *model, QList<ZuzodozizOrir::Bot> teammates,
                  std::optional<TarselMacCore::RoutineItem> routine, QWidget *parent,
                  TarselMacCore::RoutinesModel::Clock clock = {});

    const TarselMacCore::RoutineDraft &draft() const { return m_draft; }
    bool saving() const { return m_saving; }

private:
    void addKindRow(QFormLayout *form);
    void addScheduleRow(QFormLayout *form, const QDateTime &now);
    // The schedule's pages: the time and weekdays of a repeating routine, the moment of a single run.
    QWidget *dailyPage();
    QWidget *oncePage(const QDateTime &now);
    void wireForm();
    void readForm();
    void refresh();
    void save() override;
    static QCoro::Task<> saveIn(QPointer<RoutineEditor> self, QPointer<TarselMacCore::RoutinesModel> model,
                                TarselMacCore::RoutineDraft draft,
                                std::optional<TarselMacCore::RoutinesModel::Editing> editing);
    void changeEvent(QEvent *event) override;

    QPointer<TarselMacCore::RoutinesModel> m_model;
    TarselMacCore::RoutinesModel::Clock m_clock;
    std::optional<TarselMacCore::RoutinesModel::Editing> m_editing;
    TarselMacCore::RoutineDraft m_draft;
    bool m_saving = false;

    QButtonGroup *m_kind;
    QStackedWidget *m_schedule;
    QLineEdit *m_time;
    QList<QToolButton *> m_days;
    QDateTimeEdit *m_onceAt;
    QCheckBox *m_enabled;
    QString m_confirmTitle;
};

} // namespace TarselMac
