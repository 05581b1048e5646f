#pragma once

#include "ZuzodozizOrir/Accounts/AccountBot.h"

#include <QAbstractListModel>
#include <QConcatenateTablesProxyModel>
#include <QHash>
#include <QIdentityProxyModel>
#include <QPointer>
#include <QSortFilterProxyModel>

namespace TarselMacCore {

class FleetListModel;
class FleetSidebarModel;
class SidebarLinks;

// What a row of the fleet sidebar is.
enum class FleetRowKind {
    header,
    firstAgent,
    teammate,
    hiddenHeader,
    hiddenTeammate,
    room,
    otherDevice,
    // A command or a card whose row carries controls of its own: "New room", the roster offer, and one
    // teammate whose file was changed on two devices.
    newRoom,
    rosterCard,
    botFileConflict,
    // "New agent", under the rooms: another teammate at any time once the first exists.
    newAgent,
};

// The roles the sidebar adds to FleetListModel's.
namespace FleetSidebarRole {
enum : int {
    Kind = Qt::UserRole + 100, // FleetRowKind as int
    Subtitle,                  // "Working…", the latest message and its age, …
    Waiting,                   // an approval card waits for the user
    Expanded,                  // the "Hidden" header's section is open
    Placement,                 // announced when what sorts or filters a row changed (its value is unused)
    Disabled,                  // a command row that cannot be used now ("New room" without two teammates)
};
} // namespace FleetSidebarRole

// A row that is there or not: a section's header, "Create your first agent".
class SidebarLabelRow : public QAbstractListModel {
    Q_OBJECT
public:
    SidebarLabelRow(FleetRowKind kind, QString text, bool shown, QObject *parent = nullptr);

    void setShown(bool shown);
    void setText(const QString &text);
    void setExpanded(bool expanded);
    void setDisabled(bool disabled);
    bool isShown() const { return m_shown; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void changed(const QList<int> &roles);

    FleetRowKind m_kind;
    QString m_text;
    bool m_shown;
    bool m_expanded = false;
    bool m_disabled = false;
};

// The teammates and rooms with what the sidebar shows beside their records: each teammate's subtitle (its
// latest message and how long ago) and whether an approval waits. A thread's keyed notice refreshes only
// its row and only these roles; the clock refreshes the subtitles.
class FleetSidebarTeammates : public QIdentityProxyModel {
    Q_OBJECT
public:
    FleetSidebarTeammates(SidebarLinks *links, FleetSidebarModel *sidebar, QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Row subtitles say how long ago a teammate last spoke.
    void refreshSubtitles();

private:
    void resubscribe();
    void threadChanged(const QString &threadId);
    bool computeWaiting(const QString &threadId) const;

    QPointer<SidebarLinks> m_links;
    QPointer<FleetSidebarModel> m_sidebar;
    QHash<QString, int> m_subscriptions; // thread id -> subscription
    mutable QHash<QString, bool> m_waiting;
    // The subtitle each thread's row was last told to show: a reply that streams in past the first line
    // changes nothing the row shows, and the row is then not drawn again.
    QHash<QString, QString> m_subtitles;
};

// One section's rows over FleetSidebarTeammates: the "Fleet" teammates (search matches, hidden ones
// included, else the shown ones; waiting first, then pinned, then by name), the "Hidden" ones (by name,
// only while the section is open and nothing is searched) or the rooms.
class FleetSectionFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum class Section { fleet, hidden, rooms };
    FleetSectionFilter(Section section, QObject *parent = nullptr);

    void setQuery(const QString &query);
    void setOpen(bool open);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    Section m_section;
    QString m_query;
    bool m_open = false;
};

// The teammates on the user's other devices, as the sidebar lists them.
class OtherDeviceRows : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setEntries(const QList<ZuzodozizOrir::AccountBot> &entries);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<ZuzodozizOrir::AccountBot> m_entries;
};

// The teammates whose file was changed on two devices, by id, with the name a row shows.
class BotFileConflictRows : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setEntries(const QList<std::pair<QString, QString>> &idsAndNames);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<std::pair<QString, QString>> m_entries;
};

// The sidebar's whole list, section after section: the roster offer and the teammates changed on two
// devices when there are any, "Fleet" (with "Create your first agent" when no
// teammate is left to show), the "Hidden (N)" header and its rows, "Rooms", "New agent" (while nothing is
// searched and the first agent exists), and "On your other devices".
// Every part is its own model; this only stacks them, so a change in one part moves only its rows.
class FleetSidebarRows : public QConcatenateTablesProxyModel {
    Q_OBJECT
public:
    // Shows the fleet of the sidebar model's links.
    explicit FleetSidebarRows(FleetSidebarModel *sidebar, QObject *parent = nullptr);

    void setQuery(const QString &query);
    const QString &query() const { return m_query; }
    bool showsHidden() const { return m_showsHidden; }
    void setShowsHidden(bool shows);

    FleetListModel *fleet() const { return m_fleet; }
    FleetSidebarTeammates *teammates() const { return m_teammates; }
    // The row of the teammate or room with this thread (-1 when it is not listed).
    int rowOfThread(const QString &threadId) const;
    // The row of this kind for this teammate id (-1 when it is not listed).
    int rowOf(FleetRowKind kind, const QString &id) const;
    // The first row of this kind (-1 when there is none).
    int rowOfKind(FleetRowKind kind) const;

private:
    void refreshLabels();
    void refreshOtherDevices();
    void refreshRooms();
    void refreshCards();

    QPointer<SidebarLinks> m_links;
    QPointer<FleetSidebarModel> m_sidebar;
    FleetListModel *m_fleet;
    FleetSidebarTeammates *m_teammates;
    SidebarLabelRow *m_fleetHeader;
    SidebarLabelRow *m_firstAgent;
    FleetSectionFilter *m_shown;
    SidebarLabelRow *m_hiddenHeader;
    FleetSectionFilter *m_hidden;
    SidebarLabelRow *m_rosterCard;
    SidebarLabelRow *m_conflictHeader;
    BotFileConflictRows *m_conflicts;
    SidebarLabelRow *m_roomsHeader;
    FleetSectionFilter *m_rooms;
    SidebarLabelRow *m_newRoom;
    SidebarLabelRow *m_newAgent;
    SidebarLabelRow *m_otherHeader;
    OtherDeviceRows *m_others;
    QString m_query;
    bool m_showsHidden = false;
};

} // namespace TarselMacCore
