#include "TarselMac/Messages/MessageListView.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace TarselMac {

namespace {

// A transcript that grows at its end (a reply streaming in) changes its scroll range on every patch, most
// often by less than a pixel of the handle: the bar, and the page behind it, are drawn again only when what
// it shows differs from what it last drew.
class SteadyScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // While held, a new range or value is drawn at the release, and only when it looks different from what
    // was drawn: a layout followed by a scroll passes through a range it never shows.
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        if (std::exchange(m_moved, false))
            redraw();
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderRangeChange || change == SliderValueChange) {
            if (m_held) {
                m_moved = true;
                return;
            }
            // A bar that fades in and out shows itself on a move: that is the style's own to do.
            if (!style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
                redraw();
                return;
            }
            if (m_drawn && *m_drawn == look())
                return;
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        followCoverage();
        QScrollBar::paintEvent(event);
        m_drawn = look();
    }
    void changeEvent(QEvent *event) override
    {
        m_drawn.reset();
        QScrollBar::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            m_coverage.reset();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        m_drawn.reset();
        QScrollBar::resizeEvent(event);
        m_coverage.reset();
        followCoverage();
    }
    void showEvent(QShowEvent *event) override
    {
        QScrollBar::showEvent(event);
        followCoverage();
    }

private:
    // What the bar draws that a new range or value can change: the handle, and whether either end is
    // reached (a style may draw an arrow that can go no further as disabled).
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &) const = default;
    };
    // Draws what changed since the bar was last drawn. A handle that only moved (a reply growing at the end
    // of a long list moves it by a pixel) is drawn again over its old and new places only: the groove
    // under the rest of the bar is as it was, and the bar's whole height (with the see-through views
    // behind it) would be filled again for a pixel.
    void redraw()
    {
        const Look now = look();
        if (!m_drawn) {
            update();
            return;
        }
        if (*m_drawn == now)
            return;
        if (m_drawn->atMinimum != now.atMinimum || m_drawn->atMaximum != now.atMaximum) {
            update();
            return;
        }
        // The style's outline and shading reach a little past the handle's rectangle.
        constexpr int reach = 2;
        update(m_drawn->handle.united(now.handle).adjusted(-reach, -reach, reach, reach).intersected(rect()));
        // Drawn now as far as the next redraw is concerned, so two moves before a paint are both covered.
        m_drawn = now;
    }

    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }
    // A style that paints every pixel of the bar opaque (Fusion does) needs nothing behind it drawn first:
    // the see-through views under the bar are then not painted again with every move of its handle. Whether
    // it does is seen once per style, palette and size, by drawing the bar on a transparent image.
    void followCoverage()
    {
        if (m_coverage || width() <= 0 || height() <= 0)
            return;
        QImage image(size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        QPainter painter(&image);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        painter.end();
        bool covered = true;
        for (int y = 0; covered && y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            covered =
                std::all_of(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; });
        }
        m_coverage = covered;
        setAttribute(Qt::WA_OpaquePaintEvent, covered);
    }

    std::optional<Look> m_drawn;
    std::optional<bool> m_coverage;
    bool m_held = false;
    bool m_moved = false;
};

} // namespace

MessageListView::MessageListView(MessageRowDelegate::MessageAt messageAt, QWidget *parent)
    : QListView(parent)
    , m_delegate(new MessageRowDelegate(std::move(messageAt), this))
{
    setObjectName(QStringLiteral("transcript"));
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    connect(this, &QAbstractItemView::entered, this, &MessageListView::openRow);
    // A row measured anew (a tool step opening) moves the rows below it.
    connect(m_delegate, &QAbstractItemDelegate::sizeHintChanged, this, [this] { forgetLayout(); });
}

void MessageListView::setBackdrop(const AdaptiveColor *color)
{
    m_backdrop = color;
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, color != nullptr);
    viewport()->update();
}

void MessageListView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    forgetLayout();
    if (model) {
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { forgetLayout(); });
        connect(model, &QAbstractItemModel::rowsMoved, this, [this] { forgetLayout(); });
    }
}

void MessageListView::openRow(const QModelIndex &index)
{
    if (m_opened == index)
        return;
    if (m_opened.isValid() && isPersistentEditorOpen(m_opened))
        closePersistentEditor(m_opened);
    m_opened = index;
    if (index.isValid())
        openPersistentEditor(index);
}

QWidget *MessageListView::openedRow() const
{
    return m_opened.isValid() ? indexWidget(m_opened) : nullptr;
}

void MessageListView::setWorkbenchLayout(bool on, std::function<bool()> reduceMotion)
{
    if (on != m_delegate->workbenchLayout())
        openRow(QModelIndex());
    m_delegate->setWorkbenchLayout(on, std::move(reduceMotion));
}

void MessageListView::doItemsLayout()
{
    if (m_measuring) {
        QListView::doItemsLayout();
        return;
    }
    // A scroll the layout causes (the end moving, say) measures nothing itself; the rows shown once the
    // layout is done are measured below.
    m_measuring = true;
    layOutAndRepaintChanges();
    m_measuring = false;
    measureShownRows();
}

void MessageListView::layOutAndScrollToBottom()
{
    auto *bar = dynamic_cast<SteadyScrollBar *>(verticalScrollBar());
    if (bar)
        bar->hold();
    doItemsLayout();
    scrollToBottom();
    if (bar)
        bar->release();
}

void MessageListView::layOutAndRepaintChanges()
{
    QAbstractItemModel *rows = model();
    const int count = rows ? rows->rowCount(rootIndex()) : 0;
    if (!rows || m_wholeViewChanged || qsizetype(m_placed.size()) != count) {
        QListView::doItemsLayout();
        m_wholeViewChanged = false;
        m_changedRows.clear();
        recordPlaces();
        return;
    }
    // The rows' places as the last layout left them, in the list's own coordinates.
    const std::vector<QRect> before = std::move(m_placed);
    // The base class's layout marks the whole view for drawing (as soon as a row in view is placed, and
    // again at its end): held off while it runs, but for a scroll it causes, which must move the pixels.
    const bool updatesWereOn = viewport()->updatesEnabled();
    m_holdLayoutRepaint = updatesWereOn;
    if (m_holdLayoutRepaint)
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    QListView::doItemsLayout();
    if (m_holdLayoutRepaint)
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    m_holdLayoutRepaint = false;
    recordPlaces();

    int changedFrom = INT_MAX;
    if (m_placed.size() != before.size()) {
        changedFrom = INT_MIN;
    } else {
        // The first row that moved, or that changed its height without a change of its message, and all
        // below it; a changed message's row that grew or shrank moves the rows below it, not itself.
        for (size_t row = 0; row < before.size(); ++row) {
            const QRect &now = m_placed[row];
            const QRect &was = before[row];
            if (now == was)
                continue;
            if (now.top() != was.top() || now.left() != was.left() || now.width() != was.width() ||
                !m_changedRows.contains(int(row))) {
                changedFrom = std::min({changedFrom, now.top(), was.top()});
                break;
            }
        }
        for (const int row : std::as_const(m_changedRows)) {
            if (row < 0 || row >= count)
                continue;
            const int from = m_delegate->takeChangedFrom(rows->index(row, 0, rootIndex()));
            changedFrom =
                std::min(changedFrom, before[size_t(row)].top() + MessageRowDelegate::rowGap / 2 + from);
        }
    }
    m_changedRows.clear();
    if (changedFrom == INT_MAX)
        return;
    // From there on down, where the view is now (a scroll still to come moves the marked part with the
    // pixels it moves).
    const int top = changedFrom == INT_MIN ? 0 : std::max(0, changedFrom - verticalOffset());
    if (top < viewport()->height())
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void MessageListView::recordPlaces()
{
    QAbstractItemModel *rows = model();
    const int count = rows ? rows->rowCount(rootIndex()) : 0;
    m_placed.resize(size_t(count));
    for (int row = 0; row < count; ++row)
        m_placed[size_t(row)] = rectForIndex(rows->index(row, 0, rootIndex()));
}

void MessageListView::scrollContentsBy(int dx, int dy)
{
    // A scroll during a layout moves the pixels drawn (and marks what comes into view) as any other.
    if (m_holdLayoutRepaint) {
        m_holdLayoutRepaint = false;
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
        scrollContentsBy(dx, dy);
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
        m_holdLayoutRepaint = true;
        return;
    }
    QListView::scrollContentsBy(dx, dy);
    Q_EMIT scrolled();
    measureShownRows();
}

void MessageListView::measureShownRows()
{
    if (m_measuring || !model() || !m_delegate->estimatesRowsUntilPainted())
        return;
    m_measuring = true;
    // Each pass measures the rows in view; a corrected height moves the rows below it, which may bring
    // others into view, so a few passes settle it (a measured row never changes again).
    for (int pass = 0; pass < 8; ++pass) {
        const QRect area = viewport()->rect();
        bool corrected = false;
        for (QModelIndex index = indexAt(QPoint(area.center().x(), area.top())); index.isValid();
             index = index.siblingAtRow(index.row() + 1)) {
            const QRect rect = visualRect(index);
            if (rect.top() > area.bottom())
                break;
            const int height = m_delegate->exactHeight(index);
            if (height >= 0 && height + MessageRowDelegate::rowGap != rect.height())
                corrected = true;
        }
        if (!corrected)
            break;
        QListView::doItemsLayout();
        recordPlaces();
    }
    m_measuring = false;
}

void MessageListView::reset()
{
    m_delegate->forgetRowsFrom(0);
    forgetLayout();
    QListView::reset();
}

void MessageListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles)
{
    m_delegate->rowsChanged(topLeft.row(), bottomRight.row());
    for (int row = topLeft.row(); row <= bottomRight.row() && row >= 0; ++row)
        if (!m_changedRows.contains(row))
            m_changedRows.append(row);
    // The changed rows are measured and drawn again by the layout, which draws only the part of them that
    // changed; laid out already, the base class would draw each of them whole.
    scheduleDelayedItemsLayout();
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void MessageListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    m_delegate->forgetRowsFrom(start);
    forgetLayout();
    QListView::rowsInserted(parent, start, end);
}

void MessageListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_delegate->forgetRowsFrom(start);
    forgetLayout();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void MessageListView::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        if (m_backdrop) {
            const QColor backdrop = m_backdrop->resolve(this);
            for (const QRect &rect : event->region())
                painter.fillRect(rect, backdrop);
        }
        paintBehindRows(painter, event->region());
    }
    m_delegate->setPaintRegion(event->region());
    QListView::paintEvent(event);
    m_delegate->setPaintRegion({});
}

void MessageListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Rows are measured for the new width.
    if (event->size().width() != event->oldSize().width()) {
        forgetLayout();
        scheduleDelayedItemsLayout();
    }
}

} // namespace TarselMac

#include "moc_MessageListView.cpp"
