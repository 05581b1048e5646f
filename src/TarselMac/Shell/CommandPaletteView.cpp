/*
 * Shows a search field over one list that mixes palette items, files and message hits, and reports
 * the chosen row through callbacks. Each edit of the query goes through queryChanged(), which
 * redraws local matches at once through refresh() and starts a short delay before the message
 * search. The answer arrives in searchIn(), which compares generation numbers so that a late
 * answer to an older query is dropped. m_rows holds the rows, the list model mirrors them, and
 * m_selection is an index into both, painted by the delegate rather than by the view. Every way
 * out ends in close(), which takes effect once.
 */
#include "TarselMac/Shell/CommandPaletteView.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Deliverables/DeliverableLibrary.h"
#include "TarselMacCore/Routines/KeyedListModel.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::Deliverable;
using TarselMacCore::MessageSearchHit;
using TarselMacCore::PaletteAction;
using TarselMacCore::PaletteItem;

namespace {

constexpr int rowHPadding = 10;
constexpr int rowVPadding = 7;
constexpr int symbolColumn = 22;
constexpr int headerTop = 8;

// The weight is set after the style's font is made, so it replaces whatever weight that font came
// with.
QFont styled(TextStyle style, const QFont &base, QFont::Weight weight = QFont::Normal)
{
    QFont font = textStyleFont(style, base);
    font.setWeight(weight);
    return font;
}

bool isFile(const CommandPaletteView::Row &row)
{
    return std::holds_alternative<Deliverable>(row);
}

bool isHit(const CommandPaletteView::Row &row)
{
    return std::holds_alternative<MessageSearchHit>(row);
}

// The symbol of a row and whether it is drawn in the accent colour.
std::pair<QString, bool> symbolOf(const CommandPaletteView::Row &row)
{
    // The alternatives are tested in turn because std::get throws on the wrong one: the action is
    // read only after bot and room are ruled out, and the file after item and hit. A waiting bot
    // is the one case drawn in the accent colour.
    if (const auto *item = std::get_if<PaletteItem>(&row)) {
        if (const auto *bot = std::get_if<PaletteItem::Bot>(&item->kind))
            return bot->waiting ? std::pair{QStringLiteral("exclamationmark.bubble.fill"), true}
                                : std::pair{QStringLiteral("person.crop.circle"), false};
        if (std::holds_alternative<PaletteItem::Room>(item->kind))
            return {QStringLiteral("person.3"), false};
        // A new action needs a case here. Without one, control would leave the switch and reach
        // the std::get for a file at the end, which throws for an item row.
        switch (std::get<PaletteAction>(item->kind)) {
        case PaletteAction::askTarsel:
            return {QStringLiteral("sparkles"), false};
        case PaletteAction::workspace:
            return {QStringLiteral("rectangle.split.2x1"), false};
        case PaletteAction::browserPreview:
            return {QStringLiteral("globe"), false};
        case PaletteAction::routines:
            return {QStringLiteral("clock.arrow.2.circlepath"), false};
        case PaletteAction::settings:
            return {QStringLiteral("gearshape"), false};
        case PaletteAction::newAgent:
            return {QStringLiteral("plus.circle"), false};
        }
    }
    // A hit with a group id gets the same symbol as a room; the others get a single speech bubble.
    if (const auto *hit = std::get_if<MessageSearchHit>(&row))
        return {hit->groupId ? QStringLiteral("person.3") : QStringLiteral("bubble.left"), false};
    return {TarselMacCore::DeliverableKinds::symbol(std::get<Deliverable>(row).kind), false};
}

} // namespace

// One palette row keyed by its kind and id, so that a new list of rows changes only what differs.
struct KeyedPaletteRow {
    CommandPaletteView::Row row;

    QString id() const
    {
        // The prefix keeps the kinds apart, so an item and a file that happen to share an id still
        // count as two rows.
        if (const auto *item = std::get_if<PaletteItem>(&row))
            return QStringLiteral("item:") + item->id;
        if (const auto *hit = std::get_if<MessageSearchHit>(&row))
            return QStringLiteral("hit:") + hit->id();
        return QStringLiteral("file:") + std::get<Deliverable>(row).id();
    }
    // Compares the whole row, not just the id, so a row that keeps its id but has a new title or
    // subtitle can be told from an unchanged one.
    bool operator==(const KeyedPaletteRow &) const = default;
};

// The palette's rows as a list model, changed row by row: typing a letter, a file the library gains or
// the hits of a search insert, move and remove only the rows concerned.
class PaletteRowsModel : public TarselMacCore::KeyedListModel<KeyedPaletteRow> {
public:
    using TarselMacCore::KeyedListModel<KeyedPaletteRow>::KeyedListModel;

    // Wraps the rows in their keys and leaves the comparison with the present list to replace().
    // The order of next is the order shown.
    void setRows(const QList<CommandPaletteView::Row> &next)
    {
        QList<KeyedPaletteRow> keyed;
        keyed.reserve(next.size());
        for (const CommandPaletteView::Row &row : next)
            keyed.append({row});
        replace(keyed);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        // The same text serves display and assistive technology. The delegate does not use it for
        // painting; it reads the row itself through at().
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return CommandPaletteView::accessibleText(at(index.row()).row);
        if (role == IdRole)
            return at(index.row()).id();
        return {};
    }
    // The section header above the row, from the rows as the view knows them now.
    QString headerAbove(int index) const
    {
        if (index < 0 || index >= rowCount())
            return {};
        // The first row has no predecessor and passes null, which gives it a header if it is a
        // file or a hit.
        return CommandPaletteView::headerBetween(index > 0 ? &at(index - 1).row : nullptr, at(index).row);
    }
};

namespace {

// Paints one palette row (and the section header above the first file and the first hit).
class PaletteRowDelegate : public QStyledItemDelegate {
public:
    explicit PaletteRowDelegate(CommandPaletteView *palette)
        : QStyledItemDelegate(palette)
        , m_palette(palette)
    {
    }

    // The cast is unchecked and holds because resultsList() puts this delegate directly on a
    // PaletteRowsModel. A proxy model in between would make it invalid.
    const PaletteRowsModel *rowsOf(const QModelIndex &index) const
    {
        return static_cast<const PaletteRowsModel *>(index.model());
    }

    // Used by both sizeHint() and paint(), so that the space reserved and the space skipped agree.
    // With a caption 14 pixels high, a header takes 8 + 14 + 4 = 26; a row without a header gets
    // 0.
    int headerHeight(const QFont &base, const QModelIndex &index) const
    {
        if (rowsOf(index)->headerAbove(index.row()).isEmpty())
            return 0;
        return headerTop + QFontMetrics(styled(TextStyle::caption, base, QFont::DemiBold)).height() + 4;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.row() >= rowsOf(index)->rowCount())
            return {};
        const QFont &base = option.font;
        const int title = QFontMetrics(styled(TextStyle::body, base)).height();
        const int caption = QFontMetrics(styled(TextStyle::caption, base)).height();
        // A hit reserves two title lines even when its snippet fills one. With a title height of
        // 17 and a caption of 14, the lines take 34 + 1 + 14 = 49 for a hit and 17 + 1 + 14 = 32
        // for the others.
        const int lines =
            isHit(rowsOf(index)->at(index.row()).row) ? 2 * title + 1 + caption : title + 1 + caption;
        // The last 2 pixels are the gap below the row, which paint() takes off again. With the 7
        // pixels of padding above and below, the 32 of a one-line row become 48.
        return {option.rect.width(), headerHeight(base, index) + lines + 2 * rowVPadding + 2};
    }

    // Draws from top to bottom: header, highlight, symbol, title or snippet, then the caption
    // line. The heights used here have to match sizeHint(), or text would run into the next row.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.row() >= rowsOf(index)->rowCount())
            return;
        const CommandPaletteView::Row &row = rowsOf(index)->at(index.row()).row;
        const QWidget *view = option.widget;
        const QFont &base = option.font;
        const QColor secondary = TarselAppearance::secondaryInk().resolve(view);
        const QColor accent = TarselAppearance::accent().resolve(view);
        const QColor ink = option.palette.color(QPalette::Text);
        painter->save();
        QRect rect = option.rect.adjusted(6, 0, -6, -2);
        const QString header = rowsOf(index)->headerAbove(index.row());
        if (!header.isEmpty()) {
            const int height = headerHeight(base, index);
            painter->setFont(styled(TextStyle::caption, base, QFont::DemiBold));
            painter->setPen(secondary);
            // The rectangle is already inset by 6, so 14 - 6 places the header text 14 pixels from
            // the edge of the row.
            painter->drawText(rect.adjusted(14 - 6, headerTop, 0, 0), Qt::AlignLeft | Qt::AlignTop, header);
            // Moves the top below the header, so that the highlight and the content cover the row
            // alone.
            rect.setTop(rect.top() + height);
        }
        // The highlight comes from the palette's own index, since the view is set to have no
        // selection.
        if (index.row() == m_palette->selection()) {
            QColor fill = accent;
            fill.setAlphaF(0.18f);
            QPainterPath path;
            path.addRoundedRect(rect, 8, 8);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(path, fill);
        }
        const QRect inner = rect.adjusted(rowHPadding, rowVPadding, -rowHPadding, -rowVPadding);
        const auto [symbol, accented] = symbolOf(row);
        const int side = 16;
        // Centres the 16 pixel symbol in its 22 pixel column, which leaves 3 pixels on either
        // side. The pixmap is made for the device's pixel ratio to stay sharp on dense screens.
        painter->drawPixmap(QRect(inner.left() + (symbolColumn - side) / 2, inner.top() + 1, side, side),
                            SymbolRegistry::tintedPixmap(symbol, accented ? accent : secondary, side,
                                                         painter->device()->devicePixelRatioF()));
        const int textLeft = inner.left() + symbolColumn + 10;
        const int width = inner.right() - textLeft;
        const QFont body = styled(TextStyle::body, base);
        const QFont caption = styled(TextStyle::caption, base);
        const QFontMetrics bodyMetrics(body);
        const QFontMetrics captionMetrics(caption);
        int y = inner.top();
        QString second;
        Qt::TextElideMode secondElide = Qt::ElideRight;
        if (const auto *item = std::get_if<PaletteItem>(&row)) {
            painter->setFont(body);
            painter->setPen(ink);
            painter->drawText(QRect(textLeft, y, width, bodyMetrics.height()), Qt::AlignLeft,
                              bodyMetrics.elidedText(item->title, Qt::ElideRight, width));
            y += bodyMetrics.height() + 1;
            second = item->subtitle;
        } else if (const auto *hit = std::get_if<MessageSearchHit>(&row)) {
            // The snippet is laid out as plain text; only its match is formatted.
            QTextLayout layout(QString(hit->snippet).replace(u'\n', QChar::LineSeparator), body);
            // The match offsets still fit because each line break was replaced by exactly one
            // character. A replacement of another length would shift the highlight.
            layout.setFormats(CommandPaletteView::highlighted(*hit, accent));
            QTextOption textOption;
            textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(textOption);
            layout.beginLayout();
            int lineY = 0;
            // At most two lines are laid out, and text beyond them is not drawn. An invalid line
            // means that the snippet ended earlier.
            for (int lines = 0; lines < 2; ++lines) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(width);
                line.setPosition(QPointF(0, lineY));
                lineY += bodyMetrics.height();
            }
            layout.endLayout();
            painter->setPen(ink);
            layout.draw(painter, QPointF(textLeft, y));
            // Moves on by two lines whatever the snippet needed, so the source sits at the same
            // height in each hit, as sizeHint() reserved it.
            y += 2 * bodyMetrics.height() + 1;
            second = hit->source();
        } else {
            const Deliverable &file = std::get<Deliverable>(row);
            painter->setFont(body);
            painter->setPen(ink);
            painter->drawText(QRect(textLeft, y, width, bodyMetrics.height()), Qt::AlignLeft,
                              bodyMetrics.elidedText(file.title, Qt::ElideRight, width));
            y += bodyMetrics.height() + 1;
            second = file.botName + QStringLiteral(" · ") + file.location;
            // Elided in the middle, which keeps the teammate's name at the start and the end of
            // the location readable.
            secondElide = Qt::ElideMiddle;
        }
        painter->setFont(caption);
        painter->setPen(secondary);
        painter->drawText(QRect(textLeft, y, width, captionMetrics.height()), Qt::AlignLeft,
                          captionMetrics.elidedText(second, secondElide, width));
        // The view paints its rows with one painter, so the font, pen and antialiasing set here
        // must not carry over to the next row.
        painter->restore();
    }

private:
    CommandPaletteView *m_palette;
};

} // namespace

CommandPaletteView::CommandPaletteView(QList<PaletteItem> items,
                                       std::shared_ptr<const TarselMacCore::MessageSearchTransport> search,
                                       QList<Deliverable> deliverables, Callbacks callbacks, QWidget *parent)
    : QDialog(parent)
    , m_items(std::move(items))
    , m_search(std::move(search))
    , m_deliverables(std::move(deliverables))
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("commandPalette"));
    setWindowTitle(QStringLiteral("Go to or Search"));
    setAccessibleName(QStringLiteral("Command palette"));
    fitWindow();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(searchHeader());
    layout->addWidget(ViewInk::hairline(this));
    layout->addWidget(resultsList(), 1);
    // Runs after the first three widgets are in the layout, because it inserts one note by
    // position.
    addNotes(layout);

    // The timer fires once per start, and each edit stops it first, so a search begins only after
    // typing has paused for searchDelayMs.
    m_delay.setSingleShot(true);
    m_delay.setInterval(searchDelayMs);
    QObject::connect(&m_delay, &QTimer::timeout, this, &CommandPaletteView::startSearch);
    QObject::connect(m_field, &QLineEdit::textChanged, this, &CommandPaletteView::queryChanged);
    QObject::connect(m_field, &QLineEdit::returnPressed, this, &CommandPaletteView::openSelection);
    // The first fill, with an empty query. It needs the field, list, notes and spinner, so it
    // comes after all of them are made.
    refresh();
}

void CommandPaletteView::fitWindow()
{
    // Drawn 580 by 420 at the body font: a larger font gets a larger palette, within the screen.
    QSize size(grownWithFont(580, font()), grownWithFont(420, font()));
    // Uses the parent's screen, or the primary one without a parent. With no screen at all, the
    // size stays unbounded.
    if (QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    setFixedSize(size);
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, TarselAppearance::canvas().resolve(parentWidget()));
    setPalette(canvas);
}

// The header: the search field with its busy indicator.
QWidget *CommandPaletteView::searchHeader()
{
    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 14, 14, 14);
    headerLayout->setSpacing(8);
    auto *glass = new QLabel(header);
    ViewInk::setSymbol(glass, QStringLiteral("magnifyingglass"),
                       TarselAppearance::secondaryInk().resolve(parentWidget()), 16);
    headerLayout->addWidget(glass);
    m_field = new QLineEdit(header);
    m_field->setObjectName(QStringLiteral("commandPalette.search"));
    m_field->setPlaceholderText(
        QStringLiteral("Jump to a teammate, room or action, or search messages and files"));
    m_field->setAccessibleName(QStringLiteral("Command palette search"));
    m_field->setFrame(false);
    m_field->setFont(textStyleFont(TextStyle::title3, font()));
    // The filter sees the arrow keys and Escape before the field does, so they can steer the list
    // while the text cursor stays in the field.
    m_field->installEventFilter(this);
    headerLayout->addWidget(m_field, 1);
    auto *spinner = new QProgressBar(header);
    spinner->setObjectName(QStringLiteral("commandPalette.searching"));
    spinner->setAccessibleName(QStringLiteral("Searching messages"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 6);
    spinner->hide();
    m_spinner = spinner;
    headerLayout->addWidget(spinner);
    return header;
}

QListView *CommandPaletteView::resultsList()
{
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("commandPalette.rows"));
    m_list->setAccessibleName(QStringLiteral("Results"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The list takes no focus, so a click on it doesn't interrupt typing, and no selection,
    // because the delegate paints the palette's own highlight.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Heights differ between hits, one-line rows and rows with a header, so the view has to ask
    // for each size.
    m_list->setUniformItemSizes(false);
    m_list->setSpacing(0);
    m_list->setContentsMargins(6, 6, 6, 6);
    m_list->viewport()->setAutoFillBackground(false);
    m_model = new PaletteRowsModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PaletteRowDelegate(this));
    // A click chooses the row directly, without moving the highlight first.
    QObject::connect(m_list, &QListView::clicked, this,
                     [this](const QModelIndex &index) { choose(index.row()); });

    return m_list;
}

// Why there are no results: nothing matches (above the list), or the search failed (below it).
void CommandPaletteView::addNotes(QVBoxLayout *layout)
{
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("commandPalette.empty"));
    // This label quotes what the user typed; as plain text, markup in the query is shown and not
    // interpreted.
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setContentsMargins(14, 14, 14, 14);
    QPalette secondary = m_empty->palette();
    secondary.setColor(QPalette::WindowText, TarselAppearance::secondaryInk().resolve(parentWidget()));
    m_empty->setPalette(secondary);
    // Position 2 lies between the hairline at 1 and the list, which moves down. Adding a widget
    // above the list means changing this number.
    layout->insertWidget(2, m_empty);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("commandPalette.error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setContentsMargins(14, 14, 14, 14);
    m_error->setFont(textStyleFont(TextStyle::caption, font()));
    QPalette orange = m_error->palette();
    orange.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    m_error->setPalette(orange);
    layout->addWidget(m_error);
}

QString CommandPaletteView::headerAbove(const QList<Row> &rows, int index)
{
    if (index < 0 || index >= rows.size())
        return {};
    return headerBetween(index > 0 ? &rows[index - 1] : nullptr, rows[index]);
}

// A header appears where the kind changes, and items get none. The variant's index stands for the
// kind: the rows item, file, file, hit give nothing, "Files", nothing, "Messages".
QString CommandPaletteView::headerBetween(const Row *previous, const Row &row)
{
    if (std::holds_alternative<PaletteItem>(row) || (previous && previous->index() == row.index()))
        return {};
    return isFile(row) ? QStringLiteral("Files") : QStringLiteral("Messages");
}

// The text read out for a row, both in the list and as the field's description. An item without a
// subtitle gets its title alone, with no trailing comma.
QString CommandPaletteView::accessibleText(const Row &row)
{
    if (const auto *item = std::get_if<PaletteItem>(&row))
        return item->subtitle.isEmpty() ? item->title : item->title + QStringLiteral(", ") + item->subtitle;
    if (const auto *hit = std::get_if<MessageSearchHit>(&row))
        return hit->snippet + QStringLiteral(", ") + hit->source();
    const Deliverable &file = std::get<Deliverable>(row);
    return file.title + QStringLiteral(", ") + file.botName + QStringLiteral(" · ") + file.location;
}

QList<QTextLayout::FormatRange> CommandPaletteView::highlighted(const MessageSearchHit &hit,
                                                                const QColor &accent)
{
    // The range is counted in positions of the snippet's string, as the text layout expects. No
    // match gives no formats, and the snippet is then drawn plain.
    const std::optional<MessageSearchHit::Range> range = hit.matchRange();
    if (!range)
        return {};
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    QColor background = accent;
    background.setAlphaF(0.25f);
    format.setBackground(background);
    return {QTextLayout::FormatRange{int(range->start), int(range->length), format}};
}

QString CommandPaletteView::emptyLine() const
{
    if (!m_rows.isEmpty())
        return {};
    // Counts what a reader sees as characters, without surrounding blanks: an emoji made of
    // several code units counts as one, and a query of spaces counts as 0.
    const qsizetype n =
        ZuzodozizOrir::UnicodeText::graphemeCount(ZuzodozizOrir::UnicodeText::trimmed(m_query));
    if (n < TarselMacCore::MessageSearch::minimumQuery || m_searching)
        return QStringLiteral("Type to search.");
    return QStringLiteral("Nothing matches “") + m_query + QStringLiteral("”.");
}

// Rebuilds the rows from the query, the items, the files and the last hits, then brings each
// widget into line. Whatever changes one of these, or the selection, calls this afterwards.
void CommandPaletteView::refresh()
{
    m_rows.clear();
    // Items are ranked before they are cut to itemCap, so the best matches survive. They come
    // first in the list, then files, then hits, which keeps each kind together for its header.
    for (const PaletteItem &item :
         TarselMacCore::CommandPaletteRanker::rank(m_query, m_items).mid(0, itemCap))
        m_rows.append(item);
    // Files join once the query is searchable; until then the palette offers just its items.
    if (TarselMacCore::MessageSearch::isSearchable(m_query)) {
        const TarselMacCore::DeliverableLibrary library{m_deliverables};
        for (const Deliverable &file : library.filtered(std::nullopt, std::nullopt, m_query).mid(0, fileCap))
            m_rows.append(file);
    }
    for (const MessageSearchHit &hit : m_hits)
        m_rows.append(hit);
    // The model takes the new rows before anything below asks it for an index, since scrolling to
    // the selection needs that row to be there.
    m_model->setRows(m_rows);
    // The highlight is the palette's, not the rows': repaint without touching the rows.
    m_list->viewport()->update();
    const QString empty = emptyLine();
    m_empty->setText(empty);
    m_empty->setVisible(!empty.isEmpty());
    m_list->setVisible(!m_rows.isEmpty());
    m_error->setText(m_searchError.value_or(QString()));
    m_error->setVisible(m_searchError.has_value());
    m_spinner->setVisible(m_searching);
    // The list can shrink below the selection, for instance when files go away. The index then
    // points at nothing, so there is no scrolling and no description.
    if (m_selection >= 0 && m_selection < m_rows.size())
        m_list->scrollTo(m_model->index(m_selection), QAbstractItemView::EnsureVisible);
    // Assistive technology follows the highlighted row.
    if (m_selection >= 0 && m_selection < m_rows.size())
        m_field->setAccessibleDescription(accessibleText(m_rows[m_selection]));
    else
        m_field->setAccessibleDescription(QString());
}

void CommandPaletteView::setDeliverables(QList<Deliverable> deliverables)
{
    // An unchanged list ends here, which spares the ranking and the repaint.
    if (deliverables == m_deliverables)
        return;
    m_deliverables = std::move(deliverables);
    refresh();
}

// Runs on each edit. The highlight returns to the first row, and local matches are redrawn at
// once, while messages wait for the delay.
void CommandPaletteView::queryChanged(const QString &text)
{
    m_query = text;
    m_selection = 0;
    ++m_generation; // any search still running is for an older query
    m_delay.stop();
    if (!m_search) {
        m_searching = false;
    } else if (!TarselMacCore::MessageSearch::isSearchable(text)) {
        // A query too short to search has no hits of its own, so the old ones go. For a searchable
        // query they stay on screen until the next answer replaces them.
        m_hits.clear();
        m_searching = false;
    } else {
        m_delay.start();
    }
    refresh();
}

void CommandPaletteView::startSearch()
{
    if (!m_search || m_closed)
        return;
    // Set and drawn before the request goes out, so the spinner shows for as long as the answer
    // takes.
    m_searching = true;
    refresh();
    // Hands over the present generation and query by value; later edits change the members but not
    // what this search was started with.
    searchIn(QPointer(this), m_search, m_generation, m_query);
}

// The palette may be destroyed while the search is awaited. The coroutine therefore holds a
// QPointer to it, shares ownership of the transport and keeps its own copy of the query, and
// touches the palette only after checking the pointer.
QCoro::Task<>
CommandPaletteView::searchIn(QPointer<CommandPaletteView> self,
                             std::shared_ptr<const TarselMacCore::MessageSearchTransport> search,
                             quint64 generation, QString query)
{
    // No value means that the search failed; an empty list means that it succeeded and found
    // nothing. The two lead to different notes.
    std::optional<QList<MessageSearchHit>> hits;
    try {
        auto searching = search->searchMessages(query);
        hits = co_await std::move(searching);
    } catch (const std::exception &) {
        hits.reset();
    }
    if (!self)
        co_return;
    // Say a search starts at generation 3 and the user types another letter, which makes it 4: the
    // answer for 3 must not replace the rows of the newer query. Closing raises the number too,
    // with the same effect.
    if (generation != self->m_generation) {
        // Dropped: a newer query owns the spinner, if it searches at all.
        if (!self->m_delay.isActive() && !TarselMacCore::MessageSearch::isSearchable(self->m_query))
            self->m_searching = false;
        self->refresh();
        co_return;
    }
    if (hits) {
        self->m_hits = std::move(*hits);
        // A success takes away the note of an earlier failure, even when there are no hits.
        self->m_searchError.reset();
    } else {
        // Hits of an older query would look like results of this one, so a failure clears them.
        self->m_hits.clear();
        self->m_searchError = QStringLiteral("Message search is unavailable right now.");
    }
    self->m_searching = false;
    self->refresh();
}

void CommandPaletteView::moveSelection(int step)
{
    const int count = int(m_rows.size());
    if (count == 0)
        return;
    // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added
    // count: with 5 rows, going up from 0 gives (-1 + 5) % 5 = 4, and going down from 4 gives 0.
    m_selection = ((m_selection + step) % count + count) % count;
    refresh();
}

void CommandPaletteView::openSelection()
{
    // Enter does nothing when the list is empty or the selection lies past its end.
    if (m_selection < 0 || m_selection >= m_rows.size())
        return;
    choose(m_selection);
}

void CommandPaletteView::choose(int index)
{
    // After closing, a further click or Enter is ignored, so the callbacks run for one choice at
    // most.
    if (m_closed || index < 0 || index >= m_rows.size())
        return;
    // A copy, because a callback may lead to refresh(), which clears m_rows and would leave a
    // reference dangling.
    const Row row = m_rows[index];
    if (const auto *item = std::get_if<PaletteItem>(&row)) {
        if (m_callbacks.onItem)
            m_callbacks.onItem(*item);
    } else if (const auto *hit = std::get_if<MessageSearchHit>(&row)) {
        if (m_callbacks.onHit)
            m_callbacks.onHit(*hit);
    } else if (m_callbacks.onDeliverable) {
        m_callbacks.onDeliverable(std::get<Deliverable>(row));
    }
    // Comes after the row's callback, so onClose hears of it last. The palette closes even if no
    // callback is set for that kind of row.
    close(true);
}

// Stops the pending delay and makes the answer of a running search outdated. It doesn't hide the
// dialog itself; what happens to the window is up to onClose. The flag is set before the callback,
// so a call back into close() returns at once.
void CommandPaletteView::close(bool)
{
    if (m_closed)
        return;
    m_closed = true;
    ++m_generation;
    m_delay.stop();
    if (m_callbacks.onClose)
        m_callbacks.onClose();
}

// QDialog calls this on Escape and when its window is closed; both then take the same path as the
// other ways out.
void CommandPaletteView::reject()
{
    close(false);
}

void CommandPaletteView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The field needs the focus for typing, and also for the arrow keys, which the filter catches
    // only there.
    m_field->setFocus(Qt::OtherFocusReason);
}

bool CommandPaletteView::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the key from the field. Other keys pass through, so letters edit the
    // query and Enter arrives as returnPressed.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveSelection(1);
            return true;
        case Qt::Key_Up:
            moveSelection(-1);
            return true;
        case Qt::Key_Escape:
            close(false);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace TarselMac

#include "moc_CommandPaletteView.cpp"
