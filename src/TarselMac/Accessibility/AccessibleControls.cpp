#include "TarselMac/Accessibility/AccessibleControls.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QMouseEvent>
#include <QWidget>

namespace TarselMac::AccessibleControls {

namespace {

constexpr char buttonProperty[] = "tarselAccessibleButton";
constexpr char groupProperty[] = "tarselAccessibleGroup";
constexpr char dialogProperty[] = "tarselAccessibleDialog";
constexpr char oneItemProperty[] = "tarselAccessibleOneItem";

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

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(groupProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    if (object->property(oneItemProperty).toBool())
        return new OneItem(static_cast<QWidget *>(object));
    if (object->property(dialogProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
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
