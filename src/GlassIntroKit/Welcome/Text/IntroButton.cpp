/*
 * Paints a push button as a capsule with white text and lets Return and Enter press it. The
 * constructor makes both shortcuts but leaves them off; setDefaultAction() switches the pair, and
 * an activation goes through click(), so listeners hear it as they hear a mouse click. Each paint
 * reads the enabled and pressed states afresh and picks one of two looks by the flag given at
 * construction.
 */
#include "GlassIntroKit/Welcome/Text/IntroButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace GlassIntroKit {

IntroButton::IntroButton(const QString &label, bool reducesTransparency, QWidget *parent)
    : QPushButton(label, parent)
    , m_reducesTransparency(reducesTransparency)
    , m_return(new QShortcut(QKeySequence(Qt::Key_Return), this))
    , m_enter(new QShortcut(QKeySequence(Qt::Key_Enter), this))
{
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    for (QShortcut *shortcut : {m_return, m_enter}) {
        // Window context lets the keys work while another widget of the same window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (isEnabled())
                click();
        });
    }
}

void IntroButton::setDefaultAction(bool on)
{
    m_return->setEnabled(on);
    m_enter->setEnabled(on);
}

bool IntroButton::isDefaultAction() const
{
    // Both shortcuts are switched together, so one answers for the pair.
    return m_return->isEnabled();
}

QSize IntroButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A label 100 pixels wide gives 144, raised to 160; one 130 wide gives 174.
    return QSize(std::max(minimumWidth, metrics.horizontalAdvance(text()) + 2 * 22),
                 metrics.height() + 2 * 11);
}

void IntroButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // Half a pixel in on each side, the one-pixel outline stays within the widget instead of being
    // cut at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const bool pressed = isDown();
    if (m_reducesTransparency) {
        painter.fillPath(capsule, pressed ? QColor(18, 88, 200) : QColor(28, 108, 232));
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1.0));
        painter.drawPath(capsule);
    } else {
        QLinearGradient sheen(r.topLeft(), r.bottomLeft());
        sheen.setColorAt(0, QColor(255, 255, 255, pressed ? 110 : 80));
        sheen.setColorAt(1, QColor(255, 255, 255, pressed ? 70 : 40));
        painter.fillPath(capsule, sheen);
        painter.setPen(QPen(QColor(255, 255, 255, 110), 1.0));
        painter.drawPath(capsule);
    }
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace GlassIntroKit

#include "moc_IntroButton.cpp"
