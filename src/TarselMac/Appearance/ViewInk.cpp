#include "TarselMac/Appearance/ViewInk.h"

#include "TarselMac/Appearance/SymbolRegistry.h"

#include <QLabel>

namespace TarselMac::ViewInk {

QColor hierarchical(const QWidget *widget, Level level)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    const double alpha = level == Level::secondary ? 0.55 : level == Level::tertiary ? 0.3 : 0.06;
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

void setInk(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel *styledLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(textStyleFont(style, label->font()));
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QLabel *symbolLabel(const QString &symbol, const QColor &color, int side, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("symbol-") + symbol);
    label->setPixmap(SymbolRegistry::tintedPixmap(symbol, color, side, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace TarselMac::ViewInk
