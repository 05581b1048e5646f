#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

namespace TarselMacCore {

// A flat list model whose rows are values keyed by an id (`Row::id()`). `replace` takes the next list and
// announces only what differs: rows that went are removed, rows that came are inserted, rows that changed
// place are moved and rows whose value changed get `dataChanged`. A view that keeps a widget per row thus
// keeps each widget across reloads and lays out again only the rows that changed.
template <typename Row> class KeyedListModel : public QAbstractListModel {
public:
    enum KeyedRole { IdRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const Row &at(int row) const { return m_rows.at(row); }
    const QList<Row> &rows() const { return m_rows; }
    int rowOf(const QString &id) const
    {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).id() == id)
                return int(i);
        return -1;
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names = QAbstractListModel::roleNames();
        names.insert(IdRole, QByteArrayLiteral("id"));
        return names;
    }

protected:
    void replace(const QList<Row> &next)
    {
        QSet<QString> wanted;
        for (const Row &row : next)
            wanted.insert(row.id());
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (wanted.contains(m_rows.at(i).id()))
                continue;
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const Row &row = next.at(i);
            if (i < m_rows.size() && m_rows.at(i).id() == row.id()) {
                update(i, row);
                continue;
            }
            qsizetype from = -1;
            for (qsizetype j = i + 1; j < m_rows.size(); ++j)
                if (m_rows.at(j).id() == row.id())
                    from = j;
            if (from >= 0) {
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                endMoveRows();
                update(i, row);
            } else {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, row);
                endInsertRows();
            }
        }
        // Rows left over past the end: the surplus of a key that came more often than it comes now.
        if (m_rows.size() > next.size()) {
            beginRemoveRows({}, int(next.size()), int(m_rows.size()) - 1);
            m_rows.remove(next.size(), m_rows.size() - next.size());
            endRemoveRows();
        }
    }

private:
    void update(qsizetype i, const Row &row)
    {
        if (m_rows.at(i) == row)
            return;
        m_rows[i] = row;
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }

    QList<Row> m_rows;
};

} // namespace TarselMacCore
