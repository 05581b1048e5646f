#pragma once

#include "TarselMacCore/Routines/RoutinesModel.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace TarselMac {

class EmptyState;
class RoutineEditor;
class RoutineRow;

// What the Routines window's pages read of the signed-in session: the fleet's teammates (hidden ones
// included, in fleet order) and the way to show a conversation in the main window.
struct RoutinesPageLinks {
    std::function<QList<ZuzodozizOrir::Bot>()> teammates;
    std::function<void(const QString &threadId)> reveal;
};

// The Schedules tab: a header with "New routine", the store's notice, and the routines with their latest
// runs. Owns its store, which lives only as long as the tab is shown; rows are kept by routine id and
// only a changed row is laid out again.
class RoutinesView : public QWidget {
    Q_OBJECT
public:
    RoutinesView(std::unique_ptr<TarselMacCore::RoutinesModel> model, RoutinesPageLinks links,
                 QWidget *parent = nullptr);
    ~RoutinesView() override;

    TarselMacCore::RoutinesModel *model() const { return m_model.get(); }
    // The open editor sheet, if any.
    RoutineEditor *editor() const;
    QString teammateName(const QString &botId) const;

    void openEditor(std::optional<TarselMacCore::RoutineItem> routine);
    void confirmDelete(const TarselMacCore::RoutineItem &routine);
    // Shows the run's conversation in the main window; this window stays open.
    void reveal(const QString &threadId) const
    {
        if (m_links.reveal)
            m_links.reveal(threadId);
    }

private:
    void showPhase();
    void showNotice();
    void syncRows();

    std::unique_ptr<TarselMacCore::RoutinesModel> m_model;
    RoutinesPageLinks m_links;
    QPushButton *m_newRoutine;
    QWidget *m_noticeStrip;
    QLabel *m_notice;
    QStackedWidget *m_content;
    EmptyState *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QHash<QString, RoutineRow *> m_rowsById;
    QPointer<RoutineEditor> m_editor;
};

// One routine's row: name and subtitle, the switch, the actions menu, the status line and run lines.
class RoutineRow : public QWidget {
    Q_OBJECT
public:
    RoutineRow(RoutinesView *view, QWidget *parent);

    // Lays the row out again only when what it shows has changed.
    void show(const TarselMacCore::RoutineItem &routine, const QList<TarselMacCore::RoutineRunItem> &runs,
              const QSet<QString> &busy, const QString &teammate);
    int layoutCount() const { return m_layouts; }

private:
    void rebuild();

    RoutinesView *m_view;
    TarselMacCore::RoutineItem m_routine;
    QList<TarselMacCore::RoutineRunItem> m_runs;
    QSet<QString> m_busy;
    QString m_teammate;
    bool m_shown = false;
    int m_layouts = 0;
};

// The name of a run status's symbol: "checkmark.circle.fill", "exclamationmark.circle.fill", "xmark.circle"
// or "clock".
QString runSymbol(const QString &status);

} // namespace TarselMac
