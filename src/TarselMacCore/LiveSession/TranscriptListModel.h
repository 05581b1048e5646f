#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace TarselMacCore {

class TranscriptStore;

// One thread's messages as a list model; it only translates the store's announcements into rows.
// `MessageRole` hands out the held message itself (a pointer, valid until the next change of the rows), so
// a delegate behind any proxy reads the message of its own index without copying it; `RevisionRole` is a
// number that changes whenever that row's message does (no two rows or versions share one), which is
// what caches of laid-out rows are keyed by.
class TranscriptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, RoleRole, TextRole, AtRole, MessageRole, RevisionRole };

    // The message of an index of this model or of a proxy over it; null when it has none.
    static const ZuzodozizOrir::Message *messageAt(const QModelIndex &index);

    explicit TranscriptListModel(QObject *parent = nullptr);

    // Follows `store` (or nothing); the rows are reset.
    void setStore(TranscriptStore *store);
    TranscriptStore *store() const { return m_store.data(); }
    // The teammate whose conversation it is: a screen reader hears each row as its writer and its words.
    void setTeammateName(const QString &name);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void renumber();

    QPointer<TranscriptStore> m_store;
    QString m_teammateName;
    QList<quint64> m_revisions;
    quint64 m_nextRevision = 1;
};

} // namespace TarselMacCore

Q_DECLARE_METATYPE(const ZuzodozizOrir::Message *)
