/*
 * Sizes itself once from its label and then paints a capsule with the text at an opacity set from
 * outside. The modifier sets the fade when the offer changes, the overlay sets it on each frame,
 * and a changed value schedules a repaint.
 */
#include "GlassIntroKit/Launch/IntroSkipButton.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace GlassIntroKit {

IntroSkipButton::IntroSkipButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent)
{
    setObjectName(QStringLiteral("glassIntroSkipButton"));
    setAccessibleName(label);
    setAccessibleDescription(
        QCoreApplication::translate("GlassIntroKit", "Skips the welcome and opens the app."));
    setCursor(Qt::PointingHandCursor);
    // Clicking the button leaves the keyboard focus where the host had it.
    setFocusPolicy(Qt::NoFocus);
    const QFontMetrics metrics(font());
    // The size is fixed from the font in use now: a label 30 wide in a font 16 high gives 62 by
    // 30.
    setFixedSize(metrics.horizontalAdvance(label) + 2 * (12 + 4), metrics.height() + 14);
}

void IntroSkipButton::setReducesTransparency(bool reduces)
{
    m_reducesTransparency = reduces;
    update();
}

void IntroSkipButton::setFade(double opacity)
{
    if (opacity == m_fade)
        return;
    m_fade = opacity;
    update();
}

void IntroSkipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_fade);
    // Half a pixel of inset keeps the one-wide border inside the widget, and a radius of half the
    // height rounds the ends fully.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const bool pressed = isDown();
    if (m_reducesTransparency) {
        painter.fillPath(capsule, pressed ? QColor(70, 70, 74) : QColor(44, 44, 48));
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1.0));
        painter.drawPath(capsule);
    } else {
        painter.fillPath(capsule, pressed ? QColor(255, 255, 255, 70) : QColor(30, 30, 34, 120));
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1.0));
        painter.drawPath(capsule);
    }
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace GlassIntroKit

#include "moc_IntroSkipButton.cpp"
