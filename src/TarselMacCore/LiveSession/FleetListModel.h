#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace TarselMacCore {

class FleetStore;

// The teammates, then the rooms, as one list model over the fleet store.
class FleetListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, ThreadIdRole, NameRole, IsRoomRole, UnreadRole, BusyRole };

    explicit FleetListModel(FleetStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<FleetStore> m_store;
};

} // namespace TarselMacCore
