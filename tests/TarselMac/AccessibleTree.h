#pragma once

// What a screen reader reads of a window: its accessible tree walked as assistive tools walk it
// (QAccessible, which AT-SPI serves on Linux). A control a person uses must have a control's role and a name
// a screen reader can speak.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCursor>
#include <QStringList>
#include <QWidget>

#include <ostream>

// A list of problems reads as its lines in a failure message.
inline void PrintTo(const QStringList &lines, std::ostream *out)
{
    *out << '[' << lines.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace AccessibleTree {

inline bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

inline QString describe(QAccessibleInterface *node)
{
    QString what = QString::number(int(node->role()), 16);
    if (QObject *object = node->object())
        what += u' ' + QString::fromLatin1(object->metaObject()->className()) + u" \"" +
                object->objectName() + u'"';
    return what;
}

// Names that say nothing to a listener.
inline bool meaningless(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || trimmed == QLatin1String("Title");
}

// One line per problem: a shown control without a name, or a widget a person clicks (it shows a pointing
// hand) that assistive tools see as no control at all.
inline QStringList problems(QWidget *root)
{
    QStringList found;
    const auto walk = [&found](const auto &self, QAccessibleInterface *node, int depth) -> void {
        if (!node || !node->isValid() || depth > 60)
            return;
        const QAccessible::State state = node->state();
        if (state.invisible || state.offscreen)
            return;
        auto *widget = qobject_cast<QWidget *>(node->object());
        if (widget && !widget->isVisible())
            return;
        const QAccessible::Role role = node->role();
        const bool unnamed = meaningless(node->text(QAccessible::Name));
        if (isControl(role) && unnamed)
            found << u"unnamed control: " + describe(node);
        // A choice named by what it shows ("Scout") says nothing of what it chooses ("Teammate").
        if (role == QAccessible::ComboBox && !unnamed &&
            node->text(QAccessible::Name) == node->text(QAccessible::Value))
            found << u"named by its value: " + describe(node) + u" \"" + node->text(QAccessible::Name) + u'"';
        // A Tab stop a screen reader has nothing to say about: one without a name, or without a role.
        // A widget is a Tab stop when Tab reaches it itself, not through the control it hands the focus to.
        const bool tabStop =
            widget ? (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() : state.focusable;
        if (!(isControl(role) && unnamed) && tabStop &&
            (role == QAccessible::NoRole ||
             (unnamed && role != QAccessible::Window && role != QAccessible::Dialog)))
            found << u"focusable without a name and role: " + describe(node);
        if (widget && !isControl(role) && widget->testAttribute(Qt::WA_SetCursor) &&
            widget->cursor().shape() == Qt::PointingHandCursor)
            found << u"clickable but not a control: " + describe(node);
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1);
    };
    walk(walk, QAccessible::queryAccessibleInterface(root), 0);
    return found;
}

// The shown controls' names, in tree order (for readable failure messages and checks of one name).
inline QStringList controlNames(QWidget *root)
{
    QStringList names;
    const auto walk = [&names](const auto &self, QAccessibleInterface *node, int depth) -> void {
        if (!node || !node->isValid() || depth > 60 || node->state().invisible)
            return;
        if (auto *widget = qobject_cast<QWidget *>(node->object()); widget && !widget->isVisible())
            return;
        if (isControl(node->role()))
            names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1);
    };
    walk(walk, QAccessible::queryAccessibleInterface(root), 0);
    return names;
}

// The accessible node of a widget's subtree with that role and name, or none.
inline QAccessibleInterface *find(QWidget *root, QAccessible::Role role, const QString &name)
{
    QAccessibleInterface *result = nullptr;
    const auto walk = [&](const auto &self, QAccessibleInterface *node, int depth) -> void {
        if (!node || result || depth > 60)
            return;
        if (node->role() == role && node->text(QAccessible::Name) == name) {
            result = node;
            return;
        }
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1);
    };
    walk(walk, QAccessible::queryAccessibleInterface(root), 0);
    return result;
}

// Runs a control's accessible action as a screen reader does; false when the control does not offer it.
inline bool act(QWidget *control, const QString &action)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// A check box's, switch's or segment's toggle action: it sets the state without a click.
inline bool toggle(QWidget *control)
{
    return act(control, QAccessibleActionInterface::toggleAction());
}

} // namespace AccessibleTree
