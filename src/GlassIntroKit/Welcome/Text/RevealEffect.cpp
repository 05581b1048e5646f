/*
 * Paints a widget faded, blurred and shifted by what its reveal gives for the clock's present
 * time. setRevealed() starts a change and asks the clock for frames; each frame schedules a
 * repaint, and the request is withdrawn once the reveal has stopped moving.
 */
#include "GlassIntroKit/Welcome/Text/RevealEffect.h"

#include "GlassIntroKit/Glass/BoxBlur.h"
#include "GlassIntroKit/Motion/IntroClock.h"

#include <QPainter>

namespace GlassIntroKit {

RevealEffect::RevealEffect(IntroClock *clock, int order, double delay, QObject *parent)
    : QGraphicsEffect(parent)
    , m_clock(clock)
    , m_reveal(order, delay)
{
    connect(clock, &IntroClock::frame, this, &RevealEffect::onFrame);
}

RevealEffect::~RevealEffect()
{
    if (m_clock)
        m_clock->requestFrames(this, false);
}

void RevealEffect::setRevealed(bool revealed, bool reducesMotion)
{
    if (!m_clock)
        return;
    if (m_reveal.setRevealed(revealed, reducesMotion, m_clock->now()))
        m_clock->requestFrames(this, true);
    // Repaints even when no animation was started, so that a change made at once still shows.
    update();
}

void RevealEffect::onFrame(double now)
{
    update();
    if (!m_reveal.isAnimating(now) && m_clock)
        m_clock->requestFrames(this, false);
}

QRectF RevealEffect::boundingRectFor(const QRectF &rect) const
{
    // Room for the blur's spread and for the rise from below.
    const double spread = 3 * WelcomeReveal::hiddenBlur;
    return rect.adjusted(-spread, -spread, spread, spread + WelcomeReveal::hiddenOffset);
}

void RevealEffect::draw(QPainter *painter)
{
    const double now = m_clock ? m_clock->now() : 0;
    const double opacity = m_reveal.opacity(now);
    if (opacity <= 0)
        return;
    // At full opacity the source is drawn directly, without the pixmap copy and the blur.
    if (opacity >= 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source =
        sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    QImage image = source.toImage();
    const double ratio = source.devicePixelRatio();
    // The pixmap is in device pixels, so the blur is scaled to them: 4 at a ratio of 2 becomes 8.
    BoxBlur::blur(image, m_reveal.blur(now) * ratio);
    painter->save();
    // The pixmap and its offset are already in device coordinates; the painter's transform would
    // move them a second time.
    painter->setWorldTransform(QTransform());
    painter->setOpacity(painter->opacity() * opacity);
    image.setDevicePixelRatio(1);
    painter->drawImage(QPointF(offset) + QPointF(0, m_reveal.offset(now) * ratio), image);
    painter->restore();
}

} // namespace GlassIntroKit

#include "moc_RevealEffect.cpp"
