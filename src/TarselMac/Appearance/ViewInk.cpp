#include "TarselMac/Appearance/ViewInk.h"

#include "TarselMac/Appearance/SymbolRegistry.h"

#include <QAbstractButton>
#include <QIcon>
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

QPixmap keepSymbol(QWidget *widget, const QString &symbol, const QColor &color, int side)
{
    widget->setProperty(symbolProperty, symbol);
    widget->setProperty(symbolColorProperty, color);
    widget->setProperty(symbolSideProperty, side);
    const QWidget *sizing = widget->parentWidget() ? widget->parentWidget() : widget;
    return SymbolRegistry::tintedPixmap(symbol, color, side, sizing->devicePixelRatioF());
}

} // namespace

void setSymbol(QLabel *label, const QString &symbol, const QColor &color, int side)
{
    label->setPixmap(keepSymbol(label, symbol, color, side));
}

void setSymbol(QAbstractButton *button, const QString &symbol, const QColor &color, int side)
{
    button->setIcon(QIcon(keepSymbol(button, symbol, color, side)));
}

std::optional<ShownSymbol> shownSymbol(const QWidget *widget)
{
    const QVariant symbol = widget->property(symbolProperty);
    if (!symbol.isValid())
        return std::nullopt;
    return ShownSymbol{symbol.toString(), widget->property(symbolColorProperty).value<QColor>(),
                       widget->property(symbolSideProperty).toInt()};
}

} // namespace TarselMac::ViewInk
