/*
 * Serves deliverables to a view or a QML delegate, one role for each fact about a row. The base
 * class holds the rows and applies changes to them; the code here only reads a row and turns it
 * into the value of the requested role.
 */
#include "TarselMacCore/Deliverables/DeliverableListModel.h"

namespace TarselMacCore {

DeliverableListModel::DeliverableListModel(QObject *parent)
    : KeyedListModel<Deliverable>(parent)
{
}

QString DeliverableListModel::accessibleLabel(const Deliverable &item)
{
    return DeliverableKinds::label(item.kind) + QStringLiteral(": ") + item.title +
           QStringLiteral(", from ") + item.botName;
}

QVariant DeliverableListModel::data(const QModelIndex &index, int role) const
{
    // An index may outlive the row it was made for, so the row is checked against the present
    // count before at() is called.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Deliverable &item = at(index.row());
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
    // Starts from the base class's map so that the names defined there stay usable beside the ones
    // added here.
    QHash<int, QByteArray> names = KeyedListModel<Deliverable>::roleNames();
    for (const auto &[role, name] :
         {std::pair{int(TitleRole), "title"}, std::pair{int(KindRole), "kind"},
          std::pair{int(LocationRole), "location"}, std::pair{int(BotNameRole), "botName"},
          std::pair{int(AtRole), "at"}, std::pair{int(IsFileRole), "isFile"},
          std::pair{int(HasUrlRole), "hasUrl"}})
        names.insert(role, QByteArray(name));
    return names;
}

} // namespace TarselMacCore

#include "moc_DeliverableListModel.cpp"
