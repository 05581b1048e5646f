#include "TarselMac/Accessibility/AccessibleControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

namespace TarselMac::AccessibleControls {

namespace {

constexpr char buttonProperty[] = "tarselAccessibleButton";
constexpr char groupProperty[] = "tarselAccessibleGroup";
constexpr char dialogProperty[] = "tarselAccessibleDialog";
constexpr char oneItemProperty[] = "tarselAccessibleOneItem";
constexpr char noticeProperty[] = "tarselAccessibleNotice";
constexpr char actionSwitchProperty[] = "tarselAccessibleActionSwitch";
constexpr char namedChoiceProperty[] = "tarselAccessibleNamedChoice";

// The classes whose widgets are buttons a person clicks, though they paint themselves.
constexpr const char *buttonClasses[] = {"TarselMac::SymbolButton", "TarselMac::StopReplyButton"};

class PaintedButton : public QAccessibleWidget {
public:
    explicit PaintedButton(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        QWidget *button = widget();
        if (!button->isEnabled() || !button->isVisible())
            return;
        // The buttons act on a release inside them, as for a click of the pointer.
        const QPointF centre = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(button, &release);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = widget()->focusPolicy() != Qt::NoFocus;
        return state;
    }
};

// A switch named for what flipping it does ("Pause Digest"): a button whose press (or toggle) flips it,
// with no checked state that would contradict its name; its description says the state.
class ActionSwitch : public QAccessibleWidget {
public:
    explicit ActionSwitch(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction() && name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        auto *button = static_cast<QAbstractButton *>(widget());
        if (button->isEnabled())
            button->click();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = false;
        state.checked = false;
        return state;
    }
};

// A combo box read by its name ("Teammate"), not by the entry it shows ("Scout"): the entry is its value.
// Qt on Linux names a combo box by its current text whatever its accessible name says.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox *box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    // Its entries, as the list that drops down.
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view() && box()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (box()->isEnabled())
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// The application as assistive tools walk it: its windows, and the menu that is open. Qt leaves popup
// windows out of the application's children, so a screen reader could not follow a row's menu or a
// button's drop-down menu from the top of the tree.
class ApplicationWithMenus : public QAccessibleApplication {
public:
    QObjectList roots() const
    {
        QObjectList list;
        // Only windows that show: a widget made top-level only to measure text, never shown, is no window.
        for (int i = 0; i < QAccessibleApplication::childCount(); ++i) {
            QAccessibleInterface *window = QAccessibleApplication::child(i);
            auto *widget = window ? qobject_cast<QWidget *>(window->object()) : nullptr;
            if (window && window->object() && (!widget || widget->isVisible()))
                list.append(window->object());
        }
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu *>(top) && top->isVisible() && !list.contains(top))
                list.append(top);
        }
        return list;
    }

    int childCount() const override { return int(roots().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QObjectList list = roots();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(roots().indexOf(child->object())) : -1;
    }
};

// A row whose name already says what its labels show: a leaf, so a screen reader reads the row and not
// each label after it.
class OneItem : public QAccessibleWidget {
public:
    explicit OneItem(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ListItem)
    {
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

// One tab of a tab strip. Qt's own tab says it has the focus whenever it is the current tab, so with the
// focus on a button below a strip a screen reader met two focused objects; this one has the focus only
// while its strip has it, and is selected while it is the current tab.
class StripTab final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    StripTab(QTabBar *strip, int index)
        : m_strip(strip)
        , m_index(index)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }
    bool isValid() const override { return m_strip && m_index < m_strip->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_strip ? m_strip->window()->windowHandle() : nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_strip->isVisible() || !m_strip->isTabVisible(m_index);
        state.disabled = !m_strip->isEnabled() || !m_strip->isTabEnabled(m_index);
        state.focusable = m_strip->focusPolicy() != Qt::NoFocus;
        state.selectable = true;
        state.selected = m_index == m_strip->currentIndex();
        state.focused = state.selected && m_strip->hasFocus();
        return state;
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = m_strip->tabRect(m_index);
        return QRect(m_strip->mapToGlobal(tab.topLeft()), tab.size());
    }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name) {
            const QString given = m_strip->accessibleTabName(m_index);
            return given.isEmpty() ? QString(m_strip->tabText(m_index)).remove(u'&') : given;
        }
        if (kind == QAccessible::Description)
            return m_strip->tabToolTip(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_strip.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && m_strip->isTabEnabled(m_index))
            m_strip->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> m_strip;
    int m_index;
};

// A tab strip as assistive tools read it: its tabs, in order.
class TabStrip final : public QAccessibleWidget {
public:
    explicit TabStrip(QTabBar *strip)
        : QAccessibleWidget(strip, QAccessible::PageTabList)
    {
    }
    ~TabStrip() override
    {
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Named by its own name, or read as the tab it shows.
    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            if (QAccessibleInterface *current = child(strip()->currentIndex()))
                text = current->text(QAccessible::Name);
        return text;
    }
    int childCount() const override { return strip()->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= strip()->count())
            return nullptr;
        if (const auto known = m_tabs.constFind(index); known != m_tabs.cend())
            return QAccessible::accessibleInterface(*known);
        auto *tab = new StripTab(strip(), index);
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto tab = m_tabs.cbegin(); tab != m_tabs.cend(); ++tab) {
            if (QAccessible::accessibleInterface(tab.value()) == child)
                return tab.key();
        }
        return -1;
    }

private:
    QTabBar *strip() const { return static_cast<QTabBar *>(widget()); }

    mutable QHash<int, QAccessible::Id> m_tabs;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (object && object == qApp)
        return new ApplicationWithMenus;
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(groupProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    if (object->property(oneItemProperty).toBool())
        return new OneItem(static_cast<QWidget *>(object));
    if (object->property(namedChoiceProperty).toBool() && qobject_cast<QComboBox *>(object))
        return new NamedComboBox(static_cast<QComboBox *>(object));
    if (object->property(actionSwitchProperty).toBool() && object->inherits("QAbstractButton"))
        return new ActionSwitch(static_cast<QWidget *>(object));
    if (object->property(noticeProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    if (object->property(dialogProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    if (auto *strip = qobject_cast<QTabBar *>(object))
        return new TabStrip(strip);
    bool button = object->property(buttonProperty).toBool();
    for (const char *name : buttonClasses)
        button = button || object->inherits(name);
    return button ? new PaintedButton(static_cast<QWidget *>(object)) : nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void markAsButton(QWidget *widget)
{
    widget->setProperty(buttonProperty, true);
}

void markAsGroup(QWidget *widget)
{
    widget->setProperty(groupProperty, true);
    install();
}

void markAsOneItem(QWidget *widget)
{
    widget->setProperty(oneItemProperty, true);
    install();
}

void markAsDialog(QWidget *widget)
{
    widget->setProperty(dialogProperty, true);
    install();
}

void nameChoice(QComboBox *box, const QString &name)
{
    install();
    box->setProperty(namedChoiceProperty, true);
    box->setAccessibleName(name);
    // The interface Qt made for it as it was built reads it by its value, and would stay: made anew.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(box);
        made && !dynamic_cast<NamedComboBox *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void enableClearButton(QLineEdit *field)
{
    field->setClearButtonEnabled(true);
    // The button is Qt's own tool button for the field's clear action, made as the action is added.
    for (QToolButton *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        button->setAccessibleName(QStringLiteral("Clear"));
}

void markAsActionSwitch(QAbstractButton *button)
{
    button->setProperty(actionSwitchProperty, true);
    install();
}

void markAsNotice(QWidget *widget)
{
    widget->setProperty(noticeProperty, true);
    install();
}

void setEnabledKeepingFocus(QWidget *control, bool enabled, QWidget *holder)
{
    constexpr char parked[] = "tarselFocusParked";
    if (!enabled && control->isEnabled() && control->hasFocus()) {
        holder->setFocus(Qt::OtherFocusReason);
        control->setProperty(parked, true);
    }
    control->setEnabled(enabled);
    if (enabled && control->property(parked).toBool()) {
        control->setProperty(parked, QVariant());
        if (holder->hasFocus())
            control->setFocus(Qt::OtherFocusReason);
    }
}

void onToggled(QAbstractButton *button, QObject *context, std::function<bool()> current,
               std::function<void(bool)> act)
{
    QObject::connect(button, &QAbstractButton::toggled, context,
                     [current = std::move(current), act = std::move(act)](bool on) {
                         if (current && current() == on)
                             return;
                         act(on);
                     });
}

void onPicked(QButtonGroup *group, QObject *context, std::function<void(int)> act)
{
    QObject::connect(group, &QButtonGroup::idToggled, context, [act = std::move(act)](int id, bool checked) {
        if (checked)
            act(id);
    });
}

} // namespace TarselMac::AccessibleControls
