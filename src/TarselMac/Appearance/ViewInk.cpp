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
    setSymbol(label, symbol, color, side);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

namespace {
constexpr auto symbolProperty = "tarselSymbol";
constexpr auto symbolColorProperty = "tarselSymbolColor";
constexpr auto symbolSideProperty = "tarselSymbolSide";
} // namespace

void setSymbol(QLabel *label, const QString &symbol, const QColor &color, int side)
{
    label->setProperty(symbolProperty, symbol);
    label->setProperty(symbolColorProperty, color);
    label->setProperty(symbolSideProperty, side);
    const QWidget *sizing = label->parentWidget() ? label->parentWidget() : label;
    label->setPixmap(SymbolRegistry::tintedPixmap(symbol, color, side, sizing->devicePixelRatioF()));
}

std::optional<ShownSymbol> shownSymbol(const QLabel *label)
{
    const QVariant symbol = label->property(symbolProperty);
    if (!symbol.isValid())
        return std::nullopt;
    return ShownSymbol{symbol.toString(), label->property(symbolColorProperty).value<QColor>(),
                       label->property(symbolSideProperty).toInt()};
}

} // namespace TarselMac::ViewInk
