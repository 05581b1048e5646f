/*
 * Makes the text inks, labels, symbols and dividers of the views. A symbol ends up as a pixmap,
 * which cannot change colour, so its widget also carries the name, colour and side as dynamic
 * properties for shownSymbol to read back. A symbol in a palette colour has, besides, a named
 * PaletteFollower child on its button that draws it again when the palette changes. setSymbol
 * empties that follower's action, so the last symbol call on a button decides how it behaves.
 */
#include "TarselMac/Appearance/ViewInk.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>

namespace TarselMac::ViewInk {

QColor hierarchical(const QWidget *widget, Level level)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    const double alpha = level == Level::secondary ? 0.55 : level == Level::tertiary ? 0.3 : 0.06;
    // The level multiplies the ink's own alpha: ink at 0.5 becomes 0.275 for secondary.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

void setInk(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // With no colour group named, this sets all three, so disabled text takes the same ink.
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel *styledLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // Scales the font the label takes from its parent at this moment. The size is then the label's
    // own, so a later change of the parent's font size does not reach it.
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
constexpr auto symbolRoleProperty = "tarselSymbolRole";
// Tells the follower of a button's symbol from those followPalette adds, which have no name and
// must keep their actions. PaletteFollower has no Q_OBJECT, so the lookup rests on this name: give
// it to no other child.
constexpr auto symbolFollowerName = "tarselSymbolFollower";

// Runs its action whenever the palette of the widget it watches changes. It is the widget's child, so it
// goes with the widget.
class PaletteFollower final : public QObject {
public:
    PaletteFollower(QWidget *widget, std::function<void()> apply)
        : QObject(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }
    void setAction(std::function<void()> apply) { m_apply = std::move(apply); }

protected:
    // Runs before the widget handles the event, but its palette is already the new one. Returning
    // false lets the widget handle the change as well. An action emptied by keepSymbol is skipped.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::PaletteChange && m_apply)
            m_apply();
        return false;
    }

private:
    std::function<void()> m_apply;
};

class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), TarselAppearance::border().resolve(this));
    }
};

QPixmap keepSymbol(QWidget *widget, const QString &symbol, const QColor &color, int side)
{
    widget->setProperty(symbolProperty, symbol);
    widget->setProperty(symbolColorProperty, color);
    widget->setProperty(symbolSideProperty, side);
    // A symbol given a fixed colour no longer follows the palette by itself.
    widget->setProperty(symbolRoleProperty, QVariant());
    // The follower stays, with nothing to do, so that setPaletteSymbol can fill it again. Left
    // with its old action, it would draw the former symbol over this one at the next palette
    // change.
    if (auto *follower = widget->findChild<PaletteFollower *>(QLatin1String(symbolFollowerName),
                                                              Qt::FindDirectChildrenOnly))
        follower->setAction({});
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

QIcon paletteSymbolIcon(const QString &symbol, const QPalette &palette, QPalette::ColorRole role,
                        double devicePixelRatio)
{
    QIcon icon;
    // Each side gets a pixmap for the normal, disabled and selected modes, nine in all, since the
    // icon alone does not know at which size or in which state it will be drawn.
    for (const int side : {16, 24, 32}) {
        icon.addPixmap(SymbolRegistry::tintedPixmap(symbol, palette.color(QPalette::Active, role), side,
                                                    devicePixelRatio),
                       QIcon::Normal);
        icon.addPixmap(SymbolRegistry::tintedPixmap(symbol, palette.color(QPalette::Disabled, role), side,
                                                    devicePixelRatio),
                       QIcon::Disabled);
        // A highlighted menu item or row draws its text in the highlighted text colour.
        icon.addPixmap(
            SymbolRegistry::tintedPixmap(symbol, palette.color(QPalette::Active, QPalette::HighlightedText),
                                         side, devicePixelRatio),
            QIcon::Selected);
    }
    return icon;
}

QWidget *hairline(QWidget *parent, const QString &objectName)
{
    auto *line = new Hairline(parent);
    line->setObjectName(objectName);
    return line;
}

void followPalette(QWidget *widget, std::function<void()> apply)
{
    // Runs before the follower exists, so palette changes made by this first run do not call it
    // again, and before the move below empties it. An empty function would throw here. A second
    // call for the same widget adds a follower and leaves the earlier one running.
    apply();
    new PaletteFollower(widget, std::move(apply));
}

void setPaletteSymbol(QAbstractButton *button, const QString &symbol, QPalette::ColorRole role)
{
    // Kept by the follower after this call returns, hence the captures by value. The raw button
    // pointer holds because the follower is the button's child. Palette, icon size and pixel ratio
    // are read afresh at each run.
    const auto tint = [button, symbol, role] {
        const QWidget *sizing = button->parentWidget() ? button->parentWidget() : button;
        const QColor color = button->palette().color(QPalette::Active, role);
        button->setProperty(symbolProperty, symbol);
        button->setProperty(symbolColorProperty, color);
        button->setProperty(symbolSideProperty, button->iconSize().height());
        button->setProperty(symbolRoleProperty, int(role));
        button->setIcon(paletteSymbolIcon(symbol, button->palette(), role, sizing->devicePixelRatioF()));
    };
    tint();
    // One follower per button: a new symbol replaces what the old one drew.
    auto *follower =
        button->findChild<PaletteFollower *>(QLatin1String(symbolFollowerName), Qt::FindDirectChildrenOnly);
    if (!follower) {
        follower = new PaletteFollower(button, {});
        follower->setObjectName(QLatin1String(symbolFollowerName));
    }
    follower->setAction(tint);
}

std::optional<ShownSymbol> shownSymbol(const QWidget *widget)
{
    const QVariant symbol = widget->property(symbolProperty);
    if (!symbol.isValid())
        return std::nullopt;
    const QVariant role = widget->property(symbolRoleProperty);
    // The role is missing for symbols from setSymbol: keepSymbol clears that property by setting
    // an invalid value.
    return ShownSymbol{symbol.toString(), widget->property(symbolColorProperty).value<QColor>(),
                       widget->property(symbolSideProperty).toInt(),
                       role.isValid() ? std::optional(QPalette::ColorRole(role.toInt())) : std::nullopt};
}

} // namespace TarselMac::ViewInk
