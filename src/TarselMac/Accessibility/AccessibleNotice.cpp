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
    // Shown, as a screen reader reads only what shows, but too small to be seen or to take a click.
    setGeometry(0, 0, 1, 1);
}

void AccessibleNotice::say(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    m_said = text;
    setAccessibleName(text);
    // A screen reader speaks a notification as it appears; each new one appears anew, the same words too.
    QAccessibleEvent appeared(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&appeared);
    Q_EMIT announced(text);
}

} // namespace TarselMac

#include "moc_AccessibleNotice.cpp"
