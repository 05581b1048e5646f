/*
 * Measures and paints the rows of the fleet list from their model roles. Both sizeHint and paint
 * switch on the row's kind and build the same fonts, so the insets and picture sizes in one must
 * agree with those in the other. Rows that carry widgets of their own are measured through the
 * widget and get no content painted. Mascots and symbols come through one shared picture cache,
 * and the selected thread is asked for at each paint instead of being stored.
 */
#include "TarselMac/Sidebar/FleetRowDelegate.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"

#include <QAbstractItemView>
#include <QPainter>

namespace TarselMac {

using TarselMacCore::FleetListModel;
using TarselMacCore::FleetRowKind;
namespace Role = TarselMacCore::FleetSidebarRole;

namespace {

QFont pixelFont(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(grownPixelSize(pixelSize, base));
    font.setWeight(weight);
    return font;
}

QFont styled(TextStyle style, const QFont &base, QFont::Weight weight = QFont::Normal)
{
    QFont font = textStyleFont(style, base);
    font.setWeight(weight);
    return font;
}

// A missing value converts to 0, so an invalid index reads as the kind numbered 0; callers that
// can meet one have to check the index themselves.
FleetRowKind kindOf(const QModelIndex &index)
{
    return FleetRowKind(index.data(Role::Kind).toInt());
}

// The widget the row is painted on, for its colours.
const QWidget *viewOf(const QStyleOptionViewItem &option)
{
    return option.widget;
}

} // namespace

// The callback is asked again at every paint, so a new selection shows once the list is repainted;
// nothing here triggers that repaint.
FleetRowDelegate::FleetRowDelegate(Selection selection, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_selection(std::move(selection))
{
}

// The numbers added to the text heights are the vertical insets that paint takes off again, so a
// change to one side needs the same change on the other.
QSize FleetRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFont &base = option.font;
    // As wide as the list shows: a row keeps no width of its own, so it narrows with the list, also when
    // a scroll bar comes and takes its share.
    const auto *list = qobject_cast<const QAbstractItemView *>(option.widget);
    const int shown = list ? list->viewport()->width() : 0;
    // The first width above zero wins: a 240 pixel viewport gives 240, no list but an option 180
    // wide gives 180, and neither gives 200.
    const int width = shown > 0 ? shown : option.rect.width() > 0 ? option.rect.width() : 200;
    switch (kindOf(index)) {
    case FleetRowKind::header:
        // The 14 is the 10 above and 4 below that paint leaves around a section title.
        return {width, QFontMetrics(styled(TextStyle::caption, base, QFont::DemiBold)).height() + 14};
    case FleetRowKind::hiddenHeader:
        return {width, std::max(16, QFontMetrics(styled(TextStyle::caption, base)).height()) + 10};
    case FleetRowKind::firstAgent:
    case FleetRowKind::newRoom:
    case FleetRowKind::newAgent:
    case FleetRowKind::rosterCard:
    case FleetRowKind::botFileConflict: {
        // The controls on the row decide its height; until they are placed, a usual button's height.
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const QWidget *controls = view ? view->indexWidget(index) : nullptr;
        if (!controls)
            return {width, 34};
        // Measured for the list's own width: the row's width may not be settled yet when it is asked.
        const int inner =
            (view->viewport()->width() > 0 ? view->viewport()->width() : width) - 2 * sideMargin;
        // The side margins are already off the width used here, so a 240 pixel viewport measures
        // the controls at 228. Wrapped text needs heightForWidth, since its plain size hint is not
        // made for this width.
        const int height =
            controls->hasHeightForWidth() ? controls->heightForWidth(inner) : controls->sizeHint().height();
        return {width, std::max(height, 28)};
    }
    case FleetRowKind::teammate: {
        // Measured in DemiBold although paint uses that weight just for waiting teammates, so the
        // row keeps its height when the waiting state changes.
        const int lines = QFontMetrics(pixelFont(base, 13, QFont::DemiBold)).height() + 1 +
                          QFontMetrics(styled(TextStyle::caption2, base)).height();
        // With a 16 pixel name and a 13 pixel subtitle, lines is 30 and the row 41 high: 5 above,
        // 5 below and 1 spare. The 26 is the mascot's height, the least the content may take.
        return {width, std::max(26, lines) + 10 + 1};
    }
    case FleetRowKind::hiddenTeammate:
        return {width, std::max(20, QFontMetrics(styled(TextStyle::body, base)).height()) + 8 + 1};
    case FleetRowKind::room:
        return {width, std::max(20, QFontMetrics(pixelFont(base, 13, QFont::Normal)).height()) + 10 + 1};
    case FleetRowKind::otherDevice: {
        // An empty subtitle adds neither its line nor the gap of 1, the same rule paint follows
        // when it centres the text.
        const int lines = QFontMetrics(pixelFont(base, 13, QFont::Normal)).height() +
                          (index.data(Role::Subtitle).toString().isEmpty()
                               ? 0
                               : 1 + QFontMetrics(styled(TextStyle::caption2, base)).height());
        return {width, std::max(26, lines) + 10};
    }
    }
    // A kind without a case above takes no height, so its row stays out of sight.
    return {width, 0};
}

// Returns a reference into the hash, which a later insert may move; use the picture before asking
// for the next one. The fixed -4 is no part of the key, but an argument that varies has to be, or
// two different pictures would share an entry.
const QPixmap &FleetRowDelegate::flower(const QString &color, bool busy, int side, double ratio) const
{
    const QString key = QStringLiteral("flower/%1/%2/%3/%4").arg(color).arg(busy).arg(side).arg(ratio);
    auto it = m_pictures.find(key);
    if (it == m_pictures.end())
        it = m_pictures.insert(key, FlowerView::picture(color, busy, -4, side, ratio));
    return *it;
}

const QPixmap &FleetRowDelegate::symbol(const QString &name, const QColor &color, int side,
                                        double ratio) const
{
    // HexArgb keeps the alpha in the key, so two colours that differ just in opacity get separate
    // pictures. The pixel ratio is there as well, so screens of different density do not share
    // one.
    const QString key =
        QStringLiteral("symbol/%1/%2/%3/%4").arg(name, color.name(QColor::HexArgb)).arg(side).arg(ratio);
    auto it = m_pictures.find(key);
    if (it == m_pictures.end())
        it = m_pictures.insert(key, SymbolRegistry::tintedPixmap(name, color, side, ratio));
    return *it;
}

// Paints from back to front: the selection or hover fill, the focus ring, then the content of the
// row's kind. Colours are resolved against the list widget, with plain fallbacks when the option
// carries none.
void FleetRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QWidget *view = viewOf(option);
    const QFont &base = option.font;
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QColor secondary = view ? TarselAppearance::secondaryInk().resolve(view) : QColor(Qt::gray);
    const QColor ink = option.palette.color(QPalette::WindowText);
    const QRect row = option.rect.adjusted(sideMargin, 0, -sideMargin, 0);
    const FleetRowKind kind = kindOf(index);
    const QString name = index.data(FleetListModel::NameRole).toString();
    // Paired with the restore at the end; the cases leave by break, never by return, so the
    // painter goes back to the view unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    auto drawText = [&](const QRect &area, const QFont &font, const QColor &color, const QString &text,
                        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        painter->setFont(font);
        painter->setPen(color);
        // Measured with the font that was just set, so a text too long for the area ends in an
        // ellipsis instead of running into the marks beside it.
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width());
        painter->drawText(area, int(align) | Qt::TextSingleLine, shown);
    };

    // The kinds that stand for a conversation; the others get neither a selection fill nor a hover
    // fill.
    const bool rowKind =
        kind == FleetRowKind::teammate || kind == FleetRowKind::hiddenTeammate || kind == FleetRowKind::room;
    bool selected = false;
    // With no callback, or a callback that returns nothing, no row shows as selected.
    if (rowKind && m_selection) {
        const std::optional<QString> chosen = m_selection();
        selected = chosen && *chosen == index.data(FleetListModel::ThreadIdRole).toString();
    }
    // Selection wins over hover: a selected row under the pointer keeps its one fill rather than
    // getting two on top of each other.
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(view ? TarselAppearance::selection().resolve(view) : QColor(Qt::lightGray));
        painter->drawRoundedRect(QRectF(row).adjusted(4, 1, -4, -1), 6, 6);
    } else if (rowKind && (option.state & QStyle::State_MouseOver)) {
        QColor hover = ink;
        hover.setAlphaF(0.05f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(hover);
        painter->drawRoundedRect(QRectF(row).adjusted(4, 1, -4, -1), 6, 6);
    }
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's place in the list: a ring around the current row while the list has the focus.
        QPen ring(view ? TarselAppearance::accent().resolve(view) : QColor(Qt::blue), 2);
        painter->setPen(ring);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row).adjusted(5, 2, -5, -2), 6, 6);
    }
    const QColor rowInk = selected ? ink : secondary;

    switch (kind) {
    case FleetRowKind::header:
        drawText(row.adjusted(8, 10, -8, -4), styled(TextStyle::caption, base, QFont::DemiBold), secondary,
                 name);
        break;
    case FleetRowKind::hiddenHeader: {
        const bool open = index.data(Role::Expanded).toBool();
        const QRect area = row.adjusted(6, 5, -6, -5);
        // The triangle is drawn around this point, 8 by 5 pixels pointing down when open and 5 by
        // 8 pointing right when closed. The title starts 16 pixels in, clear of both shapes.
        const QPointF centre(area.left() + 6, area.center().y() + 0.5);
        QPolygonF arrow;
        if (open)
            arrow << centre + QPointF(-4, -2) << centre + QPointF(4, -2) << centre + QPointF(0, 3);
        else
            arrow << centre + QPointF(-2, -4) << centre + QPointF(-2, 4) << centre + QPointF(3, 0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(secondary);
        painter->drawPolygon(arrow);
        drawText(area.adjusted(16, 0, 0, 0), styled(TextStyle::caption, base), ink, name);
        break;
    }
    case FleetRowKind::firstAgent:
    case FleetRowKind::newRoom:
    case FleetRowKind::newAgent:
    case FleetRowKind::rosterCard:
    case FleetRowKind::botFileConflict:
        break; // controls of their own sit on these rows
    case FleetRowKind::teammate: {
        const QRect inner = row.adjusted(8, 5, -10, -5);
        const bool waiting = index.data(Role::Waiting).toBool();
        // QRect::center rounds down. In a 41 pixel row starting at 0, inner runs from 5 to 35, its
        // centre is 20 and the mascot covers 8 to 33.
        const QRect mascot(inner.left(), inner.center().y() - 12, 26, 26);
        painter->drawPixmap(mascot.topLeft(),
                            flower(index.data(FleetListModel::ColorRole).toString(),
                                   index.data(FleetListModel::BusyRole).toBool(), 26, ratio));
        // The first pixel past the free space. The marks are placed from right to left, and each
        // one shown takes its width and a gap of 9. Starting at 200, the dot covers 192 to 200 and
        // leaves 183, the seal leaves 160 and the pin leaves 141, where the text must end. A mark
        // that is absent costs no space.
        int right = inner.right() + 1;
        if (index.data(FleetListModel::UnreadRole).toBool()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(view ? TarselAppearance::accent().resolve(view) : QColor(Qt::blue));
            painter->drawEllipse(QRectF(right - 8, inner.center().y() - 3.5, 8, 8));
            right -= 8 + 9;
        }
        if (waiting) {
            // The reference points into the picture cache, so the seal is drawn before the pin is
            // asked for.
            const QPixmap &seal =
                symbol(QStringLiteral("checkmark.seal.fill"), QColor(ViewInk::systemOrange), 14, ratio);
            painter->drawPixmap(QPoint(right - 14, inner.center().y() - 6), seal);
            right -= 14 + 9;
        }
        if (index.data(FleetListModel::PinnedRole).toBool()) {
            painter->drawPixmap(QPoint(right - 10, inner.center().y() - 4),
                                symbol(QStringLiteral("pin.fill"), secondary, 10, ratio));
            right -= 10 + 9;
        }
        // QRect::right is the last pixel inside, hence the 1 before the gap of 9: with inner at 0
        // the mascot ends at 25 and the text starts at 35.
        const int left = mascot.right() + 1 + 9;
        const QFont nameFont = pixelFont(base, 13, waiting ? QFont::DemiBold : QFont::Normal);
        const QFont subtitleFont = styled(TextStyle::caption2, base);
        const int nameHeight = QFontMetrics(nameFont).height();
        const int subtitleHeight = QFontMetrics(subtitleFont).height();
        // Centres name, gap and subtitle as one block. With heights of 16 and 13 around a centre
        // of 20 the block is 30 high and starts at 21 - 15 = 6.
        const int top = inner.center().y() + 1 - (nameHeight + 1 + subtitleHeight) / 2;
        drawText(QRect(left, top, right - left, nameHeight), nameFont, rowInk, name);
        drawText(QRect(left, top + nameHeight + 1, right - left, subtitleHeight), subtitleFont, secondary,
                 index.data(Role::Subtitle).toString());
        break;
    }
    case FleetRowKind::hiddenTeammate: {
        const QRect inner = row.adjusted(8, 4, -10, -4);
        const QRect mascot(inner.left(), inner.center().y() - 9, 20, 20);
        painter->drawPixmap(mascot.topLeft(),
                            flower(index.data(FleetListModel::ColorRole).toString(),
                                   index.data(FleetListModel::BusyRole).toBool(), 20, ratio));
        // The text starts 10 past the mascot's last pixel and is narrower by 9, so it ends exactly
        // on the last pixel of inner. The name keeps the secondary ink even when the row is
        // selected.
        drawText(
            QRect(mascot.right() + 1 + 9, inner.top(), inner.right() - mascot.right() - 9, inner.height()),
            styled(TextStyle::body, base), secondary, name);
        break;
    }
    case FleetRowKind::room: {
        const QRect inner = row.adjusted(8, 5, -10, -5);
        // The 16 pixel symbol sits 5 into a column 26 wide, the mascot's width, so room names
        // start at the same 35 pixels as teammate names.
        painter->drawPixmap(QPoint(inner.left() + 5, inner.center().y() - 7),
                            symbol(QStringLiteral("person.3"), secondary, 16, ratio));
        const int left = inner.left() + 26 + 9;
        drawText(QRect(left, inner.top(), inner.right() - left, inner.height()),
                 pixelFont(base, 13, QFont::Normal), rowInk, name);
        break;
    }
    case FleetRowKind::otherDevice: {
        // A teammate that lives elsewhere: its faded mascot, its name and the model it runs on.
        const QRect inner = row.adjusted(8, 5, -10, -5);
        const QRect mascot(inner.left(), inner.center().y() - 12, 26, 26);
        const QString avatar = index.data(FleetListModel::ColorRole).toString();
        // The fading is for the mascot alone; opacity goes back to 1 before the texts are drawn.
        painter->setOpacity(0.6);
        painter->drawPixmap(mascot.topLeft(), flower(avatar, false, 26, ratio));
        painter->setOpacity(1.0);
        const int left = mascot.right() + 1 + 9;
        const QFont nameFont = pixelFont(base, 13, QFont::Normal);
        const QFont modelFont = styled(TextStyle::caption2, base);
        const QString model = index.data(Role::Subtitle).toString();
        const int nameHeight = QFontMetrics(nameFont).height();
        // Holds the gap of 1 as well as the line, so the drawing below takes 1 off again. With no
        // model it is 0, and the name is centred alone.
        const int modelHeight = model.isEmpty() ? 0 : 1 + QFontMetrics(modelFont).height();
        const int top = inner.center().y() + 1 - (nameHeight + modelHeight) / 2;
        drawText(QRect(left, top, inner.right() - left, nameHeight), nameFont, ink, name);
        if (!model.isEmpty())
            drawText(QRect(left, top + nameHeight + 1, inner.right() - left, modelHeight - 1), modelFont,
                     secondary, model);
        break;
    }
    }
    painter->restore();
}

} // namespace TarselMac

#include "moc_FleetRowDelegate.cpp"
