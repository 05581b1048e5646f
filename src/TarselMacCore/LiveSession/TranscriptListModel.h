#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace TarselMacCore {

class TranscriptStore;

// One thread's messages as a list model; it only translates the store's announcements into rows.
class TranscriptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, RoleRole, TextRole, AtRole };

    explicit TranscriptListModel(QObject *parent = nullptr);

    // Follows `store` (or nothing); the rows are reset.
    void setStore(TranscriptStore *store);
    TranscriptStore *store() const { return m_store.data(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<TranscriptStore> m_store;
};

} // namespace TarselMacCore
