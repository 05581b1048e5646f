/*
 * Paints one flat rectangle behind a content widget that fills it, looking the panel colour up at
 * each paint, so a new appearance or transparency setting needs only a repaint.
 */
#include "TarselMac/Appearance/TarselGlassPanel.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QPainter>
#include <QVBoxLayout>

namespace TarselMac {

TarselGlassPanel::TarselGlassPanel(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    setObjectName(QStringLiteral("tarselGlassPanel"));
    setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout makes the panel the content's parent, so both are deleted together.
    if (content)
        layout->addWidget(content);
}

void TarselGlassPanel::setReduceTransparency(bool reduce)
{
    if (m_reduceTransparency == reduce)
        return;
    m_reduceTransparency = reduce;
    update();
}

void TarselGlassPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor color = TarselAppearance::panel().resolve(this);
    // The resolved colour is opaque; at 0.72, 28% of what lies beneath shows.
    if (!m_reduceTransparency)
        color.setAlphaF(glassOpacity);
    painter.fillRect(rect(), color);
}

} // namespace TarselMac

#include "moc_TarselGlassPanel.cpp"
