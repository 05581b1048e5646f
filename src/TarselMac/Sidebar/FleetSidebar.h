#pragma once

#include "TarselMac/Rooms/RoomsSidebarSection.h"
#include "TarselMacCore/Sidebar/FleetSidebarModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace TarselMacCore {
class FleetSidebarRows;
class LiveSessionModel;
class LiveShellState;
} // namespace TarselMacCore

namespace TarselMac {

class BotFileConflictSidebarCard;
class FleetRowDelegate;

// What the sidebar reads of the session and asks of it, and what its rooms section does (the "New room"
// button, each room's menu and sheets).
struct FleetSidebarLinks {
    std::unique_ptr<TarselMacCore::SidebarLinks> session;
    RoomsSidebarLinks rooms;

    static FleetSidebarLinks of(TarselMacCore::LiveSessionModel *live);
};

// The left column of the signed-in window: the destination strip, the fleet search, the teammates (waiting
// first, then pinned, then by name), the hidden ones, the rooms, the teammates on other devices, the undo
// banner and the account bar with sign-out. What it shows and does is the FleetSidebarModel's; the list is
// one item view over FleetSidebarRows with painted rows, so a streamed reply repaints one subtitle and a
// pin moves one row, and this view only draws it and passes clicks on.
class FleetSidebar : public QWidget {
    Q_OBJECT
public:
    // `workbenchLayout`: the three-pane workbench has no search field in its rail.
    FleetSidebar(FleetSidebarLinks links, TarselMacCore::LiveShellState *shell,
                 TarselMacCore::FleetSidebarModel::Collaborators collaborators, bool workbenchLayout,
                 std::function<void(bool)> setDemoMode, QWidget *parent = nullptr);
    ~FleetSidebar() override;

    TarselMacCore::FleetSidebarModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    TarselMacCore::FleetSidebarRows *rows() const { return m_rows; }
    // Puts the keyboard into the search field (nothing in the workbench).
    void focusSearch();
    // The menu a teammate's row opens; the caller owns it.
    QMenu *teammateMenu(const ZuzodozizOrir::Bot &bot, QWidget *parent);
    QMenu *hiddenTeammateMenu(const ZuzodozizOrir::Bot &bot, QWidget *parent);
    QMessageBox *signOutAlert() const { return m_signOutAlert; }
    RoomsSidebarSection *rooms() const { return m_roomsSection; }
    BotFileConflictSidebarCard *conflictCard() const { return m_conflictCard; }
    // Opens the menu of the row at `index` (a teammate's or a room's) at `position` in the list's viewport.
    void openMenuAt(const QModelIndex &index, const QPoint &position);
    bool showsHidden() const;
    void setShowsHidden(bool shows);

private:
    void addDestinations(QVBoxLayout *column, QWidget *content);
    void addSearch(QVBoxLayout *column, QWidget *content);
    void addList(QVBoxLayout *column, QWidget *content);
    void addRowWidgets(RoomsSidebarLinks rooms);
    void addUndoBanner(QVBoxLayout *column, QWidget *content);
    void addAccountBar(QVBoxLayout *column, QWidget *content);
    void startFollowing();
    void refresh();
    void rebuildStrip();
    void refreshBottom();
    void followSignOutError();
    // Puts the controls of the command and card rows on their rows ("Create your first agent", "New room",
    // the roster offer, the teammates changed on two devices) and keeps them current.
    void placeRowWidgets();
    void activateRow(const QModelIndex &index);
    // The button a command row ("New agent", "New room", the first agent) carries, if placed yet.
    QAbstractButton *commandButton(const QModelIndex &index) const;
    void openRowMenu(const QPoint &position);
    std::optional<ZuzodozizOrir::Bot> listedBot(const QString &id, bool hiddenSection) const;

    std::unique_ptr<TarselMacCore::SidebarLinks> m_links;
    TarselMacCore::FleetSidebarModel *m_model;
    bool m_workbenchLayout;
    std::function<void(bool)> m_setDemoMode;
    QString m_stripShown;
    std::optional<QString> m_selectionShown;
    QWidget *m_strip = nullptr;
    QLineEdit *m_search = nullptr;
    TarselMacCore::FleetSidebarRows *m_rows = nullptr;
    QListView *m_list = nullptr;
    FleetRowDelegate *m_delegate = nullptr;
    RoomsSidebarSection *m_roomsSection = nullptr;
    BotFileConflictSidebarCard *m_conflictCard = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerLabel = nullptr;
    QPushButton *m_undoButton = nullptr;
    QWidget *m_dot = nullptr;
    QLabel *m_connection = nullptr;
    QToolButton *m_accountMenu = nullptr;
    QPointer<QMessageBox> m_signOutAlert;
};

} // namespace TarselMac
