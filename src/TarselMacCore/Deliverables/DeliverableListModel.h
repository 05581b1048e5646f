#pragma once

#include "TarselMacCore/Deliverables/Deliverable.h"
#include "TarselMacCore/Routines/KeyedListModel.h"

namespace TarselMacCore {

// The deliverables a page shows (already filtered), one row each, for a painted list. A new list changes
// the rows one by one (insertions, removals, moves, changed values), so the view keeps its selection, its
// scroll position and the row under the pointer when the library grows.
class DeliverableListModel : public KeyedListModel<Deliverable> {
    Q_OBJECT
public:
    // IdRole is the deliverable's id.
    enum Role {
        KindRole = IdRole + 1, // Deliverable::Kind as int
        TitleRole,
        LocationRole,
        BotNameRole,
        AtRole,     // double, milliseconds since 1970
        IsFileRole, // bool
        HasUrlRole, // bool
    };

    explicit DeliverableListModel(QObject *parent = nullptr);

    // Brings the rows to `items`, row by row.
    void setItems(const QList<Deliverable> &items) { replace(items); }
    const QList<Deliverable> &items() const { return rows(); }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "Files: title, from botName": what assistive technology reads for a row.
    static QString accessibleLabel(const Deliverable &item);
};

} // namespace TarselMacCore
