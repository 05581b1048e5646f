#pragma once

#include <QBoxLayout>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

namespace TarselMac {

// A column of status rows in a slot widget (with a box layout), one row per key, in the order given. A row
// whose value did not change keeps its widget (and with it focus, a selection, a hover); a changed value
// replaces only its own row; rows whose key is gone are removed. The slot is shown only while it holds a
// row. `Value` needs `==`.
template <typename Value> class KeyedRowStack {
public:
    using Entry = std::pair<QString, Value>;
    using Make = std::function<QWidget *(const Value &)>;

    // Starts over on a new slot (or none); the rows of the old slot went with it.
    void reset(QWidget *slot)
    {
        m_slot = slot;
        m_rows.clear();
    }

    void sync(const QList<Entry> &wanted, const Make &make)
    {
        if (!m_slot)
            return;
        auto *layout = static_cast<QBoxLayout *>(m_slot->layout());
        QList<Row> next;
        next.reserve(wanted.size());
        for (const auto &[key, value] : wanted) {
            const qsizetype at = indexOf(key);
            if (at >= 0 && m_rows[at].widget && m_rows[at].value == value) {
                next.append(m_rows.takeAt(at));
                continue;
            }
            if (at >= 0)
                delete m_rows.takeAt(at).widget;
            next.append(Row{key, value, make(value)});
        }
        for (const Row &gone : std::as_const(m_rows))
            delete gone.widget;
        m_rows = std::move(next);
        for (int i = 0; i < m_rows.size(); ++i) {
            QWidget *widget = m_rows[i].widget;
            if (layout->indexOf(widget) == i)
                continue;
            layout->removeWidget(widget);
            layout->insertWidget(i, widget);
        }
        m_slot->setVisible(!m_rows.isEmpty());
    }

private:
    struct Row {
        QString key;
        Value value;
        QPointer<QWidget> widget;
    };

    qsizetype indexOf(const QString &key) const
    {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].key == key)
                return i;
        }
        return -1;
    }

    QPointer<QWidget> m_slot;
    QList<Row> m_rows;
};

} // namespace TarselMac
