/*
 * Marks an object with a dynamic property and gives Qt's accessibility layer an empty, invisible
 * interface for every widget that carries the mark or sits below a marked ancestor in its window.
 * setHidden writes the mark and then drops the cached interfaces of the whole subtree, so the next
 * query goes through the factory, which decides by isHidden.
 */
#include "GlassIntroKit/Launch/AccessibilityHiding.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace GlassIntroKit {

namespace {

constexpr const char *hiddenProperty = "glassIntroAccessibilityHidden";

class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget)
        : QAccessibleWidget(widget)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

QAccessibleInterface *hidingFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && AccessibilityHiding::isHidden(widget))
        return new HiddenAccessible(widget);
    return nullptr;
}

void resetCachedInterfaces(QObject *object)
{
    // Interfaces are cached per object: drop them so the next query asks the factories again.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
    for (QObject *child : object->children())
        resetCachedInterfaces(child);
}

} // namespace

void AccessibilityHiding::setHidden(QObject *object, bool hidden)
{
    // The static initialiser runs on the first call, so the factory is in place before any object
    // is marked.
    static const bool installed = [] {
        QAccessible::installFactory(hidingFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // An object that was never marked reads as false, so showing it again costs no walk over its
    // children.
    if (!object || object->property(hiddenProperty).toBool() == hidden)
        return;
    object->setProperty(hiddenProperty, hidden);
    resetCachedInterfaces(object);
}

bool AccessibilityHiding::isHidden(const QObject *object)
{
    // The window is still tested, but nothing above it: a dialog whose parent is a hidden widget
    // stays readable unless it is marked itself.
    for (const QObject *o = object; o; o = o->parent()) {
        if (o->property(hiddenProperty).toBool())
            return true;
        if (o->isWidgetType() && static_cast<const QWidget *>(o)->isWindow())
            break;
    }
    return false;
}

} // namespace GlassIntroKit
