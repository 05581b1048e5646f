/*
 * Presents the fleet store as one flat Qt list, with the bots first and the rooms after them.
 * Values are read from the store on demand, while m_shown keeps a copy of what each row last
 * showed. The store's signals come in pairs around a change and are passed on as the matching
 * begin and end calls. When a row changes, the copy is compared with the present values, so views
 * hear only of roles that really differ.
 */
#include "TarselMacCore/LiveSession/FleetListModel.h"

#include "TarselMacCore/LiveSession/FleetStore.h"

namespace TarselMacCore {

FleetListModel::FleetListModel(FleetStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    connect(store, &FleetStore::aboutToInsert, this,
            [this](qsizetype row) { beginInsertRows({}, int(row), int(row)); });
    // By now the store holds the new row, so its values can be read. The copy grows before
    // endInsertRows, because views may react inside that call.
    connect(store, &FleetStore::inserted, this, [this](qsizetype row) {
        m_shown.insert(row, shownAt(int(row)));
        endInsertRows();
    });
    connect(store, &FleetStore::changed, this, [this](qsizetype row) {
        if (row < 0 || row >= m_shown.size())
            return;
        const Shown now = shownAt(int(row));
        Shown &before = m_shown[row];
        QList<int> roles;
        const QList<int> &all = announcedRoles();
        for (qsizetype i = 0; i < all.size(); ++i) {
            // Positions match because shownAt appends its values in the order of announcedRoles.
            if (before.at(i) != now.at(i))
                roles.append(all.at(i));
        }
        // The copy is updated before the signal, so a nested change is compared with current
        // values.
        before = now;
        // A store change that touches nothing in these roles causes no repaint.
        if (roles.isEmpty())
            return;
        // The display role answers with the same name but is not in the copy, so it is added by
        // hand.
        if (roles.contains(NameRole))
            roles.append(Qt::DisplayRole);
        const QModelIndex at = index(int(row));
        Q_EMIT dataChanged(at, at, roles);
    });
    connect(store, &FleetStore::aboutToRemove, this,
            [this](qsizetype row) { beginRemoveRows({}, int(row), int(row)); });
    connect(store, &FleetStore::removed, this, [this](qsizetype row) {
        if (row >= 0 && row < m_shown.size())
            m_shown.removeAt(row);
        // Must run even when the copy had no such row, since beginRemoveRows has already been
        // called.
        endRemoveRows();
    });
    connect(store, &FleetStore::aboutToReset, this, [this] { beginResetModel(); });
    connect(store, &FleetStore::wasReset, this, [this] {
        // Rebuilt inside the reset, so the copy matches the new rows before views read them.
        snapshot();
        endResetModel();
    });
    // The store may already hold rows, for which no insert signal will come.
    snapshot();
}

// The order fixes the layout of each entry in m_shown. A role that data answers but this list
// lacks would change without views being told.
const QList<int> &FleetListModel::announcedRoles()
{
    static const QList<int> roles{IdRole,     ThreadIdRole, NameRole,        IsRoomRole,
                                  UnreadRole, BusyRole,     TitleRole,       ColorRole,
                                  PinnedRole, HiddenRole,   DescriptionRole, ModelRole};
    return roles;
}

FleetListModel::Shown FleetListModel::shownAt(int row) const
{
    Shown values;
    const QModelIndex at = index(row);
    for (int role : announcedRoles())
        values.append(data(at, role));
    return values;
}

void FleetListModel::snapshot()
{
    m_shown.clear();
    for (int row = 0; row < rowCount(); ++row)
        m_shown.append(shownAt(row));
}

int FleetListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children in a flat list, so a valid parent gives 0.
    if (parent.isValid() || !m_store)
        return 0;
    return int(m_store->rowCount());
}

QVariant FleetListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount() || !m_store)
        return {};
    const auto &fleet = m_store->fleet();
    const int row = index.row();
    if (row < fleet.bots.size()) {
        const auto &bot = fleet.bots.at(row);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case NameRole:
            return bot.name;
        case IdRole:
            return bot.id;
        case ThreadIdRole:
            return bot.threadId;
        case IsRoomRole:
            return false;
        case UnreadRole:
            return bot.unread;
        case BusyRole:
            // An unset optional reads as false, so views get a plain Boolean.
            return bot.busy.value_or(false);
        case TitleRole:
            return bot.title;
        case ColorRole:
            return bot.color;
        case PinnedRole:
            return bot.pinned.value_or(false);
        case HiddenRole:
            return bot.hidden.value_or(false);
        case DescriptionRole:
            return bot.description;
        case ModelRole:
            return bot.modelSelection.model;
        default:
            return {};
        }
    }
    // Rooms follow the bots: with 3 bots, row 4 is the room at position 1. This needs the store's
    // row count to cover exactly both lists.
    const auto &room = fleet.groups.at(row - fleet.bots.size());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case NameRole:
        return room.name;
    case IdRole:
        return room.id;
    case ThreadIdRole:
        return room.threadId;
    case IsRoomRole:
        return true;
    case UnreadRole:
        return room.unread;
    case BusyRole:
        // A room counts as busy while it names a busy bot.
        return room.busyBotId.has_value();
    case TitleRole:
    case ColorRole:
    case DescriptionRole:
    case ModelRole:
        // Rooms lack these values; an empty string keeps the type the same as in bot rows, where
        // an invalid variant would reach QML as undefined.
        return QString();
    case PinnedRole:
    case HiddenRole:
        return false;
    default:
        return {};
    }
}

// These are the names QML delegates bind to, so renaming one breaks its bindings without a C++
// error.
QHash<int, QByteArray> FleetListModel::roleNames() const
{
    return {{IdRole, "id"},
            {ThreadIdRole, "threadId"},
            {NameRole, "name"},
            {IsRoomRole, "isRoom"},
            {UnreadRole, "unread"},
            {BusyRole, "busy"},
            {TitleRole, "title"},
            {ColorRole, "color"},
            {PinnedRole, "pinned"},
            {HiddenRole, "hidden"},
            {DescriptionRole, "description"},
            {ModelRole, "model"}};
}

} // namespace TarselMacCore

#include "moc_FleetListModel.cpp"
