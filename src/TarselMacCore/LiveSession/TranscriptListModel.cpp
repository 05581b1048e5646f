/*
 * Mirrors a transcript store as list rows. The store signals before and after it alters its list,
 * and these pairs are mapped to the model's begin and end calls, so views never see a row count
 * that disagrees with the announced change. Beside the store's messages the model keeps one
 * revision number per row, which has to be brought up to date before the end call lets views read
 * again.
 */
#include "TarselMacCore/LiveSession/TranscriptListModel.h"

#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "TarselMacCore/Messages/SpokenMessages.h"

namespace TarselMacCore {

TranscriptListModel::TranscriptListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TranscriptListModel::setStore(TranscriptStore *store)
{
    beginResetModel();
    // Without this the former store, if still alive, would go on driving the rows of the new one.
    if (m_store)
        m_store->disconnect(this);
    m_store = store;
    if (store) {
        connect(store, &TranscriptStore::aboutToInsert, this,
                [this](qsizetype from, qsizetype to) { beginInsertRows({}, int(from), int(to)); });
        // Numbers go in before endInsertRows(), as views may ask for them at once. With the
        // counter at 7, an insert of rows 3 to 4 gives them 7 and 8; rows further down move along
        // with their old numbers.
        connect(store, &TranscriptStore::inserted, this, [this](qsizetype from, qsizetype to) {
            for (qsizetype row = from; row <= to; ++row)
                m_revisions.insert(row, m_nextRevision++);
            endInsertRows();
        });
        // The new number is set before dataChanged, so a repaint does not find the old layout
        // under the row's key.
        connect(store, &TranscriptStore::changed, this, [this](qsizetype row) {
            if (row >= 0 && row < m_revisions.size())
                m_revisions[row] = m_nextRevision++;
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at);
        });
        connect(store, &TranscriptStore::aboutToReset, this, [this] { beginResetModel(); });
        connect(store, &TranscriptStore::wasReset, this, [this] {
            renumber();
            endResetModel();
        });
        // The guarded pointer is already null when destroyed() arrives, so this merely empties the
        // rows.
        connect(store, &QObject::destroyed, this, [this] { setStore(nullptr); });
    }
    renumber();
    endResetModel();
}

// The counter is not set back: three rows numbered 1 to 3 become 4 to 6 after a reset, so a cached
// layout cannot match another message.
void TranscriptListModel::renumber()
{
    m_revisions.clear();
    const qsizetype rows = m_store ? m_store->size() : 0;
    m_revisions.reserve(rows);
    for (qsizetype row = 0; row < rows; ++row)
        m_revisions.append(m_nextRevision++);
}

// Asks through the index's own model, which lets a proxy map the row; a model that does not know
// the role yields an invalid variant and so null.
const ZuzodozizOrir::Message *TranscriptListModel::messageAt(const QModelIndex &index)
{
    const QVariant held = index.data(MessageRole);
    return held.isValid() ? held.value<const ZuzodozizOrir::Message *>() : nullptr;
}

void TranscriptListModel::setTeammateName(const QString &name)
{
    // Read on demand by assistive tools, and set as the view is made: no row changes for the painter, who
    // would take it for new text.
    m_teammateName = name;
}

int TranscriptListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    if (parent.isValid() || !m_store)
        return 0;
    return int(m_store->size());
}

QVariant TranscriptListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_store)
        return {};
    const auto &message = m_store->messages().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return message.text.value_or(QString());
    case Qt::AccessibleTextRole:
        // What a screen reader speaks: the writer, then a teammate's Markdown as the words the row shows.
        return SpokenMessages::row(message, m_teammateName);
    case IdRole:
        return message.id;
    case RoleRole:
        return message.role == ZuzodozizOrir::Message::Role::user ? QStringLiteral("user")
                                                                  : QStringLiteral("bot");
    case AtRole:
        return message.date();
    case MessageRole:
        // Points into the store's list, hence its short life.
        return QVariant::fromValue(&message);
    case RevisionRole:
        // 0 means no number; real ones start at 1.
        return index.row() < m_revisions.size() ? m_revisions.at(index.row()) : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptListModel::roleNames() const
{
    return {{IdRole, "id"}, {RoleRole, "role"}, {TextRole, "text"}, {AtRole, "at"}};
}

} // namespace TarselMacCore

#include "moc_TranscriptListModel.cpp"
