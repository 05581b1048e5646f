/*
 * Paints a list row and works out for itself where the row's buttons are, since they are pictures
 * and not widgets. buttonsFor() decides which buttons a row has and buttonRects() places them;
 * painting, tooltips and clicks all use the same placement, so what is drawn and what reacts stay
 * together. The facts about a row are read from the model's roles at each call, and the delegate
 * itself keeps only the function that puts a time into words. A click on a button leaves as
 * buttonClicked, and the receiver carries out the action.
 */
#include "TarselMac/FindYourWork/DeliverableRow.h"
#include "Platform/PlatformWords.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMacCore/Deliverables/DeliverableListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace TarselMac {

using Model = TarselMacCore::DeliverableListModel;

namespace {

constexpr int buttonSide = 24;
constexpr int buttonGap = 4;
constexpr int horizontalMargin = 12;
constexpr int verticalPadding = 3;
// The symbol is 16 wide and drawn 3 in from the left, which centres it in this column.
constexpr int symbolColumn = 22;

QFont styled(TextStyle style, const QFont &base)
{
    return textStyleFont(style, base);
}

} // namespace

DeliverableRow::DeliverableRow(MomentText moment, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_moment(std::move(moment))
{
}

// Open and jump are added for every row, so the list is never empty; a file with an address gets
// all five buttons.
QList<DeliverableRow::Button> DeliverableRow::buttonsFor(bool isFile, bool hasUrl)
{
    QList<Button> buttons;
    if (isFile)
        buttons << Button::preview << Button::save;
    if (hasUrl)
        buttons << Button::share;
    buttons << Button::open << Button::jump;
    return buttons;
}

QString DeliverableRow::symbolOf(Button button)
{
    switch (button) {
    case Button::preview:
        return QStringLiteral("eye");
    case Button::save:
        return QStringLiteral("square.and.arrow.down");
    case Button::share:
        return QStringLiteral("square.and.arrow.up");
    case Button::open:
        return QStringLiteral("arrow.up.forward.app");
    case Button::jump:
        return QStringLiteral("bubble.left");
    }
    return {};
}

QString DeliverableRow::tooltipOf(Button button)
{
    switch (button) {
    case Button::preview:
        return Platform::PlatformWords::local(QStringLiteral("Quick Look"));
    case Button::save:
        return QStringLiteral("Save a copy");
    case Button::share:
        return QStringLiteral("Share");
    case Button::open:
        return QStringLiteral("Open");
    case Button::jump:
        return QStringLiteral("Show in the conversation");
    }
    return {};
}

// Places the buttons from the right edge inwards and prepends each, so the result still reads left
// to right. QRect::right() is the last pixel inside, hence the + 1. For a row from x = 0 with
// width 400, right() is 399, the last button covers 364 to 387 and the one before it 336 to 359,
// with 4 pixels between them.
QList<std::pair<DeliverableRow::Button, QRect>> DeliverableRow::buttonRects(const QRect &row, bool isFile,
                                                                            bool hasUrl)
{
    const QList<Button> buttons = buttonsFor(isFile, hasUrl);
    QList<std::pair<Button, QRect>> rects;
    int right = row.right() - horizontalMargin;
    const int top = row.top() + (row.height() - buttonSide) / 2;
    for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
        rects.prepend({*it, QRect(right - buttonSide + 1, top, buttonSide, buttonSide)});
        right -= buttonSide + buttonGap;
    }
    return rects;
}

// The taller of the two text lines and a button sets the height. With line heights of 16 and 13
// the text needs 31, and the row becomes 31 + 6 + 12 = 49.
QSize DeliverableRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int lines = QFontMetrics(styled(TextStyle::body, option.font)).height() + 2 +
                      QFontMetrics(styled(TextStyle::caption, option.font)).height();
    return {option.rect.width(), std::max(lines, buttonSide) + 2 * verticalPadding + 12};
}

void DeliverableRow::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const QWidget *view = option.widget;
    const QColor accent = TarselAppearance::accent().resolve(view);
    const QColor secondary = TarselAppearance::secondaryInk().resolve(view);
    const QColor ink = option.palette.color(QPalette::Text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        QColor fill = accent;
        // A row that is both selected and under the pointer takes the stronger, selected tint.
        fill.setAlphaF(option.state & QStyle::State_Selected ? 0.16f : 0.07f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(option.rect.adjusted(4, 1, -4, -1), 8, 8);
    }
    const QRect rect =
        option.rect.adjusted(horizontalMargin, verticalPadding, -horizontalMargin, -verticalPadding);
    const auto kind = TarselMacCore::Deliverable::Kind(index.data(Model::KindRole).toInt());
    // The pixmaps are requested for the device's pixel ratio, so they stay sharp on high-density
    // screens.
    const double ratio = painter->device()->devicePixelRatioF();
    painter->drawPixmap(
        QRect(rect.left() + 3, rect.center().y() - 8, 16, 16),
        SymbolRegistry::tintedPixmap(TarselMacCore::DeliverableKinds::symbol(kind), accent, 16, ratio));
    const bool isFile = index.data(Model::IsFileRole).toBool();
    const bool hasUrl = index.data(Model::HasUrlRole).toBool();
    // This takes the full option.rect and not the inset rect, because buttonRects() applies the
    // margin itself and the hit tests below pass option.rect too. With the inset one the drawn
    // buttons would sit beside the areas that react.
    const auto buttons = buttonRects(option.rect, isFile, hasUrl);
    const int textLeft = rect.left() + symbolColumn + 10;
    const int textRight = (buttons.isEmpty() ? rect.right() : buttons.first().second.left()) - 10;
    // In a row 400 wide with four buttons the first button starts at 280, so the text runs from 44
    // to 270 and gets 226. In a very narrow row the difference turns negative and is held at 0.
    const int width = std::max(0, textRight - textLeft);
    const QFont body = styled(TextStyle::body, option.font);
    const QFont caption = styled(TextStyle::caption, option.font);
    const QFontMetrics bodyMetrics(body);
    const QFontMetrics captionMetrics(caption);
    const int textHeight = bodyMetrics.height() + 2 + captionMetrics.height();
    // The two lines and the gap of 2 are centred as one block.
    int y = rect.top() + (rect.height() - textHeight) / 2;
    painter->setFont(body);
    painter->setPen(ink);
    painter->drawText(QRect(textLeft, y, width, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      bodyMetrics.elidedText(index.data(Model::TitleRole).toString(), Qt::ElideRight, width));
    y += bodyMetrics.height() + 2;
    QString second = index.data(Model::BotNameRole).toString();
    // Without a function, or when it returns no words, the name stands alone with no separator
    // after it.
    if (m_moment) {
        const QString moment = m_moment(index.data(Model::AtRole).toDouble());
        if (!moment.isEmpty())
            second += QStringLiteral(" · ") + moment;
    }
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(QRect(textLeft, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(second, Qt::ElideRight, width));
    // Taking 4 off each side of the 24 pixel button leaves the 16 pixels the symbol is drawn at.
    for (const auto &[button, area] : buttons)
        painter->drawPixmap(area.adjusted(4, 4, -4, -4),
                            SymbolRegistry::tintedPixmap(symbolOf(button), secondary, 16, ratio));
    painter->restore();
}

bool DeliverableRow::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        for (const auto &[button, area] : buttonRects(option.rect, index.data(Model::IsFileRole).toBool(),
                                                      index.data(Model::HasUrlRole).toBool())) {
            if (area.contains(event->pos())) {
                // With the button's area passed along, the tip goes away once the pointer leaves
                // that button. Elsewhere in the row the base class handles the event.
                QToolTip::showText(event->globalPos(), tooltipOf(button), view, area);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The view offers mouse events to the delegate here even when editing is off. Buttons act when the
// left button is released inside one of them, and true marks the event as used; everything else
// goes to the base class.
bool DeliverableRow::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            for (const auto &[button, area] : buttonRects(option.rect, index.data(Model::IsFileRole).toBool(),
                                                          index.data(Model::HasUrlRole).toBool())) {
                if (area.contains(mouse->position().toPoint())) {
                    Q_EMIT buttonClicked(index, button);
                    return true;
                }
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace TarselMac

#include "moc_DeliverableRow.cpp"
