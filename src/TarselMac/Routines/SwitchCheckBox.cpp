/*
 * Paints a check box as a sliding switch while QCheckBox keeps the state, the keyboard handling
 * and the signals. The size hint, the hit area and the painting share one geometry, so a change to
 * the track's constants reaches all three through the widget's size.
 */
#include "TarselMac/Routines/SwitchCheckBox.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QPainter>
#include <QPainterPath>

namespace TarselMac {

namespace {
constexpr int trackWidth = 34;
constexpr int trackHeight = 20;
constexpr int knobInset = 2;
} // namespace

SwitchCheckBox::SwitchCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchCheckBox::sizeHint() const
{
    // The 4 extra pixels leave 2 on either side of the track, where the focus ring is drawn.
    return {trackWidth + 4, trackHeight + 4};
}

bool SwitchCheckBox::hitButton(const QPoint &position) const
{
    // The style's own hit area follows a standard indicator and label, which are not what is
    // painted here.
    return rect().contains(position);
}

void SwitchCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(2, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const bool on = isChecked();
    QColor fill = on ? TarselAppearance::accent().resolve(this) : palette().color(QPalette::Mid);
    if (!isEnabled())
        fill.setAlphaF(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const qreal knob = trackHeight - 2 * knobInset;
    // The knob is 20 - 2 * 2 = 16 wide, so its left edge is at 36 - 2 - 16 = 18 when on and at 2 +
    // 2 = 4 when off.
    const qreal x = on ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + knobInset, knob, knob));
    if (hasFocus()) {
        QPen ring(TarselAppearance::accent().resolve(this), 1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2.0 + 1.5,
                                trackHeight / 2.0 + 1.5);
    }
}

} // namespace TarselMac

#include "moc_SwitchCheckBox.cpp"
