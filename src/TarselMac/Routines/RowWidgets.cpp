/*
 * Turns a list model's change signals into matching edits on a list of widgets and on the vertical
 * layout that holds them. The constructor subscribes first and then fills in the rows already
 * there through reset(). Handlers change the widget list and the layout together, so index i means
 * the same row in both and in the model.
 */
#include "TarselMac/Routines/RowWidgets.h"

#include <QAbstractItemModel>
#include <QVBoxLayout>
#include <QWidget>

namespace TarselMac {

RowWidgets::RowWidgets(QAbstractItemModel *model, QVBoxLayout *layout, Make makeRow, Update updateRow,
                       QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_layout(layout)
    , m_make(std::move(makeRow))
    , m_update(std::move(updateRow))
{
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { insert(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { remove(first, last); });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                // Qt counts the destination before the row leaves: moving row 1 in front of row 4
                // reports 4, which is index 3 once row 1 is taken out.
                move(from, to > from ? to - 1 : to);
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { update(first.row(), last.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, &RowWidgets::reset);
    reset();
}

void RowWidgets::retire(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void RowWidgets::updateAll()
{
    if (!m_widgets.isEmpty())
        update(0, int(m_widgets.size()) - 1);
}

void RowWidgets::insert(int first, int last)
{
    for (int i = first; i <= last; ++i) {
        QWidget *widget = m_make(i);
        m_widgets.insert(i, widget);
        m_layout->insertWidget(i, widget);
    }
}

void RowWidgets::remove(int first, int last)
{
    // From the end backwards, since taking a widget out shifts the ones after it.
    for (int i = last; i >= first; --i)
        retire(m_widgets.takeAt(i));
}

void RowWidgets::move(int from, int to)
{
    QWidget *widget = m_widgets.takeAt(from);
    m_widgets.insert(to, widget);
    m_layout->removeWidget(widget);
    m_layout->insertWidget(to, widget);
}

void RowWidgets::update(int first, int last)
{
    for (int i = first; i <= last; ++i) {
        QWidget *before = m_widgets.at(i);
        QWidget *after = m_update(before, i);
        if (after == before)
            continue;
        // Retired before the insert below: losing its parent also takes the old widget out of the
        // layout, so index i is free for the new one.
        retire(before);
        m_widgets[i] = after;
        m_layout->insertWidget(i, after);
    }
}

void RowWidgets::reset()
{
    for (QWidget *widget : std::as_const(m_widgets))
        retire(widget);
    m_widgets.clear();
    if (m_model->rowCount() > 0)
        insert(0, m_model->rowCount() - 1);
}

} // namespace TarselMac
