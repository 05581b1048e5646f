/*
 * Draws the background of a clickable row and fixes its font weight and ink at construction, from
 * a flag that has no setter, so showing another selection state takes a new row. The content comes
 * from the layout set on the row.
 */
#include "TarselMac/Sidebar/SidebarRow.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QLayout>
#include <QPainter>

namespace TarselMac {

SidebarRow::SidebarRow(bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_selected(selected)
{
    setCursor(Qt::PointingHandCursor);
    setProperty("selected", selected);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 13.0 / 13.0);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    setFont(font);
    ViewInk::setInk(this, selected ? palette().color(QPalette::WindowText)
                                   : TarselAppearance::secondaryInk().resolve(parent));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarRow::sizeHint() const
{
    // The vertical policy is Fixed, so the height given here is the height the row gets in a
    // layout.
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TarselAppearance::selection().resolve(this));
    // The inset turns a 200 by 28 row into a 192 by 26 shape.
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
}

} // namespace TarselMac

#include "moc_SidebarRow.cpp"
