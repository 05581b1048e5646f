#pragma once

#include "TarselMacCore/Deliverables/Deliverable.h"

#include <QAbstractListModel>

#include <algorithm>

namespace TarselMacCore {

// The deliverables a page shows (already filtered), one row each, for a painted list.
class DeliverableListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // Deliverable::Kind as int
        TitleRole,
        LocationRole,
        BotNameRole,
        AtRole,     // double, milliseconds since 1970
        IsFileRole, // bool
        HasUrlRole, // bool
        IdRole,
    };

    explicit DeliverableListModel(QObject *parent = nullptr);

    // Replaces the rows; rows whose deliverable is unchanged and in place are only refreshed.
    void setItems(const QList<Deliverable> &items);
    const QList<Deliverable> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "Files: title, from botName": what assistive technology reads for a row.
    static QString accessibleLabel(const Deliverable &item);

private:
    QList<Deliverable> m_items;
};

} // namespace TarselMacCore
