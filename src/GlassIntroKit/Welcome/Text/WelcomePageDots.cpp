/*
 * Lays out and paints a row of capsules, each with its own reveal but all read against one clock.
 * The current index and the count are fixed at construction, so the layout never changes; only the
 * reveals move. setRevealed() starts them and asks for frames, each frame repaints the whole row,
 * and the request ends when no dot is still animating.
 */
#include "GlassIntroKit/Welcome/Text/WelcomePageDots.h"

#include "GlassIntroKit/Glass/BoxBlur.h"
#include "GlassIntroKit/Motion/IntroClock.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace GlassIntroKit {

WelcomePageDots::WelcomePageDots(IntroClock *clock, int current, int count, bool reducesMotion,
                                 QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_current(current)
    , m_count(std::max(count, 0))
    , m_reducesMotion(reducesMotion)
{
    for (int i = 0; i < m_count; ++i)
        m_reveals.append(WelcomeReveal(0, dotDelay * i));
    // The index counts from 0 and the spoken page from 1.
    setAccessibleName(
        QCoreApplication::translate("GlassIntroKit", "Page %1 of %2").arg(current + 1).arg(count));
    setAttribute(Qt::WA_TranslucentBackground);
    // sizeHint() reads the current index and the count, which the initialisers have already set.
    setFixedSize(sizeHint());
    connect(clock, &IntroClock::frame, this, &WelcomePageDots::onFrame);
}

WelcomePageDots::~WelcomePageDots()
{
    if (m_clock)
        m_clock->requestFrames(this, false);
}

QSize WelcomePageDots::sizeHint() const
{
    // Without this case an empty row would be -6 wide, from its count of gaps being -1.
    if (m_count == 0)
        return QSize(0, int(dotSize));
    const bool hasCurrent = m_current >= 0 && m_current < m_count;
    // Four dots with one current: 24 + 12 + 18 = 54. An index outside the row leaves every dot
    // narrow.
    const double width =
        dotSize * m_count + (hasCurrent ? currentWidth - dotSize : 0) + spacing * (m_count - 1);
    return QSize(int(std::ceil(width)), int(dotSize));
}

QRectF WelcomePageDots::dotRect(int index) const
{
    double x = 0;
    // With page 1 current, dot 2 starts at 12 + 24 = 36.
    for (int i = 0; i < index; ++i)
        x += (i == m_current ? currentWidth : dotSize) + spacing;
    return QRectF(x, 0, index == m_current ? currentWidth : dotSize, dotSize);
}

double WelcomePageDots::dotOpacity(int index) const
{
    return index == m_current ? 0.95 : (index < m_current ? 0.5 : 0.25);
}

void WelcomePageDots::setRevealed(bool revealed)
{
    if (!m_clock)
        return;
    bool moving = false;
    // The call stands before the || so that every dot is switched; the other way round, the first
    // moving dot would keep the rest from being told.
    for (WelcomeReveal &reveal : m_reveals)
        moving = reveal.setRevealed(revealed, m_reducesMotion, m_clock->now()) || moving;
    if (moving)
        m_clock->requestFrames(this, true);
    update();
}

void WelcomePageDots::onFrame(double now)
{
    update();
    bool moving = false;
    for (const WelcomeReveal &reveal : m_reveals)
        moving = moving || reveal.isAnimating(now);
    if (!moving && m_clock)
        m_clock->requestFrames(this, false);
}

void WelcomePageDots::paintEvent(QPaintEvent *)
{
    const double now = m_clock ? m_clock->now() : 0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_count; ++i) {
        const WelcomeReveal &reveal = m_reveals[i];
        const double opacity = reveal.opacity(now);
        if (opacity <= 0)
            continue;
        const QRectF r = dotRect(i).translated(0, reveal.offset(now));
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        // The resting opacity goes into the colour and the reveal's into the painter, so they
        // multiply: 0.5 halfway through a fade at 0.5 shows 0.25.
        const QColor fill = QColor::fromRgbF(1, 1, 1, float(dotOpacity(i)));
        painter.save();
        painter.setOpacity(opacity);
        const double blur = reveal.blur(now);
        if (blur > 0.01) {
            // A soft dot: drawn into its own layer and blurred.
            const double ratio = devicePixelRatioF();
            const double pad = 3 * blur;
            // Padding of three deviations on each side holds the blur's spread: a 6-point dot with
            // blur 2 at ratio 2 needs (6 + 12) × 2 = 36 pixels a side.
            QImage layer(QSizeF((r.width() + 2 * pad) * ratio, (r.height() + 2 * pad) * ratio).toSize(),
                         QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter p(&layer);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(ratio, ratio);
                // Puts the dot's corner at (pad, pad) in points, wherever it lies in the row.
                p.translate(pad - r.left(), pad - r.top());
                p.fillPath(capsule, fill);
            }
            BoxBlur::blur(layer, blur * ratio);
            // Set only after the blur, which works in pixels; from here the layer is placed and
            // sized in points.
            layer.setDevicePixelRatio(ratio);
            painter.drawImage(QPointF(r.left() - pad, r.top() - pad), layer);
        } else {
            painter.fillPath(capsule, fill);
        }
        painter.restore();
    }
}

} // namespace GlassIntroKit

#include "moc_WelcomePageDots.cpp"
