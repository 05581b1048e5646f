#pragma once

#include "TarselMac/Routines/RoutinesPage.h"
#include "TarselMacCore/Routines/RoutineListModel.h"
#include "TarselMacCore/Routines/RoutinesModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace TarselMac {

class RoutineEditor;
class RoutineRow;

// The Schedules tab: a header with "New routine", the store's notice, and the routines with their latest
// runs. Owns its store, which lives only as long as the tab is shown. The rows follow a list model kept by
// routine id: each holds a switch, a menu and per-run buttons, so a row is a widget made when its routine
// comes and laid out again only when the list model says that routine's row changed.
class RoutinesView : public RoutinesPage {
    Q_OBJECT
public:
    RoutinesView(std::unique_ptr<TarselMacCore::RoutinesModel> model, RoutinesPageLinks links,
                 QWidget *parent = nullptr);
    ~RoutinesView() override;

    TarselMacCore::RoutinesModel *model() const { return m_model.get(); }
    TarselMacCore::RoutineListModel *rows() const { return m_listModel.get(); }
    // The open editor sheet, if any.
    RoutineEditor *editor() const;
    // The fleet changed: names in rows and whether "New routine" is offered follow it.
    void teammatesChanged();

    void openEditor(std::optional<TarselMacCore::RoutineItem> routine);
    void confirmDelete(const TarselMacCore::RoutineItem &routine);
    // Shows the run's conversation in the main window; this window stays open.
    void reveal(const QString &threadId) const
    {
        if (m_links.reveal)
            m_links.reveal(threadId);
    }

protected:
    // Loads again each time the view comes back on screen: what changed on the server while the window
    // was closed (a webhook's calls, a routine's runs) shows when it opens.
    void showEvent(QShowEvent *event) override;

private:
    void buildPage();
    void wireModel();
    void showPhase();
    void showNotice();

    std::unique_ptr<TarselMacCore::RoutinesModel> m_model;
    std::unique_ptr<TarselMacCore::RoutineListModel> m_listModel;
    QPointer<RoutineEditor> m_editor;
};

// One routine's row: name and subtitle, the switch, the actions menu, the status line and run lines.
class RoutineRow : public QWidget {
    Q_OBJECT
public:
    RoutineRow(RoutinesView *view, QWidget *parent);

    // Lays the row out for what it shows now.
    void show(const TarselMacCore::RoutineListRow &row);
    // A flip the server did not take (or a reload that changed nothing) shows the switch as loaded.
    void showLoadedSwitch();
    int layoutCount() const { return m_layouts; }

private:
    void rebuild();

    RoutinesView *m_view;
    TarselMacCore::RoutineListRow m_row;
    int m_layouts = 0;
};

// The name of a run status's symbol: "checkmark.circle.fill", "exclamationmark.circle.fill", "xmark.circle"
// or "clock".
QString runSymbol(const QString &status);

} // namespace TarselMac
