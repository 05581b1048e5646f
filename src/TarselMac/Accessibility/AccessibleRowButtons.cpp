/*
 * Presents the rows of an item view, and the buttons painted on them, to assistive tools as a tree
 * of list, row and button. install() records a view's Source in a shared table, and the factory
 * then answers for that view with a list node, which makes row nodes when asked, which in turn
 * make button nodes. The nodes hold no copy of what they describe: questions go back to the view,
 * the model and the Source's callbacks. Each parent deletes the registered interfaces of the nodes
 * it made.
 */
#include "TarselMac/Accessibility/AccessibleRowButtons.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <optional>
#include <vector>

namespace TarselMac::AccessibleRowButtons {

namespace {

// Keyed by object address, so an entry must go when its view dies: a later object at the same
// address would be taken for a list.
QHash<const QObject *, Source> &sources()
{
    static QHash<const QObject *, Source> table;
    return table;
}

// Only the corner is mapped, as the size is the same on screen. A rectangle at (10, 40) in a
// viewport whose corner is at (300, 200) on screen lands at (310, 240).
QRect global(const QAbstractItemView *view, const QRect &inViewport)
{
    return QRect(view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// One painted button of a row.
class ButtonNode final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The parent is kept as an id and looked up at each call, so no pointer to a deleted row node
    // is held.
    ButtonNode(QAbstractItemView *view, const QPersistentModelIndex &row, int position,
               QAccessible::Id parent)
        : m_view(view)
        , m_row(row)
        , m_position(position)
        , m_parent(parent)
    {
    }

    // Asks the Source afresh at every call. Validity, text, rectangle and state all rest on this
    // answer, so a node kept by a screen reader stops being valid once its view, row or button is
    // gone.
    std::optional<std::pair<QString, QRect>> button() const
    {
        if (!m_view || !m_row.isValid() || !sources().contains(m_view))
            return std::nullopt;
        const auto buttons = sources().value(m_view).buttons(m_row);
        // The row may have fewer buttons than when the node was made: if three became two, the
        // node at position 2 finds nothing.
        if (m_position >= buttons.size())
            return std::nullopt;
        return buttons.at(m_position);
    }

    bool isValid() const override { return button().has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::accessibleInterface(m_parent); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const auto found = button();
        return found && (t == QAccessible::Name || t == QAccessible::Description) ? found->first : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const auto found = button();
        return found ? global(m_view, found->second) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto found = button();
        if (!found) {
            state.invisible = true;
            return state;
        }
        state.disabled = !m_view->isEnabled();
        // Both rectangles are in viewport coordinates, so neither is mapped to the screen here.
        state.offscreen = !m_view->viewport()->rect().intersects(found->second);
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part has its own address, and the
        // caller turns this bare pointer straight back into an action interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !isValid() || !m_view->isEnabled())
            return;
        // value() returns a copy of the Source, so the callback being run outlives its table entry
        // if the press destroys the view.
        sources().value(m_view).press(m_row, m_position);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_row;
    int m_position;
    QAccessible::Id m_parent;
};

// One row: a list item holding its buttons.
class RowNode final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowNode(QAbstractItemView *view, const QPersistentModelIndex &row)
        : m_view(view)
        , m_row(row)
    {
    }
    ~RowNode() override
    {
        for (QAccessible::Id id : m_buttons)
            QAccessible::deleteAccessibleInterface(id);
    }

    const QPersistentModelIndex &index() const { return m_row; }

    QList<std::pair<QString, QRect>> buttons() const
    {
        if (!m_view || !m_row.isValid() || !sources().contains(m_view))
            return {};
        return sources().value(m_view).buttons(m_row);
    }

    // A row needs no buttons to be valid, only a live view and an index still in the model.
    bool isValid() const override { return m_view && m_row.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point and the rectangles are in screen coordinates. A point on the row but on none
        // of its children gives null, which leaves the row itself as the answer.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *node = child(i);
            if (node && node->rect().contains(x, y))
                return node;
        }
        return nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface *child(int position) const override
    {
        if (position < 0 || position >= childCount())
            return nullptr;
        // Passing the range check here means a placed widget exists. With two painted buttons and
        // a widget, positions 0 and 1 are the buttons and 2 is the widget.
        if (position == int(buttons().size()))
            return QAccessible::queryAccessibleInterface(placed());
        auto *self = const_cast<RowNode *>(this);
        // Fills every gap up to the position asked for, so that an id's place in m_buttons is its
        // button's position: asking for 2 first makes 0, 1 and 2. The list never shrinks; nodes
        // beyond the present count turn invalid and serve again if the buttons return.
        while (int(self->m_buttons.size()) <= position) {
            auto *node =
                new ButtonNode(m_view, m_row, int(self->m_buttons.size()), QAccessible::uniqueId(self));
            self->m_buttons.push_back(QAccessible::registerAccessibleInterface(node));
        }
        return QAccessible::accessibleInterface(m_buttons[size_t(position)]);
    }
    // A widget placed on the row (a command's button, a card's controls) follows its painted buttons.
    QWidget *placed() const { return isValid() ? m_view->indexWidget(m_row) : nullptr; }
    int childCount() const override { return int(buttons().size()) + (placed() ? 1 : 0); }
    int indexOfChild(const QAccessibleInterface *node) const override
    {
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            if (QAccessible::accessibleInterface(m_buttons[i]) == node)
                return int(i);
        }
        // The placed widget has an interface of its own that is not in m_buttons, so it is
        // recognised by its object.
        if (QWidget *widget = placed(); widget && node && node->object() == widget)
            return int(buttons().size());
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Description)
            return m_row.data(Qt::AccessibleDescriptionRole).toString();
        if (t != QAccessible::Name)
            return {};
        const QString label = m_row.data(Qt::AccessibleTextRole).toString();
        return label.isEmpty() ? m_row.data(Qt::DisplayRole).toString() : label;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return isValid() ? global(m_view, m_view->visualRect(m_row)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invisible = true;
            return state;
        }
        const Source source = sources().value(m_view);
        // A Source that tracks selection itself makes its rows selectable even in a view set to
        // NoSelection, and its answer replaces that of the selection model.
        state.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection || bool(source.selected);
        state.selected = source.selected
                             ? source.selected(m_row)
                             : m_view->selectionModel() && m_view->selectionModel()->isSelected(m_row);
        state.offscreen = !m_view->viewport()->rect().intersects(m_view->visualRect(m_row));
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_row;
        state.active = state.focused;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        const Source source = isValid() ? sources().value(m_view) : Source{};
        // Without an offers callback, nothing is held back. The focus action is not put to it and
        // depends on the view's focus policy alone.
        const auto offered = [&](const QString &action) {
            return !source.offers || source.offers(m_row, action);
        };
        if (source.activate && offered(pressAction()))
            names << pressAction();
        if (source.openMenu && offered(showMenuAction()))
            names << showMenuAction();
        if (m_view && m_view->focusPolicy() != Qt::NoFocus)
            names << setFocusAction();
        return names;
    }
    void doAction(const QString &name) override
    {
        if (!isValid() || !m_view->isEnabled())
            return;
        const Source source = sources().value(m_view);
        // Besides refusing unknown names, this ensures that the callback called below is set and
        // that the Source offers the action for this row now.
        if (!actionNames().contains(name))
            return;
        if (name == pressAction()) {
            source.activate(m_row);
        } else if (name == showMenuAction()) {
            // Made current before the menu opens, so that code reading the view's current index
            // finds this row.
            m_view->setCurrentIndex(m_row);
            source.openMenu(m_row);
        } else if (name == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            // Set after the focus, so this row replaces whichever one the view made current on
            // gaining it.
            m_view->setCurrentIndex(m_row);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_row;
    std::vector<QAccessible::Id> m_buttons;
};

// The list: its rows as children, in the model's order.
class ListNode final : public QAccessibleWidget {
public:
    explicit ListNode(QAbstractItemView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }
    ~ListNode() override
    {
        for (QAccessible::Id id : m_rows)
            QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }

    int childCount() const override
    {
        const QAbstractItemModel *model = view()->model();
        // Zero without a model, which also makes child() return before it uses the model.
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface *child(int position) const override
    {
        if (position < 0 || position >= childCount())
            return nullptr;
        const QModelIndex index = view()->model()->index(position, 0, view()->rootIndex());
        auto *self = const_cast<ListNode *>(this);
        // Rows that left the model leave their nodes behind; drop those first.
        for (auto it = self->m_rows.begin(); it != self->m_rows.end();) {
            auto *node = static_cast<RowNode *>(QAccessible::accessibleInterface(*it));
            // A persistent index turns invalid when its row is removed or the model is reset.
            // Deleting the row node deletes its button nodes too.
            if (!node || !node->index().isValid()) {
                QAccessible::deleteAccessibleInterface(*it);
                it = self->m_rows.erase(it);
            } else {
                ++it;
            }
        }
        // Matched by index and not by position, so a row keeps its node as it moves: after an
        // insertion above it, the node made for row 3 is found at position 4. The sweep above left
        // only ids that resolve, hence no null check.
        for (QAccessible::Id id : m_rows) {
            auto *node = static_cast<RowNode *>(QAccessible::accessibleInterface(id));
            if (node->index() == index)
                return node;
        }
        auto *node = new RowNode(view(), index);
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(node);
        self->m_rows.push_back(id);
        return node;
    }
    // m_rows is in the order rows were first asked for, so the position comes from the row's
    // index. The node is cast only once it is known to be one of these rows.
    int indexOfChild(const QAccessibleInterface *node) const override
    {
        for (QAccessible::Id id : m_rows) {
            if (QAccessible::accessibleInterface(id) == node) {
                const QPersistentModelIndex &index = static_cast<const RowNode *>(node)->index();
                return index.isValid() ? index.row() : -1;
            }
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    std::vector<QAccessible::Id> m_rows;
};

// Null leaves the object to Qt's other factories. The cast holds because install() enters only
// item views in the table.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !sources().contains(object))
        return nullptr;
    return new ListNode(static_cast<QAbstractItemView *>(object));
}

} // namespace

// Call it before the view is first queried, since Qt keeps the interface it has already made for
// an object. A second call for the same view replaces its Source.
void install(QAbstractItemView *view, Source source)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    sources().insert(view, std::move(source));
    // By the time this runs the view is no longer an item view, so its address serves only as the
    // key.
    QObject::connect(view, &QObject::destroyed, view, [view] { sources().remove(view); });
}

} // namespace TarselMac::AccessibleRowButtons
