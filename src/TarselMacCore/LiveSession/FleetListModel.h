#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace TarselMacCore {

class FleetStore;

// The teammates, then the rooms, as one list model over the fleet store. A changed row announces only
// the roles whose values differ, so a view repaints a row's dot without sorting the list again.
class FleetListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ThreadIdRole,
        NameRole,
        IsRoomRole,
        UnreadRole,
        BusyRole,
        TitleRole,
        ColorRole,
        PinnedRole,
        HiddenRole,
        // What else the sidebar's subtitle and help read: the description and the model.
        DescriptionRole,
        ModelRole,
    };

    explicit FleetListModel(FleetStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // The role values a row was last announced with, to tell which of them a change touched.
    using Shown = QList<QVariant>;
    static const QList<int> &announcedRoles();
    Shown shownAt(int row) const;
    void snapshot();

    QPointer<FleetStore> m_store;
    QList<Shown> m_shown;
};

} // namespace TarselMacCore
