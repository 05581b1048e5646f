/*
 * Draws the small pieces that conversation views are put together from: a spinner, a rounded box,
 * a symbol button, and helpers that lay out or label a row. The box and the button paint through
 * the same function, so one Look appears alike in both. Their setters only store a value and ask
 * for a repaint; adaptive colours are resolved against the widget while it paints. The spinner's
 * animation runs between its show and hide events.
 */
#include "TarselMac/Conversation/ConversationParts.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace TarselMac {

using TarselMacCore::StatusIndicator;

ConversationDelay defaultConversationDelay()
{
    // Passing the context to singleShot is what drops the action once that object is destroyed, so
    // an action may use the context without a check of its own.
    return [](std::chrono::milliseconds delay, QObject *context, std::function<void()> action) {
        QTimer::singleShot(delay, context, std::move(action));
    };
}

// ---- ActivitySpinner ----------------------------------------------------------------------------------

ActivitySpinner::ActivitySpinner(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("In progress"));
    // One turn takes 900 ms at an even pace, so after 225 ms the angle is 90. The end value 360
    // draws the same as 0, which makes the endless loop run on without a jump. Nothing moves until
    // showEvent starts it.
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toDouble();
        update();
    });
}

QSize ActivitySpinner::sizeHint() const
{
    return {m_side, m_side};
}

// The animation runs only while the spinner is shown, so a hidden one causes no timer ticks or
// repaints. Starting again after a stop begins at angle 0.
void ActivitySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void ActivitySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

void ActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the side but at least 1.5: a side of 16 gives 2, a side of 10
    // would give 1.25 and is raised. Insetting the ring by a whole stroke keeps its outer edge
    // inside the widget, since half the stroke lies outside the path.
    const double pen = std::max(1.5, m_side / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = ViewInk::hierarchical(this, ViewInk::Level::quinary);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(TarselAppearance::secondaryInk().resolve(this), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // minus sign makes the arc travel clockwise: at 90 it starts at -1440, which is six o'clock.
    // Its length stays at 100 degrees.
    painter.drawArc(ring, int(-m_angle * 16), 100 * 16);
}

// ---- RoundedBox ---------------------------------------------------------------------------------------

RoundedBox::RoundedBox(Look look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
}

void RoundedBox::setLook(Look look)
{
    m_look = look;
    update();
}

namespace {

void paintBox(QPainter &painter, const QWidget *widget, QRectF area, const RoundedBox::Look &look)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the outline's width. With a
    // width of 1 the inset is 0.5 and the whole line falls inside the area.
    const double inset = look.outline ? look.outlineWidth / 2 : 0;
    QPainterPath shape;
    shape.addRoundedRect(area.adjusted(inset, inset, -inset, -inset), look.radius, look.radius);
    // An adaptive fill wins over a fixed one; with neither, the inside is left unpainted.
    if (look.fill)
        painter.fillPath(shape, look.fill->resolve(widget));
    else if (look.fixedFill.isValid())
        painter.fillPath(shape, look.fixedFill);
    if (look.outline) {
        QColor edge = look.outline->resolve(widget);
        // The opacity scales the colour's own alpha instead of replacing it: an alpha of 0.5 with
        // an opacity of 0.4 gives 0.2.
        edge.setAlphaF(edge.alphaF() * look.outlineOpacity);
        painter.setPen(QPen(edge, look.outlineWidth));
        painter.drawPath(shape);
    }
}

} // namespace

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, this, rect(), m_look);
}

// ---- SymbolButton -------------------------------------------------------------------------------------

SymbolButton::SymbolButton(QString symbol, QSize frame, int symbolSide, QWidget *parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_frame(frame)
    , m_symbolSide(symbolSide)
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click on the button; keyPressEvent then lets the
    // keyboard press it.
    setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::setSymbol(QString symbol)
{
    m_symbol = std::move(symbol);
    update();
}

// A fixed colour takes precedence over the adaptive one, and with neither the palette's window
// text is used. The pointer is kept, not the colour, so what it points to must outlive its use
// here.
void SymbolButton::setInk(const AdaptiveColor *ink, std::optional<QColor> fixed)
{
    m_ink = ink;
    m_fixedInk = fixed;
    update();
}

void SymbolButton::setBox(std::optional<RoundedBox::Look> box)
{
    m_box = box;
    update();
}

void SymbolButton::setEnabledLook(bool enabled)
{
    setEnabled(enabled);
    update();
}

// Mouse, keyboard and direct calls all meet here. Qt holds input events back from a disabled
// widget, but a direct call needs this check.
void SymbolButton::click()
{
    if (isEnabled())
        Q_EMIT clicked();
}

void SymbolButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The press counts on release and only inside the button, so dragging off before letting go
    // cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void SymbolButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        click();
    else
        QWidget::keyPressEvent(event);
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Set before anything is drawn, so that the box and the symbol are dimmed together.
    if (!isEnabled())
        painter.setOpacity(0.4);
    if (m_box)
        paintBox(painter, this, rect(), *m_box);
    const QColor ink = m_fixedInk ? *m_fixedInk
                       : m_ink    ? m_ink->resolve(this)
                                  : palette().color(QPalette::WindowText);
    const QPixmap symbol = SymbolRegistry::tintedPixmap(m_symbol, ink, m_symbolSide, devicePixelRatioF());
    // Centres the symbol: a frame 28 wide with a symbol of 16 puts it at 6. Dividing by 2.0 keeps
    // the half pixel of an odd difference.
    const QPointF at((width() - m_symbolSide) / 2.0, (height() - m_symbolSide) / 2.0);
    painter.drawPixmap(at, symbol);
}

// ---- Helpers ------------------------------------------------------------------------------------------

namespace ConversationParts {

// The content has the only stretch factor, so it takes the width first, up to its maximum, and the
// two spacers share the rest. With no margins, 1000 pixels and a maximum of 688 leave 156 on each
// side. The strip becomes the content's parent, so hiding the strip hides both.
QWidget *centred(QWidget *content, int maximumWidth, QMargins margins, QWidget *parent)
{
    auto *strip = new QWidget(parent);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    content->setParent(strip);
    content->setMaximumWidth(maximumWidth);
    layout->addStretch(0);
    layout->addWidget(content, 1);
    layout->addStretch(0);
    return strip;
}

QWidget *indicator(StatusIndicator kind, int side, QWidget *parent)
{
    switch (kind) {
    case StatusIndicator::spinner:
        return new ActivitySpinner(side, parent);
    case StatusIndicator::success: {
        QLabel *label = ViewInk::symbolLabel(QStringLiteral("checkmark.circle.fill"),
                                             QColor(0x34, 0xC7, 0x59), side, parent);
        return label;
    }
    case StatusIndicator::warning:
        return ViewInk::symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                    QColor::fromRgba(ViewInk::systemOrange), side, parent);
    case StatusIndicator::question:
        return ViewInk::symbolLabel(QStringLiteral("questionmark.circle.fill"),
                                    QColor::fromRgba(ViewInk::systemOrange), side, parent);
    case StatusIndicator::failure:
        return ViewInk::symbolLabel(QStringLiteral("exclamationmark.circle.fill"),
                                    QColor::fromRgba(ViewInk::systemOrange), side, parent);
    // Leaves the switch for the return below it, which also gives a value outside the enum a
    // symbol, so the function has a widget to return on every path.
    case StatusIndicator::retry:
        break;
    }
    return ViewInk::symbolLabel(QStringLiteral("arrow.clockwise.circle.fill"),
                                QColor::fromRgba(ViewInk::systemOrange), side, parent);
}

QLabel *statusText(const QString &text, bool fullHeight, QWidget *parent, const QString &objectName)
{
    QLabel *label = ViewInk::styledLabel(text, TextStyle::caption, parent, objectName);
    // Wrapping lets a long sentence grow downwards; without it the text does not break to fit the
    // width.
    label->setWordWrap(fullHeight);
    ViewInk::setInk(label, ViewInk::hierarchical(parent, ViewInk::Level::secondary));
    return label;
}

} // namespace ConversationParts

} // namespace TarselMac

#include "moc_ConversationParts.cpp"
