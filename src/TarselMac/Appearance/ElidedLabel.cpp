/*
 * Draws a label's text as one line shortened to the present width, while text() keeps the whole
 * string. paintEvent() asks shownText() afresh each time and nothing is cached, so a resize or a
 * new text needs no bookkeeping.
 */
#include "TarselMac/Appearance/ElidedLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

namespace TarselMac {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
    // Any width will do: what does not fit ends in "…".
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Only the first line shows; a line break would otherwise draw as a box or a second line.
    QString line = text();
    // The cut comes before the measuring, so "Copy\nfiles" becomes "Copy…" and counts as elided
    // even where there is ample width.
    const qsizetype breakAt = line.indexOf(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]")));
    if (breakAt >= 0)
        line = line.left(breakAt) + QChar(0x2026);
    if (fontMetrics().horizontalAdvance(line) <= area.width())
        return line;
    return fontMetrics().elidedText(line, m_elideMode, area.width());
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    // A repaint is enough, since the minimum size does not depend on the mode.
    update();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    // The smaller of the two wins, so a very short text does not claim the room of an ellipsis.
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(QChar(0x2026)) + 2 * margin()),
            hint.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          option.palette, isEnabled(), shownText(), foregroundRole());
}

} // namespace TarselMac

#include "moc_ElidedLabel.cpp"
