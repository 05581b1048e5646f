#pragma once

#include "TarselMacCore/Sidebar/FleetSidebarModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace TarselMac {

class SidebarRow;

// The left column of the signed-in window: the destination strip, the fleet search, the teammates (waiting
// first, then pinned, then by name), the hidden ones, the rooms, the teammates on other devices, the undo
// banner and the account bar with sign-out. What it shows and does is the FleetSidebarModel's; this view
// only draws it and passes clicks on.
class FleetSidebar : public QWidget {
    Q_OBJECT
public:
    // `workbenchLayout`: the three-pane workbench has no search field in its rail.
    FleetSidebar(TarselMacCore::LiveSessionModel *live, TarselMacCore::LiveShellState *shell,
                 TarselMacCore::FleetSidebarModel::Collaborators collaborators, bool workbenchLayout,
                 std::function<void(bool)> setDemoMode, QWidget *parent = nullptr);

    TarselMacCore::FleetSidebarModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    // Puts the keyboard into the search field (nothing in the workbench).
    void focusSearch();
    // The menu a teammate's row opens; the caller owns it.
    QMenu *teammateMenu(const ZuzodozizOrir::Bot &bot, QWidget *parent);
    QMenu *hiddenTeammateMenu(const ZuzodozizOrir::Bot &bot, QWidget *parent);
    QMessageBox *signOutAlert() const { return m_signOutAlert; }
    bool showsHidden() const { return m_showsHidden; }
    void setShowsHidden(bool shows);

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildStrip();
    void rebuildList();
    void rebuildBottom();
    void followSignOutError();
    QWidget *sectionHeader(const QString &title, QWidget *parent);
    bool isSelected(const QString &threadId) const;
    QHBoxLayout *setUpRow(SidebarRow *row, const QString &name, const QString &threadId, const QString &title,
                          int verticalMargin);
    SidebarRow *teammateRow(const ZuzodozizOrir::Bot &bot, bool waiting, QWidget *parent);
    SidebarRow *hiddenRow(const ZuzodozizOrir::Bot &bot, QWidget *parent);
    SidebarRow *roomRow(const ZuzodozizOrir::Room &room, QWidget *parent);

    TarselMacCore::FleetSidebarModel *m_model;
    QPointer<TarselMacCore::LiveSessionModel> m_live;
    bool m_workbenchLayout;
    std::function<void(bool)> m_setDemoMode;
    bool m_showsHidden = false;
    bool m_rebuildPending = false;
    QWidget *m_strip = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerLabel = nullptr;
    QPushButton *m_undoButton = nullptr;
    QWidget *m_dot = nullptr;
    QLabel *m_connection = nullptr;
    QToolButton *m_accountMenu = nullptr;
    QPointer<QMessageBox> m_signOutAlert;
};

} // namespace TarselMac
