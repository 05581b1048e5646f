#include "TarselMacCore/Deliverables/DeliverableListModel.h"

namespace TarselMacCore {

DeliverableListModel::DeliverableListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void DeliverableListModel::setItems(const QList<Deliverable> &items)
{
    if (items == m_items)
        return;
    const bool sameIds =
        items.size() == m_items.size() &&
        std::equal(items.begin(), items.end(), m_items.begin(),
                   [](const Deliverable &a, const Deliverable &b) { return a.id() == b.id(); });
    if (sameIds) {
        m_items = items;
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}

int DeliverableListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QString DeliverableListModel::accessibleLabel(const Deliverable &item)
{
    return DeliverableKinds::label(item.kind) + QStringLiteral(": ") + item.title +
           QStringLiteral(", from ") + item.botName;
}

QVariant DeliverableListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Deliverable &item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case Qt::AccessibleTextRole:
        return accessibleLabel(item);
    case KindRole:
        return int(item.kind);
    case LocationRole:
        return item.location;
    case BotNameRole:
        return item.botName;
    case AtRole:
        return item.at;
    case IsFileRole:
        return item.isFile();
    case HasUrlRole:
        return item.url().has_value();
    case IdRole:
        return item.id();
    default:
        return {};
    }
}

QHash<int, QByteArray> DeliverableListModel::roleNames() const
{
    return {{TitleRole, "title"},     {KindRole, "kind"}, {LocationRole, "location"},
            {BotNameRole, "botName"}, {AtRole, "at"},     {IsFileRole, "isFile"},
            {HasUrlRole, "hasUrl"},   {IdRole, "id"}};
}

} // namespace TarselMacCore
