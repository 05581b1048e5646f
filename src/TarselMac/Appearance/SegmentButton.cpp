/*
 * Paints one segment of a picker as a checkable push button whose shape depends on its place in
 * the row. outline() supplies the shape for the face, the border and the focus ring, and colours
 * come from the palette at each paint, so an appearance switch needs no extra state.
 */
#include "TarselMac/Appearance/SegmentButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace TarselMac {

namespace {

constexpr qreal radius = 6.0;
constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 5;

// A rectangle rounded only on the picker's outer ends, so adjacent segments join into one control.
QPainterPath outline(const QRectF &rect, SegmentButton::Edge edge)
{
    const bool roundLeft = edge == SegmentButton::Edge::only || edge == SegmentButton::Edge::first;
    const bool roundRight = edge == SegmentButton::Edge::only || edge == SegmentButton::Edge::last;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    if (roundLeft && roundRight)
        return path;
    // Squares off an inner end by laying a plain rectangle over that half. A first segment keeps
    // its left corners round and gets a square right half; a middle one is covered on both halves.
    QPainterPath square;
    if (!roundLeft)
        square.addRect(QRectF(rect.left(), rect.top(), rect.width() / 2, rect.height()));
    if (!roundRight)
        square.addRect(QRectF(rect.center().x(), rect.top(), rect.width() / 2, rect.height()));
    // Merged into a single contour, or the border pen would also trace the edges where the shapes
    // overlap.
    return path.united(square).simplified();
}

} // namespace

SegmentButton::SegmentButton(const QString &title, Edge edge, QWidget *parent)
    : QPushButton(title, parent)
    , m_edge(edge)
{
    setCheckable(true);
    // Checking one segment unchecks its siblings, so the segments of a picker need a parent that
    // they share.
    setAutoExclusive(true);
    setAttribute(Qt::WA_Hover);
}

QSize SegmentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const bool chosen = isChecked();
    // Half a pixel in, so the 1-pixel border lies on whole pixels and is not clipped at the
    // widget's edge.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = outline(face, m_edge);

    QColor fill = chosen ? colours.color(QPalette::Highlight) : colours.color(QPalette::Button);
    // Disabled wins over pressed, and pressed over hovered. For hover, a factor of 130 brightens
    // on a dark window, while 97, being below 100, slightly darkens on a light one.
    if (!isEnabled())
        fill.setAlphaF(0.5);
    else if (isDown())
        fill = fill.darker(115);
    else if (underMouse() && !chosen)
        fill = fill.lighter(colours.color(QPalette::Window).lightness() < 128 ? 130 : 97);
    painter.fillPath(path, fill);
    // A chosen segment's border uses the fill as adjusted above, so it blends in when pressed or
    // disabled.
    painter.setPen(QPen(chosen ? fill : colours.color(QPalette::Mid), 1.0));
    painter.drawPath(path);

    if (hasFocus()) {
        QColor ring = colours.color(QPalette::Highlight);
        ring.setAlphaF(chosen ? 0.9 : 0.6);
        // On a chosen segment the face is already the highlight colour, so the ring takes the text
        // colour to stand out.
        painter.setPen(QPen(chosen ? colours.color(QPalette::HighlightedText) : ring, 1.5));
        painter.drawPath(outline(face.adjusted(1.5, 1.5, -1.5, -1.5), m_edge));
    }

    painter.setPen(!isEnabled() ? colours.color(QPalette::Disabled, QPalette::ButtonText)
                   : chosen     ? colours.color(QPalette::HighlightedText)
                                : colours.color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace TarselMac

#include "moc_SegmentButton.cpp"
