#include "TarselMac/Accessibility/WindowUndoKey.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace TarselMac {

namespace {

// Whether the widget is a text field that has nothing of its own to undo (false for anything else).
bool emptyHandedText(QWidget *widget)
{
    if (auto *combo = qobject_cast<QComboBox *>(widget); combo && combo->lineEdit())
        widget = combo->lineEdit();
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->isReadOnly() || !line->isUndoAvailable();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return plain->isReadOnly() || !plain->document()->isUndoAvailable();
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        return rich->isReadOnly() || !rich->document()->isUndoAvailable();
    return false;
}

} // namespace

WindowUndoKey::WindowUndoKey(QWidget *member)
    : QObject(member)
    , m_member(member)
{
    // The field is asked before any shortcut of its window: only the application sees that question first.
    qApp->installEventFilter(this);
}

WindowUndoKey::~WindowUndoKey()
{
    qApp->removeEventFilter(this);
}

bool WindowUndoKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride || !m_member)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!key->matches(QKeySequence::Undo))
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_member->window() || !emptyHandedText(widget))
        return false;
    // Left unclaimed: the window's shortcut for the key runs, where it has one.
    key->ignore();
    return true;
}

} // namespace TarselMac

#include "moc_WindowUndoKey.cpp"
