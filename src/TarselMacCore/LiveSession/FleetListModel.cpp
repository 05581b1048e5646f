#include "TarselMacCore/LiveSession/FleetListModel.h"

#include "TarselMacCore/LiveSession/FleetStore.h"

namespace TarselMacCore {

FleetListModel::FleetListModel(FleetStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    connect(store, &FleetStore::aboutToInsert, this,
            [this](qsizetype row) { beginInsertRows({}, int(row), int(row)); });
    connect(store, &FleetStore::inserted, this, [this] { endInsertRows(); });
    connect(store, &FleetStore::changed, this, [this](qsizetype row) {
        const QModelIndex at = index(int(row));
        Q_EMIT dataChanged(at, at);
    });
    connect(store, &FleetStore::aboutToRemove, this,
            [this](qsizetype row) { beginRemoveRows({}, int(row), int(row)); });
    connect(store, &FleetStore::removed, this, [this] { endRemoveRows(); });
    connect(store, &FleetStore::aboutToReset, this, [this] { beginResetModel(); });
    connect(store, &FleetStore::wasReset, this, [this] { endResetModel(); });
}

int FleetListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_store)
        return 0;
    return int(m_store->rowCount());
}

QVariant FleetListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_store)
        return {};
    const auto &fleet = m_store->fleet();
    const int row = index.row();
    if (row < fleet.bots.size()) {
        const auto &bot = fleet.bots.at(row);
        switch (role) {
        case Qt::DisplayRole:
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
            return bot.busy.value_or(false);
        default:
            return {};
        }
    }
    const auto &room = fleet.groups.at(row - fleet.bots.size());
    switch (role) {
    case Qt::DisplayRole:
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
        return room.busyBotId.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> FleetListModel::roleNames() const
{
    return {{IdRole, "id"},         {ThreadIdRole, "threadId"}, {NameRole, "name"},
            {IsRoomRole, "isRoom"}, {UnreadRole, "unread"},     {BusyRole, "busy"}};
}

} // namespace TarselMacCore
