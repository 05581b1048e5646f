#include "TarselMac/Accessibility/AccessibleNotice.h"

#include "TarselMac/Accessibility/AccessibleControls.h"

#include <QAccessible>

namespace TarselMac {

AccessibleNotice::AccessibleNotice(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accessible-notice"));
    AccessibleControls::markAsNotice(this);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Too small to be seen or to take a click. Hidden until it has something to say: a screen reader
    // announces a notification that shows, and one with no words read out as just "notification".
    setGeometry(0, 0, 1, 1);
    hide();
}

void AccessibleNotice::say(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    m_said = text;
    setAccessibleName(text);
    // A screen reader speaks a notification as it appears (it reads only what shows); each new one appears
    // anew, the same words too.
    if (isHidden()) {
        show();
    } else {
        QAccessibleEvent appeared(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&appeared);
    }
    Q_EMIT announced(text);
}

} // namespace TarselMac

#include "moc_AccessibleNotice.cpp"
