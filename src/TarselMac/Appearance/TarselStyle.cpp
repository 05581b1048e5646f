#include "TarselMac/Appearance/TarselStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace TarselMac {

// The desktop's own style (Fusion where the desktop names none, as under most Linux desktops with Qt 6.4).
TarselStyle::TarselStyle() = default;

void TarselStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    // Only over Fusion, and only where the window is dark: in the light appearance its frame stands out,
    // and another desktop style draws its own.
    if (!indicator || baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 ||
        option->palette.color(QPalette::Window).lightness() >= 128)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, element == PE_IndicatorRadioButton);
    painter->setBrush(Qt::NoBrush);
    // The palette's secondary ink: as far from the dark ground as a control's edge must stand (3:1).
    QColor edge = option->palette.color(QPalette::PlaceholderText);
    if (!(option->state & State_Enabled))
        edge.setAlphaF(0.5);
    painter->setPen(QPen(edge, 1));
    const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_IndicatorRadioButton)
        painter->drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    else
        painter->drawRoundedRect(frame, 1, 1);
    painter->restore();
}

void TarselStyle::install()
{
    QApplication::setStyle(new TarselStyle);
}

} // namespace TarselMac
